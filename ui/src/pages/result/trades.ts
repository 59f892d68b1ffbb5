// The trades table's data rules: the running profit in entry-date order, a
// trade's legs, and the sort order of its columns.

import type { BacktestTrade } from "./types";

// Running sum of net profit after each trade, in entry-date order whatever
// order the table shows; a missing profit counts 0.
export function cumulativeProfitById(trades: readonly BacktestTrade[]): Map<number, number> {
  const ordered = trades
    .map((trade, position) => ({ trade, position }))
    .sort((a, b) => {
      const da = a.trade.entry_date ?? "";
      const db = b.trade.entry_date ?? "";
      return da < db ? -1 : da > db ? 1 : a.position - b.position;
    });
  const cumulative = new Map<number, number>();
  let sum = 0;
  for (const { trade } of ordered) {
    const profit = trade.net_profit == null ? 0 : Number(trade.net_profit);
    sum += Number.isFinite(profit) ? profit : 0;
    cumulative.set(trade.id, sum);
  }
  return cumulative;
}

export interface TradeLeg {
  date: string;
  price: string;
  quantity: number;
}

// A trade has legs only when its text lists two or more well-formed entries.
export function parseLegs(legsJson: string | null | undefined): TradeLeg[] | null {
  if (legsJson == null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(legsJson);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed) || parsed.length < 2) return null;
  const legs: TradeLeg[] = [];
  for (const entry of parsed) {
    if (
      entry === null ||
      typeof entry !== "object" ||
      typeof entry.date !== "string" ||
      typeof entry.price !== "string" ||
      typeof entry.quantity !== "number"
    ) {
      return null;
    }
    legs.push({ date: entry.date, price: entry.price, quantity: entry.quantity });
  }
  return legs;
}

export type TradeSortKey = "entry_date" | "exit_date" | "entry_price" | "exit_price" | "net_profit";
export type SortDirection = "asc" | "desc";

type SortValue = string | number | null;

function sortValue(trade: BacktestTrade, key: TradeSortKey): SortValue {
  const raw = trade[key];
  if (raw == null) return null;
  if (key === "entry_date" || key === "exit_date") return raw;
  const value = Number(raw);
  return Number.isFinite(value) ? value : raw;
}

// Missing values go last ascending (first descending); numbers compare by
// value, anything else as text in the locale's collation.
export function compareSortValues(a: SortValue, b: SortValue, collator: Intl.Collator): number {
  if (a === null && b === null) return 0;
  if (a === null) return 1;
  if (b === null) return -1;
  if (typeof a === "number" && typeof b === "number") return a - b;
  return collator.compare(String(a), String(b));
}

export function sortTrades(
  trades: readonly BacktestTrade[],
  key: TradeSortKey,
  direction: SortDirection,
  collator: Intl.Collator,
): BacktestTrade[] {
  const factor = direction === "asc" ? 1 : -1;
  const keyed = trades.map((trade) => ({ trade, value: sortValue(trade, key) }));
  keyed.sort((a, b) => factor * compareSortValues(a.value, b.value, collator));
  return keyed.map((entry) => entry.trade);
}

// The next sort after a click on a header: the current key reverses, another
// key starts ascending.
export function nextSort<K extends string>(
  current: { key: K; direction: SortDirection },
  clicked: K,
): { key: K; direction: SortDirection } {
  if (current.key === clicked) return { key: clicked, direction: current.direction === "asc" ? "desc" : "asc" };
  return { key: clicked, direction: "asc" };
}
