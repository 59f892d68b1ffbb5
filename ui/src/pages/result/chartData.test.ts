import { describe, expect, it } from "vitest";
import { annualReturns, chartPoints, drawdownSeries, roundHalfUp2 } from "./chartData";

describe("drawdownSeries", () => {
  it.each([
    { name: "falls below the running peak and recovers", values: [100, 120, 90, 130], expected: [0, 0, -25, 0] },
    { name: "an empty curve", values: [], expected: [] },
    { name: "a peak of 0 gives 0", values: [0, 0, 0], expected: [0, 0, 0] },
    { name: "a first value that is the peak", values: [200, 150, 100], expected: [0, -25, -50] },
  ])("$name", ({ values, expected }) => {
    expect(drawdownSeries(values)).toEqual(expected);
  });
});

describe("annualReturns", () => {
  it.each([
    {
      name: "each year based on the previous year's last value",
      values: [100, 110, 121],
      dates: ["2020-12-30", "2020-12-31", "2021-12-31"],
      expected: [
        { year: "2020", value: 10 },
        { year: "2021", value: 10 },
      ],
    },
    {
      name: "one calendar year gives one entry (no chart)",
      values: [100, 105, 103],
      dates: ["2021-01-04", "2021-06-01", "2021-12-30"],
      expected: [{ year: "2021", value: 3 }],
    },
    {
      name: "values without a date are skipped",
      values: [100, 999, 120, 90],
      dates: ["2019-01-02", "", "2019-12-30", "2020-12-30"],
      expected: [
        { year: "2019", value: 20 },
        { year: "2020", value: -25 },
      ],
    },
    {
      name: "a base of 0 gives 0",
      values: [0, 50, 60],
      dates: ["2019-01-02", "2019-12-30", "2020-12-30"],
      expected: [
        { year: "2019", value: 0 },
        { year: "2020", value: 20 },
      ],
    },
    {
      name: "two decimals, halves up even where the double falls short of the half",
      values: [100, 112.345, 100, 99.995],
      dates: ["2018-01-04", "2018-12-28", "2019-01-04", "2019-12-30"],
      expected: [
        { year: "2018", value: 12.35 },
        // (99.995 - 112.345) / 112.345 = -10.99292...
        { year: "2019", value: -10.99 },
      ],
    },
    {
      name: "years in ascending order whatever the order of the dates",
      values: [100, 150, 200],
      dates: ["2021-01-04", "2020-01-06", "2022-01-04"],
      expected: [
        { year: "2020", value: 0 },
        { year: "2021", value: -33.33 },
        { year: "2022", value: 100 },
      ],
    },
  ])("$name", ({ values, dates, expected }) => {
    expect(annualReturns(values, dates)).toEqual(expected);
  });
});

describe("roundHalfUp2", () => {
  it.each([
    [12.345, 12.35],
    [1.005, 1.01],
    [-1.005, -1],
    [-2.5551, -2.56],
    [0, 0],
  ])("%d rounds to %d", (value, expected) => {
    expect(roundHalfUp2(value)).toBe(expected);
  });
});

describe("chartPoints", () => {
  it("pairs the benchmark by date and leaves dates it lacks empty", () => {
    const points = chartPoints({
      equity_curve: ["100.00", "101.5", "99"],
      equity_curve_dates: ["2024-01-04", "2024-01-05", "2024-01-09"],
      benchmark_equity_curve: ["100", "103", "104"],
      benchmark_equity_dates: ["2024-01-04", "2024-01-08", "2024-01-09"],
    });
    expect(points).toEqual([
      { index: 0, value: 100, date: "2024-01-04", benchmark: 100 },
      { index: 1, value: 101.5, date: "2024-01-05", benchmark: null },
      { index: 2, value: 99, date: "2024-01-09", benchmark: 104 },
    ]);
  });

  it("names points by index when the run has no dates, and has no benchmark without one", () => {
    expect(chartPoints({ equity_curve: ["1", "2"], equity_curve_dates: [] })).toEqual([
      { index: 0, value: 1, date: "0", benchmark: null },
      { index: 1, value: 2, date: "1", benchmark: null },
    ]);
  });
});
