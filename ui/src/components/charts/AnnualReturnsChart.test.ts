import { describe, expect, it } from "vitest";
import { formatAnnualReturn, niceTicks } from "./AnnualReturnsChart";

describe("niceTicks", () => {
  it.each([
    { name: "both signs, zero included", min: -25, max: 120, ticks: [-50, 0, 50, 100, 150] },
    { name: "gains only start at zero", min: 3.5, max: 18.2, ticks: [0, 5, 10, 15, 20] },
    { name: "losses only end at zero", min: -7.3, max: -1, ticks: [-8, -6, -4, -2, 0] },
    { name: "all zero still spans", min: 0, max: 0, ticks: [0, 0.2, 0.4, 0.6, 0.8, 1] },
  ])("$name", ({ min, max, ticks }) => {
    expect(niceTicks(min, max)).toEqual(ticks);
  });
});

describe("formatAnnualReturn", () => {
  it.each([
    [10, "+10.00%"],
    [0, "+0.00%"],
    [-3.456, "-3.46%"],
  ])("%d reads %s", (value, text) => {
    expect(formatAnnualReturn(value)).toBe(text);
  });
});
