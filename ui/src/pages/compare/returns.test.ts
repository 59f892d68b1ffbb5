import { describe, expect, it } from "vitest";
import { mergeReturnSeries, returnSeries } from "./returns";

describe("returnSeries", () => {
  it.each([
    { name: "relative to the first value", curve: ["100", "110", "90"], returns: [0, 10, -10] },
    { name: "a first value of 0 is measured against 1", curve: ["0", "1", "2"], returns: [-100, 0, 100] },
    { name: "an unreadable first value is measured against 1", curve: ["x", "3"], returns: [NaN, 200] },
    { name: "an empty curve", curve: [], returns: [] },
  ])("$name", ({ curve, returns }) => {
    expect(returnSeries(curve)).toEqual(returns);
  });
});

describe("mergeReturnSeries", () => {
  it("takes the union of both runs' dates in order, each side empty where it has no point", () => {
    const a = { equity_curve: ["100", "110", "120"], equity_curve_dates: ["2024-01-02", "2024-01-04", "2024-01-05"] };
    const b = { equity_curve: ["200", "180"], equity_curve_dates: ["2024-01-03", "2024-01-04"] };
    expect(mergeReturnSeries(a, b)).toEqual([
      { index: 0, date: "2024-01-02", a: 0, b: null },
      { index: 1, date: "2024-01-03", a: null, b: 0 },
      { index: 2, date: "2024-01-04", a: 10, b: -10 },
      { index: 3, date: "2024-01-05", a: 20, b: null },
    ]);
  });

  it("leaves out values that have no date", () => {
    const a = { equity_curve: ["100", "150"], equity_curve_dates: ["2024-01-02"] };
    const b = { equity_curve: [], equity_curve_dates: [] };
    expect(mergeReturnSeries(a, b)).toEqual([{ index: 0, date: "2024-01-02", a: 0, b: null }]);
  });
});
