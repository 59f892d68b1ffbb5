import { describe, expect, it } from "vitest";
import { defaultStrategyParams, STRATEGY_KINDS, type StrategyParams } from "../../lib/strategies";
import { firstStrategyError, validateDateRange, validateStrategy } from "./validation";

const rsi = (period: number, oversold: string, overbought: string): StrategyParams => ({ type: "RsiReversal", period, oversold, overbought });
const stoch = (k: number, d: number, oversold: string, overbought: string): StrategyParams => ({
  type: "Stochastic",
  k_period: k,
  d_period: d,
  oversold,
  overbought,
});

describe("validateStrategy gives the first failing rule of the kind", () => {
  const cases: [string, StrategyParams, string | null][] = [
    ["MA: short 0", { type: "MovingAverageCross", short_period: 0, long_period: 0 }, "validation.shortPeriodMin"],
    ["MA: long 0", { type: "MovingAverageCross", short_period: 5, long_period: 0 }, "validation.longPeriodMin"],
    ["MA: short equal to long", { type: "MovingAverageCross", short_period: 25, long_period: 25 }, "validation.shortLessThanLong"],
    ["breakout: entry 0 before exit 0", { type: "Breakout", entry_period: 0, exit_period: 0 }, "validation.entryPeriodMin"],
    ["breakout: exit 0", { type: "Breakout", entry_period: 20, exit_period: 0 }, "validation.exitPeriodMin"],
    ["RSI: period 0 before bad thresholds", rsi(0, "x", "y"), "validation.rsiPeriodMin"],
    ["RSI: a threshold that is no number", rsi(14, "30", "7o"), "validation.thresholdNumeric"],
    ["RSI: an empty oversold reads as 0", rsi(14, "", "70"), "validation.oversoldMin"],
    ["RSI: 70/70", rsi(14, "70", "70"), "validation.overboughtGreaterThanOversold"],
    ["RSI: overbought 100", rsi(14, "30", "100"), "validation.overboughtMax"],
    ["RSI: 90/120 fails on the order first", rsi(14, "130", "120"), "validation.overboughtGreaterThanOversold"],
    ["Bollinger: period 0", { type: "BollingerBands", period: 0, std_dev_multiplier: "2" }, "validation.periodMin"],
    ["Bollinger: multiplier no number", { type: "BollingerBands", period: 20, std_dev_multiplier: "two" }, "validation.stdDevNumeric"],
    ["Bollinger: multiplier 0", { type: "BollingerBands", period: 20, std_dev_multiplier: "0" }, "validation.stdDevMin"],
    ["deviation: period 0", { type: "DeviationRate", period: 0, buy_threshold: "-5", sell_threshold: "5" }, "validation.periodMin"],
    ["deviation: threshold no number", { type: "DeviationRate", period: 25, buy_threshold: "-", sell_threshold: "5" }, "validation.deviationThresholdNumeric"],
    ["deviation: buy equal to sell", { type: "DeviationRate", period: 25, buy_threshold: "5", sell_threshold: "5" }, "validation.buyLessThanSell"],
    ["deviation: negative thresholds in order pass", { type: "DeviationRate", period: 25, buy_threshold: "-10", sell_threshold: "-2" }, null],
    ["buy and hold: nothing to fail", { type: "BuyAndHold" }, null],
    ["periodic buy: interval 0", { type: "PeriodicBuy", interval_days: 0 }, "validation.intervalMin"],
    ["MACD: fast 0", { type: "Macd", fast_period: 0, slow_period: 0, signal_period: 0 }, "validation.fastPeriodMin"],
    ["MACD: slow 0", { type: "Macd", fast_period: 12, slow_period: 0, signal_period: 0 }, "validation.slowPeriodMin"],
    ["MACD: signal 0 before fast ≥ slow", { type: "Macd", fast_period: 30, slow_period: 26, signal_period: 0 }, "validation.signalPeriodMin"],
    ["MACD: fast ≥ slow", { type: "Macd", fast_period: 26, slow_period: 26, signal_period: 9 }, "validation.fastLessThanSlow"],
    ["stochastic: k 0", stoch(0, 0, "20", "80"), "validation.kPeriodMin"],
    ["stochastic: d 0", stoch(14, 0, "20", "80"), "validation.dPeriodMin"],
    ["stochastic: threshold no number", stoch(14, 3, "abc", "80"), "validation.thresholdNumeric"],
    ["stochastic: oversold 0", stoch(14, 3, "0", "80"), "validation.oversoldMin"],
    ["stochastic: 70/70", stoch(14, 3, "70", "70"), "validation.oversoldLessThanOverbought"],
    ["stochastic: overbought 100 before the order", stoch(14, 3, "120", "100"), "validation.overboughtMax"],
    ["Donchian: period 0", { type: "DonchianBreakout", period: 0 }, "validation.periodMin"],
  ];
  it.each(cases)("%s", (_name, params, expected) => {
    expect(validateStrategy(params)).toBe(expected);
  });

  it("every kind's defaults pass", () => {
    for (const kind of STRATEGY_KINDS) expect(validateStrategy(defaultStrategyParams(kind))).toBeNull();
  });

  it("a composition reports its first failing slot", () => {
    expect(
      firstStrategyError([defaultStrategyParams("Macd"), rsi(14, "70", "70"), { type: "DonchianBreakout", period: 0 }]),
    ).toBe("validation.overboughtGreaterThanOversold");
    expect(firstStrategyError([defaultStrategyParams("Macd")])).toBeNull();
  });
});

describe("validateDateRange", () => {
  it.each([
    ["from before to", "2020-01-06", "2024-12-30", null],
    ["from equal to to", "2020-01-06", "2020-01-06", "validation.dateRangeInvalid"],
    ["from after to", "2021-01-01", "2020-12-31", "validation.dateRangeInvalid"],
    ["one day apart across a year", "2019-12-31", "2020-01-01", null],
  ])("%s", (_name, from, to, expected) => {
    expect(validateDateRange(from, to)).toBe(expected);
  });
});
