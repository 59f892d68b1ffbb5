import { describe, expect, it } from "vitest";
import {
  STRATEGY_KINDS,
  compositionRequiredBars,
  defaultStrategyParams,
  parseOrderType,
  parseSizing,
  readStrategyObject,
  requiredBars,
  type StrategyParams,
} from "./strategies";

describe("requiredBars", () => {
  const cases: [string, StrategyParams, number][] = [
    ["moving-average cross: long period + 1", { type: "MovingAverageCross", short_period: 5, long_period: 25 }, 26],
    ["breakout: the longer of entry and exit + 1", { type: "Breakout", entry_period: 10, exit_period: 30 }, 31],
    ["RSI: period + 2", { type: "RsiReversal", period: 14, oversold: "30", overbought: "70" }, 16],
    ["Bollinger: period + 1", { type: "BollingerBands", period: 20, std_dev_multiplier: "2" }, 21],
    ["deviation rate: period + 1", { type: "DeviationRate", period: 25, buy_threshold: "-5", sell_threshold: "5" }, 26],
    ["buy and hold: 2", { type: "BuyAndHold" }, 2],
    ["periodic buy: 2 whatever the interval", { type: "PeriodicBuy", interval_days: 200 }, 2],
    ["MACD: slow + signal + 1", { type: "Macd", fast_period: 12, slow_period: 26, signal_period: 9 }, 36],
    ["stochastic: k + d + 1", { type: "Stochastic", k_period: 14, d_period: 3, oversold: "20", overbought: "80" }, 18],
    ["Donchian: period + 1", { type: "DonchianBreakout", period: 55 }, 56],
    ["an unknown kind: 1", { type: "Unknown" } as unknown as StrategyParams, 1],
  ];
  it.each(cases)("%s", (_name, params, bars) => {
    expect(requiredBars(params)).toBe(bars);
  });

  it("a composition needs the most of its strategies, and at least 1", () => {
    expect(
      compositionRequiredBars([
        defaultStrategyParams("RsiReversal"),
        defaultStrategyParams("Macd"),
        defaultStrategyParams("BuyAndHold"),
      ]),
    ).toBe(36);
    expect(compositionRequiredBars([])).toBe(1);
  });
});

describe("defaultStrategyParams", () => {
  it.each([
    ["MovingAverageCross", { short_period: 5, long_period: 25 }],
    ["Breakout", { entry_period: 20, exit_period: 10 }],
    ["RsiReversal", { period: 14, oversold: "30", overbought: "70" }],
    ["BollingerBands", { period: 20, std_dev_multiplier: "2" }],
    ["DeviationRate", { period: 25, buy_threshold: "-5", sell_threshold: "5" }],
    ["BuyAndHold", {}],
    ["PeriodicBuy", { interval_days: 20 }],
    ["Macd", { fast_period: 12, slow_period: 26, signal_period: 9 }],
    ["Stochastic", { k_period: 14, d_period: 3, oversold: "20", overbought: "80" }],
    ["DonchianBreakout", { period: 20 }],
  ] as const)("%s", (kind, fields) => {
    const params = defaultStrategyParams(kind);
    // "type" first: the request and the stored form both lead with it.
    expect(Object.keys(params)[0]).toBe("type");
    expect(params).toEqual({ type: kind, ...fields });
  });

  it("gives a fresh object each time, so slots never share parameters", () => {
    expect(defaultStrategyParams("Macd")).not.toBe(defaultStrategyParams("Macd"));
  });

  it("covers every kind", () => {
    for (const kind of STRATEGY_KINDS) expect(defaultStrategyParams(kind).type).toBe(kind);
  });
});

describe("readStrategyObject", () => {
  it.each([
    ["a stored RSI object", { type: "RsiReversal", period: 14, oversold: "30", overbought: "70" }, { type: "RsiReversal", period: 14, oversold: "30", overbought: "70" }],
    ["extra members are dropped", { type: "Macd", fast_period: 1, slow_period: 2, signal_period: 3, x: 1 }, { type: "Macd", fast_period: 1, slow_period: 2, signal_period: 3 }],
    ["a decimal written as a number becomes text", { type: "BollingerBands", period: 20, std_dev_multiplier: 2.5 }, { type: "BollingerBands", period: 20, std_dev_multiplier: "2.5" }],
    ["an unknown kind", { type: "Combined" }, null],
    ["a missing field", { type: "MovingAverageCross", short_period: 5 }, null],
    ["a period as text", { type: "DonchianBreakout", period: "20" }, null],
    ["not an object", "Macd", null],
  ])("%s", (_name, value, expected) => {
    expect(readStrategyObject(value)).toEqual(expected);
  });
});

describe("parseSizing", () => {
  it.each([
    ["fixed shares", '{"sizing_type":"FixedShares","fixed_shares":300,"fixed_amount":null}', { sizing_type: "FixedShares", fixed_shares: 300, fixed_amount: null }],
    ["fixed amount", '{"sizing_type":"FixedAmount","fixed_shares":null,"fixed_amount":"500000"}', { sizing_type: "FixedAmount", fixed_shares: null, fixed_amount: "500000" }],
    ["all in", '{"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null}', { sizing_type: "AllIn", fixed_shares: null, fixed_amount: null }],
    ["missing members read as null", '{"sizing_type":"FixedShares"}', { sizing_type: "FixedShares", fixed_shares: null, fixed_amount: null }],
    ["an unknown type", '{"sizing_type":"Kelly"}', { sizing_type: "AllIn", fixed_shares: null, fixed_amount: null }],
    ["text that is not JSON", "AllIn", { sizing_type: "AllIn", fixed_shares: null, fixed_amount: null }],
    ["null", null, { sizing_type: "AllIn", fixed_shares: null, fixed_amount: null }],
  ])("%s", (_name, text, expected) => {
    expect(parseSizing(text)).toEqual(expected);
  });
});

describe("parseOrderType", () => {
  it.each([
    ["null is a market order", null, { type: "Market" }],
    ["limit with its offset", '{"type":"Limit","offset_pct":"0.005"}', { type: "Limit", offset_pct: "0.005" }],
    ["stop with its offset", '{"type":"Stop","offset_pct":"0.02"}', { type: "Stop", offset_pct: "0.02" }],
    ["limit without an offset", '{"type":"Limit"}', { type: "Market" }],
    ["market written out", '{"type":"Market"}', { type: "Market" }],
    ["an unknown type", '{"type":"Trailing","offset_pct":"0.01"}', { type: "Market" }],
    ["text that is not JSON", "{", { type: "Market" }],
  ])("%s", (_name, text, expected) => {
    expect(parseOrderType(text)).toEqual(expected);
  });
});
