import { describe, expect, it } from "vitest";
import { latestBacktest } from "./dashboardSummary";
import { storedUtcToLocal } from "../dataSources/storedTime";

describe("the latest backtest", () => {
  const run = (id: number, created_at: string) => ({ id, created_at });
  it.each([
    ["none of none", [], null],
    ["the newest, whatever the list order", [run(1, "2026-01-02 10:00:00"), run(2, "2026-03-01 09:00:00"), run(3, "2026-02-01 23:59:59")], 2],
    ["the first of equal times", [run(4, "2026-01-02 10:00:00"), run(5, "2026-01-02 10:00:00")], 4],
  ])("%s", (_name, runs, id) => {
    expect(latestBacktest(runs)?.id ?? null).toBe(id);
  });
});

describe("stored UTC times", () => {
  it("are read as UTC, not as local time", () => {
    const expected = new Date(Date.UTC(2026, 0, 5, 9, 30, 0)).toLocaleString();
    expect(storedUtcToLocal("2026-01-05 09:30:00")).toBe(expected);
    expect(storedUtcToLocal("2026-01-05T09:30:00")).toBe(expected);
  });
  it("leave a text that is no time unchanged", () => {
    expect(storedUtcToLocal("never")).toBe("never");
  });
});
