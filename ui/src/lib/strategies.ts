// Strategy parameters as the pages hold them, and the readers of a stored
// run's sizing and order-type texts. The setup page edits these objects; the
// result and history pages rebuild requests from stored rows with the same
// readers, so a re-run and a clone read a row identically.
//
// Periods are numbers (the back end reads them as unsigned integers);
// thresholds and multipliers stay the decimal text the user typed, so that
// no value passes through binary floating point on its way to the engine.

import { isJsonObject as isObject, parseJsonText as parseJson } from "./json";

export const STRATEGY_KINDS = [
  "MovingAverageCross",
  "Breakout",
  "RsiReversal",
  "BollingerBands",
  "DeviationRate",
  "BuyAndHold",
  "PeriodicBuy",
  "Macd",
  "Stochastic",
  "DonchianBreakout",
] as const;

export type StrategyKind = (typeof STRATEGY_KINDS)[number];

export type StrategyParams =
  | { type: "MovingAverageCross"; short_period: number; long_period: number }
  | { type: "Breakout"; entry_period: number; exit_period: number }
  | { type: "RsiReversal"; period: number; oversold: string; overbought: string }
  | { type: "BollingerBands"; period: number; std_dev_multiplier: string }
  | { type: "DeviationRate"; period: number; buy_threshold: string; sell_threshold: string }
  | { type: "BuyAndHold" }
  | { type: "PeriodicBuy"; interval_days: number }
  | { type: "Macd"; fast_period: number; slow_period: number; signal_period: number }
  | { type: "Stochastic"; k_period: number; d_period: number; oversold: string; overbought: string }
  | { type: "DonchianBreakout"; period: number };

export type CombiningMode = "Unanimous" | "Majority" | "Any";
export const COMBINING_MODES: readonly CombiningMode[] = ["Unanimous", "Majority", "Any"];

export type StrategyComposition = {
  strategies: StrategyParams[];
  combining_mode: CombiningMode;
};

export function isStrategyKind(value: unknown): value is StrategyKind {
  return typeof value === "string" && (STRATEGY_KINDS as readonly string[]).includes(value);
}

export function isCombiningMode(value: unknown): value is CombiningMode {
  return value === "Unanimous" || value === "Majority" || value === "Any";
}

export function defaultStrategyParams(kind: StrategyKind): StrategyParams {
  switch (kind) {
    case "MovingAverageCross":
      return { type: kind, short_period: 5, long_period: 25 };
    case "Breakout":
      return { type: kind, entry_period: 20, exit_period: 10 };
    case "RsiReversal":
      return { type: kind, period: 14, oversold: "30", overbought: "70" };
    case "BollingerBands":
      return { type: kind, period: 20, std_dev_multiplier: "2" };
    case "DeviationRate":
      return { type: kind, period: 25, buy_threshold: "-5", sell_threshold: "5" };
    case "BuyAndHold":
      return { type: kind };
    case "PeriodicBuy":
      return { type: kind, interval_days: 20 };
    case "Macd":
      return { type: kind, fast_period: 12, slow_period: 26, signal_period: 9 };
    case "Stochastic":
      return { type: kind, k_period: 14, d_period: 3, oversold: "20", overbought: "80" };
    case "DonchianBreakout":
      return { type: kind, period: 20 };
  }
}

// Bars one strategy needs before it can give a signal; the same count the
// back end refuses a run on, so the page can disable the start beforehand.
export function requiredBars(params: StrategyParams): number {
  switch (params.type) {
    case "MovingAverageCross":
      return params.long_period + 1;
    case "Breakout":
      return Math.max(params.entry_period, params.exit_period) + 1;
    case "RsiReversal":
      return params.period + 2;
    case "BollingerBands":
    case "DeviationRate":
    case "DonchianBreakout":
      return params.period + 1;
    case "BuyAndHold":
    case "PeriodicBuy":
      return 2;
    case "Macd":
      return params.slow_period + params.signal_period + 1;
    case "Stochastic":
      return params.k_period + params.d_period + 1;
    default:
      return 1;
  }
}

export function compositionRequiredBars(strategies: readonly StrategyParams[]): number {
  return strategies.reduce((most, params) => Math.max(most, requiredBars(params)), 1);
}

