import { describe, expect, it } from "vitest";
import { percentFromDecimalText } from "./rates";

describe("percentFromDecimalText", () => {
  it.each([
    ["0.001", "0.1"],
    ["0.0005", "0.05"],
    // 0.07 × 100 in double precision would read 7.000000000000001.
    ["0.07", "7"],
    ["0.1", "10"],
    ["0.10", "10"],
    ["0", "0"],
    ["0.000", "0"],
    ["1", "100"],
    ["0.123456789", "12.3456789"],
    ["-0.005", "-0.5"],
    [".5", "50"],
    ["1e-3", "0.1"],
    ["abc", "abc"],
  ])("%s shows %s", (text, shown) => {
    expect(percentFromDecimalText(text)).toBe(shown);
  });
});
