import { describe, expect, it } from "vitest";
import { fractionToPercentText, percentToFractionText, shortestDecimalText } from "./decimalText";

describe("shortestDecimalText", () => {
  it.each([
    [0.03, "0.03"],
    [0.011000000000000001, "0.011000000000000001"],
    [1e-7, "0.0000001"],
    [1.5e-10, "0.00000000015"],
    [-2.5e-8, "-0.000000025"],
    [1e21, "1000000000000000000000"],
    [1.25e22, "12500000000000000000000"],
    [0, "0"],
  ])("%s → %s", (value, text) => {
    expect(shortestDecimalText(value)).toBe(text);
    expect(Number(shortestDecimalText(value))).toBe(value);
  });
});

describe("percentToFractionText (take-profit, stop-loss, offset on the way out)", () => {
  it.each([
    ["3 is the fraction 0.03", "3", "0.03"],
    ["1.1 keeps the quotient's shortest text", "1.1", "0.011000000000000001"],
    ["0.5 gives 0.005", "0.5", "0.005"],
    ["a tiny percentage is written without an exponent", "0.00005", "0.0000005"],
    ["blank is none", "", null],
    ["blanks only are none", "  ", null],
    ["text that is no number goes out as typed", "abc", "abc"],
  ])("%s", (_name, typed, sent) => {
    expect(percentToFractionText(typed)).toBe(sent);
  });
});

describe("fractionToPercentText (the clone's display of a stored fraction)", () => {
  it.each([
    ["0.07 shows 7, not 7.000000000000001", "0.07", "7"],
    ["0.03 shows 3", "0.03", "3"],
    ["0.005 shows 0.5", "0.005", "0.5"],
    ["0.011000000000000001 shows 1.1", "0.011000000000000001", "1.1"],
    ["0.1234 shows 12.34", "0.1234", "12.34"],
    ["0.29 shows 29, not 28.999999999999996", "0.29", "29"],
    ["stored scale is not shown", "0.050", "5"],
  ])("%s", (_name, stored, shown) => {
    expect(fractionToPercentText(stored)).toBe(shown);
  });

  it("a clone of a clone keeps its value: shown, sent and shown again", () => {
    let stored = "0.07";
    for (let i = 0; i < 5; i++) stored = percentToFractionText(fractionToPercentText(stored))!;
    expect(stored).toBe("0.07");
    expect(fractionToPercentText(stored)).toBe("7");
  });
});