// The fields of each kind in their stored order, with whether a field is a
// period (number) or a decimal text.
export const STRATEGY_FIELDS: Record<StrategyKind, readonly { key: string; numeric: boolean }[]> = {
  MovingAverageCross: [
    { key: "short_period", numeric: true },
    { key: "long_period", numeric: true },
  ],
  Breakout: [
    { key: "entry_period", numeric: true },
    { key: "exit_period", numeric: true },
  ],
  RsiReversal: [
    { key: "period", numeric: true },
    { key: "oversold", numeric: false },
    { key: "overbought", numeric: false },
  ],
  BollingerBands: [
    { key: "period", numeric: true },
    { key: "std_dev_multiplier", numeric: false },
  ],
  DeviationRate: [
    { key: "period", numeric: true },
    { key: "buy_threshold", numeric: false },
    { key: "sell_threshold", numeric: false },
  ],
  BuyAndHold: [],
  PeriodicBuy: [{ key: "interval_days", numeric: true }],
  Macd: [
    { key: "fast_period", numeric: true },
    { key: "slow_period", numeric: true },
    { key: "signal_period", numeric: true },
  ],
  Stochastic: [
    { key: "k_period", numeric: true },
    { key: "d_period", numeric: true },
    { key: "oversold", numeric: false },
    { key: "overbought", numeric: false },
  ],
  DonchianBreakout: [{ key: "period", numeric: true }],
};

// A stored strategy object of a known kind whose fields all have their kind
// (periods as numbers, decimals as text or numbers), rebuilt with its fields
// in stored order; null for anything else. Decimal numbers become their
// shortest text, which is what the stored form means.
export function readStrategyObject(value: unknown): StrategyParams | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const source = value as Record<string, unknown>;
  if (!isStrategyKind(source.type)) return null;
  const out: Record<string, unknown> = { type: source.type };
  for (const field of STRATEGY_FIELDS[source.type]) {
    const raw = source[field.key];
    if (field.numeric) {
      if (typeof raw !== "number" || !Number.isFinite(raw)) return null;
      out[field.key] = raw;
    } else if (typeof raw === "string") {
      out[field.key] = raw;
    } else if (typeof raw === "number" && Number.isFinite(raw)) {
      out[field.key] = String(raw);
    } else {
      return null;
    }
  }
  return out as StrategyParams;
}

export type SizingType = "AllIn" | "FixedShares" | "FixedAmount";
export const SIZING_TYPES: readonly SizingType[] = ["AllIn", "FixedShares", "FixedAmount"];

export function isSizingType(value: unknown): value is SizingType {
  return value === "AllIn" || value === "FixedShares" || value === "FixedAmount";
}

export type PositionSizing = {
  sizing_type: SizingType;
  fixed_shares: number | null;
  fixed_amount: string | null;
};



// Reads a stored `position_sizing_json`; anything unreadable is all-in, the
// sizing a run without one would have had.
export function parseSizing(text: string | null | undefined): PositionSizing {
  const value = parseJson(text);
  if (!isObject(value) || !isSizingType(value.sizing_type)) {
    return { sizing_type: "AllIn", fixed_shares: null, fixed_amount: null };
  }
  const shares = value.fixed_shares;
  const amount = value.fixed_amount;
  return {
    sizing_type: value.sizing_type,
    fixed_shares: typeof shares === "number" && Number.isFinite(shares) ? shares : null,
    fixed_amount:
      typeof amount === "string" ? amount : typeof amount === "number" && Number.isFinite(amount) ? String(amount) : null,
  };
}

export type OrderType = { type: "Market" } | { type: "Limit" | "Stop"; offset_pct: string };

// Reads a stored `order_type_json` (NULL for a market order).
export function parseOrderType(text: string | null | undefined): OrderType {
  const value = parseJson(text);
  if (!isObject(value) || (value.type !== "Limit" && value.type !== "Stop")) return { type: "Market" };
  const offset = value.offset_pct;
  if (typeof offset === "string") return { type: value.type, offset_pct: offset };
  if (typeof offset === "number" && Number.isFinite(offset)) return { type: value.type, offset_pct: String(offset) };
  return { type: "Market" };
}
