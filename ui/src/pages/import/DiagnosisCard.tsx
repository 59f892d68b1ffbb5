import { useTranslation } from "react-i18next";
import type { ImportResult } from "./importTypes";

export function DiagnosisCard({ result }: { result: ImportResult }) {
  const { t } = useTranslation();
  const hasGaps = result.gap_count > 0;
  const hasOhlcWarnings = result.ohlc_warnings.length > 0;
  return (
    <div className="diagnosis-card">
      <h3>{t("import.diagnosisTitle")}</h3>
      <table className="data-table">
        <tbody>
          <tr>
            <th>{t("import.diagnosisFormat")}</th>
            <td>{result.detected_format}</td>
          </tr>
          <tr>
            <th>{t("import.diagnosisMarket")}</th>
            <td>{result.estimated_market ?? t("import.diagnosisMarketUnknown")}</td>
          </tr>
          <tr>
            <th>{t("import.diagnosisDateRange")}</th>
            <td>{result.date_range ? result.date_range.join(" - ") : "-"}</td>
          </tr>
          <tr>
            <th>{t("import.diagnosisRowCount")}</th>
            <td>{result.row_count}</td>
          </tr>
          <tr>
            <th>{t("import.diagnosisAdjustedPrices")}</th>
            <td>{t(result.has_adjusted_prices ? "import.diagnosisAdjustedYes" : "import.diagnosisAdjustedNo")}</td>
          </tr>
        </tbody>
      </table>
      {hasGaps && <DiagnosisList title={t("import.diagnosisGaps")} lines={result.gap_details} className="diagnosis-gaps" />}
      {hasOhlcWarnings && (
        <DiagnosisList title={t("import.diagnosisOhlcWarnings")} lines={result.ohlc_warnings} className="diagnosis-ohlc" />
      )}
      {!hasGaps && !hasOhlcWarnings && (
        <div className="alert alert-success">{"✓ " + t("import.diagnosisNoIssues")}</div>
      )}
    </div>
  );
}

function DiagnosisList({ title, lines, className }: { title: string; lines: string[]; className: string }) {
  return (
    <div className={`diagnosis-issues ${className}`}>
      <h4>{title}</h4>
      <ul>
        {lines.map((line, i) => (
          <li key={i}>{"! " + line}</li>
        ))}
      </ul>
    </div>
  );
}
