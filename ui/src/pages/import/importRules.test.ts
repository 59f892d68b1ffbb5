import { describe, expect, it } from "vitest";
import {
  MAX_IMPORT_FILE_BYTES,
  columnCaption,
  defaultMapping,
  delimiterDiffers,
  hasEnoughColumns,
  isCsvFileName,
  isFileTooLarge,
  optionalText,
} from "./importRules";
import type { ColumnMapping, CsvPreview } from "./importTypes";

function preview(totalColumns: number, suggested: ColumnMapping | null = null): CsvPreview {
  return { headers: [], rows: [], total_columns: totalColumns, suggested_mapping: suggested };
}

const suggestion: ColumnMapping = {
  date_col: 2, open_col: 3, high_col: 4, low_col: 5, close_col: 6, volume_col: 1,
  date_format: "SlashMdy", delimiter: "Tab", has_header: false,
};

describe("the default mapping", () => {
  it.each([
    ["six columns map one to one", 6, [0, 1, 2, 3, 4, 5]],
    ["more columns still take the first six", 9, [0, 1, 2, 3, 4, 5]],
    ["four columns lower close and volume to the last", 4, [0, 1, 2, 3, 3, 3]],
    ["one column puts every field on it", 1, [0, 0, 0, 0, 0, 0]],
    ["no column never goes below zero", 0, [0, 0, 0, 0, 0, 0]],
  ])("%s", (_name, total, columns) => {
    const m = defaultMapping(preview(total));
    expect([m.date_col, m.open_col, m.high_col, m.low_col, m.close_col, m.volume_col]).toEqual(columns);
    expect([m.date_format, m.delimiter, m.has_header]).toEqual(["SlashYmd", "Comma", true]);
  });

  it("takes the suggestion whole, even a date format that is not offered", () => {
    expect(defaultMapping(preview(7, suggestion))).toEqual(suggestion);
  });
});

describe("columns and delimiter", () => {
  it.each([
    [5, false],
    [6, true],
    [7, true],
  ])("%i columns are enough: %s", (total, enough) => {
    expect(hasEnoughColumns(preview(total))).toBe(enough);
  });

  it.each([
    ["comma without a suggestion", null, "Comma", false],
    ["tab without a suggestion", null, "Tab", true],
    ["tab against a tab suggestion", suggestion, "Tab", false],
    ["comma against a tab suggestion", suggestion, "Comma", true],
  ] as const)("%s differs: %s", (_name, suggested, chosen, differs) => {
    expect(delimiterDiffers(preview(7, suggested), chosen)).toBe(differs);
  });

  it.each([
    [0, "日付", "0: 日付"],
    [3, "", "3"],
    [4, undefined, "4"],
  ])("column %i with header %s is captioned %s", (index, header, caption) => {
    expect(columnCaption(index, header)).toBe(caption);
  });
});

describe("which files the page takes", () => {
  it.each([
    ["prices.csv", true],
    ["PRICES.CSV", false],
    ["prices.Csv", false],
    ["prices.csv.txt", false],
    ["prices.tsv", false],
    [".csv", true],
    ["prices", false],
  ])("a dropped %s is taken: %s", (name, taken) => {
    expect(isCsvFileName(name)).toBe(taken);
  });

  it.each([
    [0, false],
    [MAX_IMPORT_FILE_BYTES, false],
    [MAX_IMPORT_FILE_BYTES + 1, true],
  ])("%i bytes are too large: %s", (size, tooLarge) => {
    expect(MAX_IMPORT_FILE_BYTES).toBe(104_857_600);
    expect(isFileTooLarge(size)).toBe(tooLarge);
  });

  it.each([
    ["  7203 ", "7203"],
    ["   ", null],
    ["", null],
    ["東京 市場", "東京 市場"],
  ])("the text %j is sent as %j", (value, sent) => {
    expect(optionalText(value)).toBe(sent);
  });
});
