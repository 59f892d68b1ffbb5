import { beforeEach, describe, expect, it } from "vitest";
import { switchLanguage } from "../i18n";
import {
  compositionDisplayName,
  currencySign,
  displayLocale,
  formatCurrency,
  formatFixed,
  formatPercentShort,
  formatSignedPercent,
  orderTypeLabel,
  sizingLabel,
  sourceTypeDisplayName,
  statusDisplayName,
  strategyDisplayName,
} from "./format";
import { MARKETS, marketOf } from "./defaults";

describe("number helpers", () => {
  beforeEach(() => switchLanguage("en"));

  it.each([
    ["5%", 0.05, "5"],
    ["12.5%", 0.125, "12.5"],
    ["a text fraction", "0.05", "5"],
    ["a text with three places", "0.125", "12.5"],
    ["zero", 0, "0"],
    ["a negative", -0.1, "-10"],
    ["a rounding", 0.1234, "12.3"],
    ["a non-number", "abc", "abc"],
    ["an empty text", "", ""],
  ] as const)("formatPercentShort: %s", (_name, input, expected) => {
    expect(formatPercentShort(input)).toBe(expected);
  });

  it.each([
    ["a gain gets a plus", 0.1234, "+12.34%"],
    ["a loss", -0.05, "-5.00%"],
    ["zero has no sign", 0, "0.00%"],
    ["a text", "0.5", "+50.00%"],
    ["a non-number", "n/a", "n/a"],
  ] as const)("formatSignedPercent: %s", (_name, input, expected) => {
    expect(formatSignedPercent(input)).toBe(expected);
  });

  it.each([
    ["two places by default", 1.005, undefined, "1.00"],
    ["a text", "3.14159", 3, "3.142"],
    ["no places", 2.5, 0, "3"],
    ["a non-number", "x1", 2, "x1"],
  ] as const)("formatFixed: %s", (_name, input, decimals, expected) => {
    expect(formatFixed(input, decimals)).toBe(expected);
  });

  it.each([
    ["yen by default", 10000000, undefined, "¥10,000,000"],
    ["dollars", 1234.5, "$", "$1,234.5"],
    ["a decimal text keeps its digits", "1000000.125", "$", "$1,000,000.125"],
    ["a long decimal text is exact", "12345678901234567890.01", "¥", "¥12,345,678,901,234,567,890.01"],
    ["a negative text", "-2500", "¥", "¥-2,500"],
    ["a non-number unchanged", "abc", "$", "abc"],
  ] as const)("formatCurrency: %s", (_name, input, sign, expected) => {
    expect(formatCurrency(input, sign)).toBe(expected);
  });

  it("follows the language for the locale", () => {
    expect(displayLocale()).toBe("en-US");
    switchLanguage("ja");
    expect(displayLocale()).toBe("ja-JP");
    expect(formatCurrency("1234567")).toBe("¥1,234,567");
  });

  it.each([
    ["US", "$"],
    ["JP", "¥"],
    [null, "¥"],
    ["XX", "¥"],
  ] as const)("currencySign of %s is %s", (market, sign) => {
    expect(currencySign(market)).toBe(sign);
  });

  it("counts an absent or unknown market as JP", () => {
    expect(marketOf("US")).toBe(MARKETS.US);
    expect(marketOf(undefined)).toBe(MARKETS.JP);
    expect(marketOf("EU").lotSize).toBe(100);
  });
});

describe("names built from data", () => {
  beforeEach(() => switchLanguage("ja"));

  it.each([
    ["a variant name", "MovingAverageCross", "移動平均クロス"],
    ["an unknown strategy as sent", "Martingale", "Martingale"],
  ] as const)("strategyDisplayName: %s", (_name, input, expected) => {
    expect(strategyDisplayName(input)).toBe(expected);
  });

  it.each([
    [
      "the strategies of a composition",
      "Combined",
      '{"strategies":[{"type":"MovingAverageCross","short_period":5},{"type":"RsiReversal"}],"combining_mode":"Unanimous"}',
      "移動平均クロス + RSI逆張り",
    ],
    ["a single strategy without a list", "Breakout", '{"type":"Breakout","entry_period":20}', "ブレイクアウト"],
    ["params that do not parse", "Macd", "{not json", "MACD"],
    ["a list that is not a list", "BuyAndHold", '{"strategies":"x"}', "バイ&ホールド"],
    ["an unknown strategy in the list", "Combined", '{"strategies":[{"type":"Grid"}]}', "Grid"],
  ] as const)("compositionDisplayName: %s", (_name, type, params, expected) => {
    expect(compositionDisplayName(type, params)).toBe(expected);
  });

  it("names statuses and source types, raw when unknown", () => {
    expect(statusDisplayName("Cancelled")).toBe("中止");
    expect(statusDisplayName("Archived")).toBe("Archived");
    switchLanguage("en");
    // An import result's and a data source's type show the same name.
    expect(sourceTypeDisplayName("yahoo_finance_us")).toBe("Yahoo Finance (US)");
    expect(sourceTypeDisplayName("YahooFinanceUs")).toBe("Yahoo Finance (US)");
    expect(sourceTypeDisplayName("stooq")).toBe("stooq");
  });

  it.each([
    ["fixed shares", '{"type":"FixedShares","fixed_shares":200}', "JP", "Fixed 200 shares"],
    ["a fixed amount in dollars", '{"type":"FixedAmount","fixed_amount":"5000"}', "US", "Fixed $5,000"],
    ["a fixed amount in yen", '{"type":"FixedAmount","fixed_amount":"1000000"}', null, "Fixed ¥1,000,000"],
    ["all in", '{"type":"AllIn"}', "JP", "All in"],
    ["fixed shares without a count", '{"type":"FixedShares"}', "JP", "All in"],
    ["a text that does not parse", "FixedShares(100)", "JP", "All in"],
  ] as const)("sizingLabel: %s", (_name, text, market, expected) => {
    switchLanguage("en");
    expect(sizingLabel(text, market)).toBe(expected);
  });

  it.each([
    ["none for null", null, null],
    ["a market order", '{"type":"Market"}', null],
    ["a limit", '{"type":"Limit","offset_pct":"0.02"}', "Limit 2%"],
    ["a stop", '{"type":"Stop","offset_pct":0.125}', "Stop 12.5%"],
    ["a limit without an offset", '{"type":"Limit"}', null],
    ["a text that does not parse", "Limit", null],
  ] as const)("orderTypeLabel: %s", (_name, text, expected) => {
    switchLanguage("en");
    expect(orderTypeLabel(text)).toBe(expected);
  });
});
