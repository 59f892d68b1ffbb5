import { describe, expect, it } from "vitest";
import { METRIC_CARDS, METRIC_DEFINITIONS, metricDiffClass, statusBadgeClass } from "./metrics";

const byKey = (key: string) => METRIC_DEFINITIONS.find((d) => d.key === key)!;

describe("metricDiffClass", () => {
  it.each([
    { name: "a rise", key: "total_return", diff: 0.0123, cls: "diff-positive" },
    { name: "a fall", key: "cagr", diff: -0.01, cls: "diff-negative" },
    { name: "no difference", key: "sharpe_ratio", diff: 0, cls: "diff-neutral" },
    { name: "a shallower drawdown is better", key: "max_drawdown", diff: 0.05, cls: "diff-positive" },
    { name: "the trade count is neutral", key: "trade_count", diff: 12, cls: "diff-neutral" },
    { name: "an unreadable difference", key: "avg_loss", diff: NaN, cls: "diff-neutral" },
  ])("$name", ({ key, diff, cls }) => {
    expect(metricDiffClass(byKey(key), diff)).toBe(cls);
  });
});

describe("statusBadgeClass", () => {
  it.each([
    ["Completed", "badge-completed"],
    ["running", "badge-running"],
    ["Failed", "badge-failed"],
    ["Pending", "badge-pending"],
    ["Cancelled", "badge-pending"],
    ["Whatever", "badge-pending"],
  ])("%s", (status, cls) => {
    expect(statusBadgeClass(status)).toBe(cls);
  });
});

describe("metric tables", () => {
  it("list the nine metrics and cards in order", () => {
    expect(METRIC_DEFINITIONS.map((d) => d.key)).toEqual([
      "total_return", "cagr", "max_drawdown", "win_rate", "sharpe_ratio",
      "profit_factor", "trade_count", "avg_profit", "avg_loss",
    ]);
    expect(METRIC_CARDS.map((c) => [c.key, c.coloured, c.sizeClass])).toEqual([
      ["total_return", true, "text-amount"],
      ["cagr", true, "text-amount"],
      ["max_drawdown", true, "text-amount"],
      ["win_rate", false, "text-ratio"],
      ["sharpe_ratio", true, "text-ratio"],
      ["profit_factor", false, "text-ratio"],
      ["trade_count", false, "text-ratio"],
      ["avg_profit", true, "text-amount"],
      ["avg_loss", true, "text-amount"],
    ]);
  });
});
