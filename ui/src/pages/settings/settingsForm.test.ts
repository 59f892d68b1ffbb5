import { describe, expect, it } from "vitest";
import { formFromSettings, settingsToSave, validateSettings, type SettingsForm } from "./settingsForm";

const form: SettingsForm = {
  commissionRate: "0.001",
  commissionMinimum: "0",
  slippageRate: "0.001",
  sizingType: "AllIn",
  fixedShares: "100",
  fixedAmount: "1000000",
  initialCash: "10000000",
  exportDirectory: "",
};

describe("validateSettings", () => {
  it.each([
    ["the defaults", {}, {}],
    ["a commission rate at its limit", { commissionRate: "0.1" }, {}],
    ["a commission rate above it", { commissionRate: "0.1001" }, { commissionRate: "validation.commissionRateRange" }],
    ["a negative commission rate", { commissionRate: "-0.001" }, { commissionRate: "validation.commissionRateRange" }],
    ["an emptied commission rate reads as 0", { commissionRate: "" }, {}],
    ["a commission rate that is no number", { commissionRate: "abc" }, { commissionRate: "validation.commissionRateRange" }],
    ["a large minimum commission", { commissionMinimum: "5000" }, {}],
    ["a negative minimum commission", { commissionMinimum: "-1" }, { commissionMinimum: "validation.commissionMinRange" }],
    ["a slippage rate at its limit", { slippageRate: "0.05" }, {}],
    ["a slippage rate above it", { slippageRate: "0.051" }, { slippageRate: "validation.slippageRateRange" }],
    ["an initial cash of 0", { initialCash: "0" }, { initialCash: "validation.initialCashMin" }],
    ["an emptied initial cash reads as 0", { initialCash: "" }, { initialCash: "validation.initialCashMin" }],
    ["a tiny initial cash", { initialCash: "0.01" }, {}],
    [
      "every field failing at once",
      { commissionRate: "1", commissionMinimum: "x", slippageRate: "-1", initialCash: "-5" },
      {
        commissionRate: "validation.commissionRateRange",
        commissionMinimum: "validation.commissionMinRange",
        slippageRate: "validation.slippageRateRange",
        initialCash: "validation.initialCashMin",
      },
    ],
  ])("%s", (_shows, change, errors) => {
    expect(validateSettings({ ...form, ...change })).toEqual(errors);
  });

  it("leaves the fixed shares and amount to the command", () => {
    expect(validateSettings({ ...form, fixedShares: "1.5", fixedAmount: "abc" } as SettingsForm)).toEqual({});
  });
});

describe("settingsToSave", () => {
  it.each([
    ["all-in sends neither fixed value", { sizingType: "AllIn" }, { default_fixed_shares: null, default_fixed_amount: null }],
    [
      "fixed shares send only the shares, as a number",
      { sizingType: "FixedShares", fixedShares: "300" },
      { default_fixed_shares: 300, default_fixed_amount: null },
    ],
    [
      "a fractional share count goes as typed, for the command to refuse",
      { sizingType: "FixedShares", fixedShares: "1.5" },
      { default_fixed_shares: 1.5, default_fixed_amount: null },
    ],
    [
      "fixed amount sends only the amount, as text",
      { sizingType: "FixedAmount", fixedAmount: "250000.50" },
      { default_fixed_shares: null, default_fixed_amount: "250000.50" },
    ],
    ["a blank folder is null", { exportDirectory: "   " }, { export_directory: null }],
    ["a folder loses its surrounding blanks", { exportDirectory: "  /data/out \t" }, { export_directory: "/data/out" }],
    ["an emptied rate is sent as the empty text", { commissionRate: "" }, { default_commission_rate: "" }],
  ])("%s", (_shows, change, expected) => {
    expect(settingsToSave({ ...form, ...change } as SettingsForm)).toMatchObject(expected);
  });

  it("sends every key in the command's order with the texts as typed", () => {
    const sent = settingsToSave({ ...form, commissionRate: "0.0010", initialCash: "5e6" });
    expect(Object.keys(sent)).toEqual([
      "default_commission_rate",
      "default_commission_minimum",
      "default_slippage_rate",
      "default_sizing_type",
      "default_fixed_shares",
      "default_fixed_amount",
      "default_initial_cash",
      "export_directory",
    ]);
    expect(sent.default_commission_rate).toBe("0.0010");
    expect(sent.default_initial_cash).toBe("5e6");
  });
});

describe("formFromSettings", () => {
  it("fills the form and puts the defaults where a fixed value is null", () => {
    const filled = formFromSettings(
      {
        default_commission_rate: "0.002",
        default_commission_minimum: "100",
        default_slippage_rate: "0.0005",
        default_sizing_type: "FixedShares",
        default_fixed_shares: null,
        default_fixed_amount: null,
        default_initial_cash: "3000000",
        export_directory: null,
      },
      form,
    );
    expect(filled).toEqual({
      commissionRate: "0.002",
      commissionMinimum: "100",
      slippageRate: "0.0005",
      sizingType: "FixedShares",
      fixedShares: "100",
      fixedAmount: "1000000",
      initialCash: "3000000",
      exportDirectory: "",
    });
  });
});
