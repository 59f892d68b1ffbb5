// The history table's rules: which rows pass the filters, their order, the
// instrument choices, the settings tags of a row and its creation time.

import {
  currencySign,
  formatCurrency,
  formatPercentShort,
  orderTypeLabel,
} from "../../lib/format";
import { storedSizingLabel } from "../result/request";
import type { Backtest, Translate } from "../result/types";

export interface Instrument {
  id: number;
  code: string;
  name: string;
  market_code?: string | null;
}

export type StatusFilter = "all" | "completed" | "failed" | "running";

export interface HistoryFilters {
  name: string;
  status: StatusFilter;
  // "all" or an instrument id as text.
  instrument: string;
  favoritesOnly: boolean;
}

export function filterRows(rows: readonly Backtest[], filters: HistoryFilters): Backtest[] {
  const name = filters.name.toLowerCase();
  return rows.filter(
    (row) =>
      row.name.toLowerCase().includes(name) &&
      (filters.status === "all" || row.status.toLowerCase() === filters.status) &&
      (filters.instrument === "all" || String(row.instrument_id) === filters.instrument) &&
      (!filters.favoritesOnly || row.is_favorite),
  );
}

export type HistorySortKey = "name" | "strategy_type" | "status" | "from_date" | "created_at";

// Every column compares as text in the locale's collation (the strategy and
// status by their stored names, not the shown ones).
export function sortRows(
  rows: readonly Backtest[],
  key: HistorySortKey,
  direction: "asc" | "desc",
  collator: Intl.Collator,
): Backtest[] {
  const factor = direction === "asc" ? 1 : -1;
  return [...rows].sort((a, b) => factor * collator.compare(String(a[key] ?? ""), String(b[key] ?? "")));
}

export function instrumentLabel(instrument: Instrument | undefined): string | null {
  return instrument ? `${instrument.code} ${instrument.name}` : null;
}

export function instrumentChoices(
  rows: readonly Backtest[],
  instruments: ReadonlyMap<number, Instrument>,
  collator: Intl.Collator,
): { id: number; label: string }[] {
  const ids = [...new Set(rows.map((row) => row.instrument_id))];
  return ids
    .map((id) => ({ id, label: instrumentLabel(instruments.get(id)) ?? String(id) }))
    .sort((a, b) => collator.compare(a.label, b.label));
}

export interface SettingsTag {
  text: string;
  tone?: "positive" | "negative";
}

// The run's settings as small tags, in the order the history shows them.
export function settingsTags(row: Backtest, marketCode: string | null | undefined, t: Translate): SettingsTag[] {
  const tags: SettingsTag[] = [];
  if (row.lot_size > 1) tags.push({ text: t("backtest.historyTagShares", { size: row.lot_size }) });
  if (row.order_validity_days > 0) tags.push({ text: t("backtest.historyTagCarryOver", { days: row.order_validity_days }) });
  tags.push({ text: storedSizingLabel(row.position_sizing_json, marketCode) });
  tags.push({ text: formatCurrency(row.initial_cash, currencySign(marketCode)) });
  if (row.take_profit_pct != null) {
    tags.push({ text: t("backtest.historyTagTP", { pct: formatPercentShort(row.take_profit_pct) }), tone: "positive" });
  }
  if (row.stop_loss_pct != null) {
    tags.push({ text: t("backtest.historyTagSL", { pct: formatPercentShort(row.stop_loss_pct) }), tone: "negative" });
  }
  if (row.allow_short) tags.push({ text: t("backtest.historyTagShort") });
  const order = orderTypeLabel(row.order_type_json);
  if (order !== null) tags.push({ text: order });
  return tags;
}

// A stored UTC date-time ("2024-01-05 09:30:00" or "2024-01-05T09:30:00") as
// a Date. The space form is rewritten first: not every engine reads it.
export function parseUtcDateTime(text: string): Date | null {
  const iso = text.trim().replace(" ", "T");
  const zoned = /(Z|[+-]\d{2}:?\d{2})$/.test(iso) ? iso : `${iso}Z`;
  const date = new Date(zoned);
  return Number.isNaN(date.getTime()) ? null : date;
}

// In the system's local time and default format.
export function createdAtText(text: string): string {
  return parseUtcDateTime(text)?.toLocaleString() ?? text;
}
