import type { AuditFinding } from "./types";

export interface FindingGroup {
  category: string;
  findings: AuditFinding[];
}

// Findings grouped by category, the groups in the order their first finding
// came, the findings in the order the audit made them.
export function groupFindings(findings: readonly AuditFinding[]): FindingGroup[] {
  const groups: FindingGroup[] = [];
  const byCategory = new Map<string, FindingGroup>();
  for (const finding of findings) {
    let group = byCategory.get(finding.category);
    if (!group) {
      group = { category: finding.category, findings: [] };
      byCategory.set(finding.category, group);
      groups.push(group);
    }
    group.findings.push(finding);
  }
  return groups;
}

const CATEGORY_IDS: Record<string, string> = {
  data: "audit.categoryData",
  cost: "audit.categoryCost",
  sizing: "audit.categorySizing",
  period: "audit.categoryPeriod",
};

// The message id of a category's heading, or null for a category shown as sent.
export function categoryMessageId(category: string): string | null {
  return CATEGORY_IDS[category] ?? null;
}

export const SEVERITY_CLASS: Record<string, string> = {
  Error: "text-pnl-negative",
  Warning: "text-warning-ochre",
  Info: "text-aside",
};
