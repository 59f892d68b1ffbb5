// The comparable metrics of a run's result, the cards of the result page,
// and the status badge: shared by the result, history and compare pages.

import type { BacktestResult } from "../pages/result/types";
import { formatCurrency, formatFixed, formatSignedPercent } from "./format";

export type MetricFormat = "percent" | "decimal" | "integer" | "currency";

export type MetricKey =
  | "total_return"
  | "cagr"
  | "max_drawdown"
  | "win_rate"
  | "sharpe_ratio"
  | "profit_factor"
  | "trade_count"
  | "avg_profit"
  | "avg_loss";

export interface MetricDefinition {
  key: MetricKey;
  label: string;
  format: MetricFormat;
  // A neutral metric (the trade count) is never judged better or worse.
  neutral: boolean;
}

export const METRIC_DEFINITIONS: readonly MetricDefinition[] = [
  { key: "total_return", label: "metrics.totalReturn", format: "percent", neutral: false },
  { key: "cagr", label: "metrics.cagr", format: "percent", neutral: false },
  { key: "max_drawdown", label: "metrics.maxDrawdown", format: "percent", neutral: false },
  { key: "win_rate", label: "metrics.winRate", format: "percent", neutral: false },
  { key: "sharpe_ratio", label: "metrics.sharpeRatio", format: "decimal", neutral: false },
  { key: "profit_factor", label: "metrics.profitFactor", format: "decimal", neutral: false },
  { key: "trade_count", label: "metrics.tradeCount", format: "integer", neutral: true },
  { key: "avg_profit", label: "metrics.avgProfit", format: "currency", neutral: false },
  { key: "avg_loss", label: "metrics.avgLoss", format: "currency", neutral: false },
];

// The four metrics of the comparison header, in its order.
export const COMPARISON_METRIC_KEYS: readonly MetricKey[] = [
  "total_return",
  "cagr",
  "max_drawdown",
  "sharpe_ratio",
];

export type CardFormat = "signedPercent" | "fixed" | "count" | "currency";

export interface MetricCard {
  label: string;
  tooltip: string;
  key: keyof BacktestResult;
  format: CardFormat;
  coloured: boolean;
  sizeClass: "text-amount" | "text-ratio";
}

function card(
  name: string,
  key: keyof BacktestResult,
  format: CardFormat,
  coloured: boolean,
  sizeClass: MetricCard["sizeClass"],
): MetricCard {
  return { label: `metrics.${name}`, tooltip: `metrics.${name}Tooltip`, key, format, coloured, sizeClass };
}

export const METRIC_CARDS: readonly MetricCard[] = [
  card("totalReturn", "total_return", "signedPercent", true, "text-amount"),
  card("cagr", "cagr", "signedPercent", true, "text-amount"),
  card("maxDrawdown", "max_drawdown", "signedPercent", true, "text-amount"),
  card("winRate", "win_rate", "signedPercent", false, "text-ratio"),
  card("sharpeRatio", "sharpe_ratio", "fixed", true, "text-ratio"),
  card("profitFactor", "profit_factor", "fixed", false, "text-ratio"),
  card("tradeCount", "trade_count", "count", false, "text-ratio"),
  card("avgProfit", "avg_profit", "currency", true, "text-amount"),
  card("avgLoss", "avg_loss", "currency", true, "text-amount"),
];

// Shown after the nine cards only when the run had a benchmark.
export const BENCHMARK_CARDS: readonly MetricCard[] = [
  card("benchmarkReturn", "benchmark_return", "signedPercent", true, "text-amount"),
  card("excessReturn", "excess_return", "signedPercent", true, "text-amount"),
];

export type DiffClass = "diff-positive" | "diff-negative" | "diff-neutral";

// Classes a difference (this run minus the other); every metric here is
// better when higher, so only the trade count stays neutral.
export function metricDiffClass(definition: MetricDefinition, difference: number): DiffClass {
  if (definition.neutral || difference === 0 || Number.isNaN(difference)) return "diff-neutral";
  return difference > 0 ? "diff-positive" : "diff-negative";
}

export function statusBadgeClass(status: string): string {
  switch (status.toLowerCase()) {
    case "completed":
      return "badge-completed";
    case "running":
      return "badge-running";
    case "failed":
      return "badge-failed";
    default:
      return "badge-pending";
  }
}

// The colour of a coloured value: above zero, below zero, or none at zero.
export interface PnlMark {
  className: "text-pnl-positive" | "text-pnl-negative" | "";
  sign: 1 | -1 | 0;
}

export function pnlMark(value: number): PnlMark {
  if (value > 0) return { className: "text-pnl-positive", sign: 1 };
  if (value < 0) return { className: "text-pnl-negative", sign: -1 };
  return { className: "", sign: 0 };
}

// A metric's value in its format; currency with the sign of the run the
// value belongs to. Averages are quotients that the engine keeps to 28
// digits, so amounts are shown through their number, grouped with the
// locale's usual fraction digits.
export function formatMetricValue(definition: MetricDefinition, value: number | string, sign: string): string {
  switch (definition.format) {
    case "percent":
      return formatSignedPercent(value);
    case "decimal":
      return formatFixed(value);
    case "integer":
      return String(value);
    case "currency":
      return formatCurrency(Number(value), sign);
  }
}

// The difference of two stored values (this run minus the other).
export function metricDifference(result: BacktestResult, other: BacktestResult, key: MetricKey): number {
  return Number(result[key]) - Number(other[key]);
}
