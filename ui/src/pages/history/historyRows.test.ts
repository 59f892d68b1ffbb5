import { describe, expect, it } from "vitest";
import type { Backtest } from "../result/types";
import { filterRows, instrumentChoices, parseUtcDateTime, sortRows, type HistoryFilters } from "./historyRows";

function row(id: number, overrides: Partial<Backtest> = {}): Backtest {
  return {
    id,
    name: `Run ${id}`,
    instrument_id: 1,
    status: "Completed",
    from_date: "2020-01-06",
    to_date: "2024-12-30",
    strategy_type: "MovingAverageCross",
    params_json: "{}",
    initial_cash: "10000000",
    commission_json: "{}",
    slippage_json: "{}",
    engine_version: "1",
    lot_size: 100,
    order_validity_days: 1,
    tags: "",
    memo: "",
    is_favorite: false,
    adjustment_method: "none",
    created_at: "2024-01-01 00:00:00",
    completed_at: null,
    position_sizing_json: "{}",
    take_profit_pct: null,
    stop_loss_pct: null,
    order_type_json: null,
    allow_short: false,
    ...overrides,
  };
}

const rows = [
  row(1, { name: "Toyota MA", status: "Completed", instrument_id: 7, is_favorite: true }),
  row(2, { name: "toyota rsi", status: "Failed", instrument_id: 7 }),
  row(3, { name: "Apple", status: "Cancelled", instrument_id: 9 }),
  row(4, { name: "Apple pending", status: "Pending", instrument_id: 9 }),
  row(5, { name: "Sony", status: "Running", instrument_id: 8, is_favorite: true }),
];
const all: HistoryFilters = { name: "", status: "all", instrument: "all", favoritesOnly: false };
const ids = (list: Backtest[]) => list.map((r) => r.id);

describe("filterRows", () => {
  it.each([
    { name: "nothing set passes every row", filters: all, shown: [1, 2, 3, 4, 5] },
    { name: "name without regard to case", filters: { ...all, name: "TOYOTA" }, shown: [1, 2] },
    { name: "status completed", filters: { ...all, status: "completed" }, shown: [1] },
    { name: "status running", filters: { ...all, status: "running" }, shown: [5] },
    // Pending and cancelled runs have no choice of their own.
    { name: "status failed", filters: { ...all, status: "failed" }, shown: [2] },
    { name: "one instrument", filters: { ...all, instrument: "9" }, shown: [3, 4] },
    { name: "favourites only", filters: { ...all, favoritesOnly: true }, shown: [1, 5] },
    { name: "all conditions together", filters: { ...all, name: "o", instrument: "7", favoritesOnly: true }, shown: [1] },
  ] as const)("$name", ({ filters, shown }) => {
    expect(ids(filterRows(rows, filters))).toEqual(shown);
  });
});

describe("sortRows", () => {
  const collator = new Intl.Collator("en-US");
  it.each([
    { key: "name", dir: "asc", order: [3, 4, 5, 1, 2] },
    { key: "name", dir: "desc", order: [2, 1, 5, 4, 3] },
    { key: "status", dir: "asc", order: [3, 1, 2, 4, 5] },
  ] as const)("by $key $dir", ({ key, dir, order }) => {
    expect(ids(sortRows(rows, key, dir, collator))).toEqual(order);
  });
});

describe("instrumentChoices", () => {
  it("lists each instrument of the rows once, labelled and sorted, an unknown one by its id", () => {
    const instruments = new Map([
      [7, { id: 7, code: "7203", name: "Toyota" }],
      [9, { id: 9, code: "AAPL", name: "Apple" }],
    ]);
    expect(instrumentChoices(rows, instruments, new Intl.Collator("en-US"))).toEqual([
      { id: 7, label: "7203 Toyota" },
      { id: 8, label: "8" },
      { id: 9, label: "AAPL Apple" },
    ]);
  });
});

describe("parseUtcDateTime", () => {
  it.each([
    ["2024-01-05 09:30:00", "2024-01-05T09:30:00.000Z"],
    ["2024-01-05T09:30:00", "2024-01-05T09:30:00.000Z"],
    ["2024-01-05T09:30:00Z", "2024-01-05T09:30:00.000Z"],
  ])("%s", (text, iso) => {
    expect(parseUtcDateTime(text)?.toISOString()).toBe(iso);
  });
  it("gives none for a text that is no date-time", () => {
    expect(parseUtcDateTime("yesterday")).toBeNull();
  });
});
