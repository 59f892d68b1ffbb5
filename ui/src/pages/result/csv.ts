// The two export files of a run, composed here and written byte for byte by
// the export command: UTF-8 text with a byte-order mark, fields separated by
// "," and lines by "\n", no line break after the last data line.

import type { ChartPoint } from "./chartData";
import type { BacktestTrade, Translate } from "./types";

const BOM = "\uFEFF";

// A field holding a separator, a quote or a line break is quoted, with its
// inner quotes doubled; any other field is written as it is.
export function escapeCsvField(field: string): string {
  return /[",\n\r]/.test(field) ? `"${field.replace(/"/g, '""')}"` : field;
}

// Header texts are the UI's own and are joined unquoted; a file without
// data lines still ends its header with a line break.
function csvText(header: readonly string[], rows: readonly (readonly string[])[]): string {
  const head = header.join(",");
  if (rows.length === 0) return `${BOM}${head}\n`;
  return `${BOM}${head}\n${rows.map((row) => row.map(escapeCsvField).join(",")).join("\n")}`;
}

export const TRADE_CSV_HEADERS = [
  "backtest.csvHeaderNo",
  "backtest.csvHeaderDirection",
  "backtest.csvHeaderEntryDate",
  "backtest.csvHeaderExitDate",
  "backtest.csvHeaderEntryPrice",
  "backtest.csvHeaderExitPrice",
  "backtest.csvHeaderQuantity",
  "backtest.csvHeaderPnl",
] as const;

export function buildTradesCsv(trades: readonly BacktestTrade[], t: Translate): string {
  const rows = trades.map((trade, position) => [
    String(position + 1),
    t(trade.direction === "short" ? "trade.directionShort" : "trade.directionLong"),
    trade.entry_date,
    trade.exit_date ?? "",
    trade.entry_price,
    trade.exit_price ?? "",
    String(trade.quantity),
    trade.net_profit ?? "",
  ]);
  return csvText(TRADE_CSV_HEADERS.map((id) => t(id)), rows);
}

// The strategy's curve only; each value as the shortest text of its double
// (a stored 10000000.00 is written 10000000).
export function buildEquityCsv(points: readonly ChartPoint[], t: Translate): string {
  const rows = points.map((point) => [point.date, String(point.value)]);
  return csvText([t("chart.csvHeaderDate"), t("chart.csvHeaderEquity")], rows);
}

export function tradesCsvFileName(backtestId: number): string {
  return `backtest_trades_${backtestId}.csv`;
}

// Named by the day of the export in UTC, not by the run's dates.
export function equityCsvFileName(now: Date): string {
  return `equity_curve_${now.toISOString().slice(0, 10)}.csv`;
}
