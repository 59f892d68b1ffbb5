import { describe, expect, it } from "vitest";
import { compareSortValues, cumulativeProfitById, nextSort, parseLegs, sortTrades } from "./trades";
import type { BacktestTrade } from "./types";

function trade(id: number, entry_date: string, net_profit: string | null, extra: Partial<BacktestTrade> = {}): BacktestTrade {
  return {
    id,
    entry_date,
    exit_date: null,
    entry_price: "100",
    exit_price: null,
    quantity: 1,
    net_profit,
    direction: "long",
    legs_json: null,
    ...extra,
  };
}

const collator = new Intl.Collator("en-US");

describe("cumulativeProfitById", () => {
  it("sums in entry-date order whatever the list's order, a missing profit counting 0", () => {
    const sums = cumulativeProfitById([
      trade(3, "2024-03-01", "-50"),
      trade(1, "2024-01-01", "100.5"),
      trade(4, "2024-04-01", null),
      trade(2, "2024-02-01", "200"),
    ]);
    expect([...sums.entries()].sort((a, b) => a[0] - b[0])).toEqual([
      [1, 100.5],
      [2, 300.5],
      [3, 250.5],
      [4, 250.5],
    ]);
  });
});

describe("parseLegs", () => {
  const leg = (date: string) => ({ date, price: "100.5", quantity: 10 });
  it.each([
    { name: "null", text: null, legs: null },
    { name: "not JSON", text: "{oops", legs: null },
    { name: "not a list", text: '{"date":"2024-01-01"}', legs: null },
    { name: "one leg", text: JSON.stringify([leg("2024-01-01")]), legs: null },
    {
      name: "a malformed entry",
      text: JSON.stringify([leg("2024-01-01"), { date: "2024-01-02", price: 100, quantity: 1 }]),
      legs: null,
    },
    {
      name: "three legs",
      text: JSON.stringify([leg("2024-01-01"), leg("2024-01-02"), leg("2024-01-03")]),
      legs: [leg("2024-01-01"), leg("2024-01-02"), leg("2024-01-03")],
    },
  ])("$name", ({ text, legs }) => {
    expect(parseLegs(text)).toEqual(legs);
  });
});

describe("trade sorting", () => {
  it.each([
    { name: "both missing are equal", a: null, b: null, sign: 0 },
    { name: "missing after present", a: null, b: 5, sign: 1 },
    { name: "present before missing", a: "2024-01-01", b: null, sign: -1 },
    { name: "numbers by value, not text", a: 9, b: 10, sign: -1 },
    { name: "texts by collation", a: "2024-02-01", b: "2024-01-31", sign: 1 },
  ])("$name", ({ a, b, sign }) => {
    expect(Math.sign(compareSortValues(a, b, collator))).toBe(sign);
  });

  const trades = [
    trade(1, "2024-01-01", "900", { exit_date: "2024-01-10" }),
    trade(2, "2024-01-02", "-1000", { exit_date: null }),
    trade(3, "2024-01-03", "1000", { exit_date: "2024-01-05" }),
    trade(4, "2024-01-04", null, { exit_date: "2024-01-20" }),
  ];
  const ids = (list: BacktestTrade[]) => list.map((t) => t.id);

  it.each([
    { key: "net_profit", dir: "asc", order: [2, 1, 3, 4] },
    { key: "net_profit", dir: "desc", order: [4, 3, 1, 2] },
    { key: "exit_date", dir: "asc", order: [3, 1, 4, 2] },
    { key: "exit_date", dir: "desc", order: [2, 4, 1, 3] },
    { key: "entry_date", dir: "desc", order: [4, 3, 2, 1] },
  ] as const)("by $key $dir", ({ key, dir, order }) => {
    expect(ids(sortTrades(trades, key, dir, collator))).toEqual(order);
  });

  it("reverses the current key and starts another ascending", () => {
    expect(nextSort({ key: "entry_date", direction: "asc" }, "entry_date")).toEqual({ key: "entry_date", direction: "desc" });
    expect(nextSort({ key: "entry_date", direction: "desc" }, "net_profit")).toEqual({ key: "net_profit", direction: "asc" });
  });
});
