import { describe, expect, it } from "vitest";
import { categoryMessageId, groupFindings } from "./auditGroups";
import type { AuditFinding } from "./types";

const finding = (category: string, message_key: string): AuditFinding => ({ category, message_key, severity: "Warning", params: {} });

describe("groupFindings", () => {
  it("groups by category in the order of first appearance", () => {
    const groups = groupFindings([
      finding("cost", "audit.highCommission"),
      finding("data", "audit.lowDataCount"),
      finding("cost", "audit.highSlippage"),
      finding("custom", "audit.other"),
    ]);
    expect(groups.map((g) => [g.category, g.findings.map((f) => f.message_key)])).toEqual([
      ["cost", ["audit.highCommission", "audit.highSlippage"]],
      ["data", ["audit.lowDataCount"]],
      ["custom", ["audit.other"]],
    ]);
  });

  it("names the four known categories and shows others as sent", () => {
    expect(["data", "cost", "sizing", "period", "other"].map(categoryMessageId)).toEqual([
      "audit.categoryData",
      "audit.categoryCost",
      "audit.categorySizing",
      "audit.categoryPeriod",
      null,
    ]);
  });
});
