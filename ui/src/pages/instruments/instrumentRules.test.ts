import { describe, expect, it } from "vitest";
import { SECTORS, sectorCaption } from "./sectors";
import { optionValueOfListed } from "./instrumentTypes";
import { buildAddRequest, checkCorporateAction, type CorporateActionForm } from "./corporateActions";

describe("sector captions", () => {
  it("lists the 33 sectors in code order, each code once", () => {
    const codes = SECTORS.map((s) => s.code);
    expect(codes).toHaveLength(33);
    expect([...codes].sort()).toEqual(codes);
    expect(new Set(codes).size).toBe(33);
  });

  it.each([
    ["ja", "0050", "水産・農林業"],
    ["en", "0050", "Fishery, Agriculture & Forestry"],
    ["ja", "7100", "証券、商品先物取引業"],
    ["en", "7100", "Securities & Commodity Futures"],
    ["en", "9050", "Services"],
    ["fr", "3650", "Electric Appliances"],
  ])("in %s, %s reads %s", (language, code, caption) => {
    expect(sectorCaption(SECTORS.find((s) => s.code === code)!, language)).toBe(caption);
  });
});

describe("the listed type's option", () => {
  it.each([
    ["Stock", "stock"],
    ["Etf", "etf"],
    ["Reit", "reit"],
    ["OtherUncategorized", "other"],
    ["Bond", "stock"],
  ])("%s starts on %s", (listed, option) => {
    expect(optionValueOfListed(listed)).toBe(option);
  });
});

describe("the corporate-action checks", () => {
  const form = (over: Partial<CorporateActionForm>): CorporateActionForm => ({
    actionType: "split", date: "2024-03-01", ratio: "2", cashAmount: "", ...over,
  });

  it.each([
    ["a split with ratio 2", form({}), null],
    ["a reverse split with ratio 0.5", form({ actionType: "reverse_split", ratio: "0.5" }), null],
    ["a dividend of 50", form({ actionType: "dividend", cashAmount: "50" }), null],
    ["no date", form({ date: "" }), "corporateAction.validationError"],
    ["no date and no ratio: the date first", form({ date: "", ratio: "" }), "corporateAction.validationError"],
    ["a split without ratio", form({ ratio: "" }), "corporateAction.invalidRatio"],
    ["a split with blank ratio", form({ ratio: "  " }), "corporateAction.invalidRatio"],
    ["a negative ratio", form({ ratio: "-2" }), "corporateAction.invalidRatio"],
    ["a zero ratio", form({ actionType: "reverse_split", ratio: "0" }), "corporateAction.invalidRatio"],
    ["a ratio that is no number", form({ ratio: "2:1" }), "corporateAction.invalidRatio"],
    ["an endless ratio", form({ ratio: "Infinity" }), "corporateAction.invalidRatio"],
    ["a dividend of 0", form({ actionType: "dividend", cashAmount: "0" }), "corporateAction.invalidCashAmount"],
    ["a dividend that is no number", form({ actionType: "dividend", cashAmount: "abc" }), "corporateAction.invalidCashAmount"],
    ["a dividend judged by its amount, not the ratio", form({ actionType: "dividend", ratio: "2", cashAmount: "" }), "corporateAction.invalidCashAmount"],
    ["a split judged by its ratio, not the amount", form({ ratio: "3", cashAmount: "-1" }), null],
  ])("%s", (_name, input, expected) => {
    expect(checkCorporateAction(input)).toBe(expected);
  });

  it.each([
    ["a split sends the ratio as typed", form({ ratio: "1.50", cashAmount: "9" }), { ratio: "1.50", cash_amount: null }],
    ["a dividend sends the amount as typed", form({ actionType: "dividend", ratio: "2", cashAmount: "12.5" }), { ratio: null, cash_amount: "12.5" }],
  ])("%s", (_name, input, amounts) => {
    expect(buildAddRequest(7, input)).toEqual({
      instrument_id: 7, action_type: input.actionType, effective_date: "2024-03-01", ...amounts,
    });
  });
});
