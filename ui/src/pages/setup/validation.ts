// Checks the page makes before a start: only what the page can tell better
// than the back end (strategy parameters, the date range). Everything else is
// left to the back end's checks, whose message reaches the form unchanged.
import type { StrategyParams } from "../../lib/strategies";

// Written as !(x > 0) so that a value that is no number fails too.
const notPositive = (value: number) => !(value > 0);

// The first failing rule of the strategy's kind, as a message id, or null.
export function validateStrategy(params: StrategyParams): string | null {
  switch (params.type) {
    case "MovingAverageCross":
      if (notPositive(params.short_period)) return "validation.shortPeriodMin";
      if (notPositive(params.long_period)) return "validation.longPeriodMin";
      if (params.short_period >= params.long_period) return "validation.shortLessThanLong";
      return null;
    case "Breakout":
      if (notPositive(params.entry_period)) return "validation.entryPeriodMin";
      if (notPositive(params.exit_period)) return "validation.exitPeriodMin";
      return null;
    case "RsiReversal": {
      if (notPositive(params.period)) return "validation.rsiPeriodMin";
      const oversold = Number(params.oversold);
      const overbought = Number(params.overbought);
      if (Number.isNaN(oversold) || Number.isNaN(overbought)) return "validation.thresholdNumeric";
      if (oversold <= 0) return "validation.oversoldMin";
      if (overbought <= oversold) return "validation.overboughtGreaterThanOversold";
      if (overbought >= 100) return "validation.overboughtMax";
      return null;
    }
    case "BollingerBands": {
      if (notPositive(params.period)) return "validation.periodMin";
      const multiplier = Number(params.std_dev_multiplier);
      if (Number.isNaN(multiplier)) return "validation.stdDevNumeric";
      if (multiplier <= 0) return "validation.stdDevMin";
      return null;
    }
    case "DeviationRate": {
      if (notPositive(params.period)) return "validation.periodMin";
      const buy = Number(params.buy_threshold);
      const sell = Number(params.sell_threshold);
      if (Number.isNaN(buy) || Number.isNaN(sell)) return "validation.deviationThresholdNumeric";
      if (buy >= sell) return "validation.buyLessThanSell";
      return null;
    }
    case "BuyAndHold":
      return null;
    case "PeriodicBuy":
      return notPositive(params.interval_days) ? "validation.intervalMin" : null;
    case "Macd":
      if (notPositive(params.fast_period)) return "validation.fastPeriodMin";
      if (notPositive(params.slow_period)) return "validation.slowPeriodMin";
      if (notPositive(params.signal_period)) return "validation.signalPeriodMin";
      if (params.fast_period >= params.slow_period) return "validation.fastLessThanSlow";
      return null;
    case "Stochastic": {
      if (notPositive(params.k_period)) return "validation.kPeriodMin";
      if (notPositive(params.d_period)) return "validation.dPeriodMin";
      const oversold = Number(params.oversold);
      const overbought = Number(params.overbought);
      if (Number.isNaN(oversold) || Number.isNaN(overbought)) return "validation.thresholdNumeric";
      if (oversold <= 0) return "validation.oversoldMin";
      if (overbought >= 100) return "validation.overboughtMax";
      if (oversold >= overbought) return "validation.oversoldLessThanOverbought";
      return null;
    }
    case "DonchianBreakout":
      return notPositive(params.period) ? "validation.periodMin" : null;
  }
}

export function firstStrategyError(strategies: readonly StrategyParams[]): string | null {
  for (const params of strategies) {
    const error = validateStrategy(params);
    if (error) return error;
  }
  return null;
}

// "YYYY-MM-DD" texts order as their dates do, so comparing the texts is enough.
export function validateDateRange(fromDate: string, toDate: string): string | null {
  return fromDate < toDate ? null : "validation.dateRangeInvalid";
}
