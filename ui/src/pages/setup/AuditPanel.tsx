import { memo } from "react";
import { useMessages } from "./useMessages";
import { Spinner } from "../../components/Spinner";
import type { AuditResult } from "./types";
import { SEVERITY_CLASS, categoryMessageId, groupFindings } from "./auditGroups";

interface AuditPanelProps {
  loading: boolean;
  result: AuditResult | null;
}

export const AuditPanel = memo(function AuditPanel({ loading, result }: AuditPanelProps) {
  const t = useMessages();
  if (loading) {
    return (
      <div className="audit-panel audit-panel-loading">
        <h3>{t("audit.title")}</h3>
        <Spinner size={20} />
      </div>
    );
  }
  if (!result) return null;
  return (
    <div className={result.can_execute ? "audit-panel" : "audit-panel audit-panel-error"} data-testid="audit-panel">
      <h3>{t("audit.title")}</h3>
      {result.findings.length === 0 ? (
        <p className="audit-passed text-success">{"✓ " + t("audit.allPassed")}</p>
      ) : (
        groupFindings(result.findings).map((group) => {
          const heading = categoryMessageId(group.category);
          return (
            <div className="audit-group" key={group.category} data-category={group.category}>
              <h4>{heading ? t(heading) : group.category}</h4>
              <ul>
                {group.findings.map((finding, i) => (
                  <li key={i} className={SEVERITY_CLASS[finding.severity] ?? ""} data-severity={finding.severity}>
                    {t(finding.message_key, finding.params)}
                  </li>
                ))}
              </ul>
            </div>
          );
        })
      )}
    </div>
  );
});
