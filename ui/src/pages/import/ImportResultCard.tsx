import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { displayLocale, sourceTypeDisplayName } from "../../lib/format";
import { DiagnosisCard } from "./DiagnosisCard";
import type { ImportResult } from "./importTypes";

export function ImportResultCard({ result }: { result: ImportResult }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <div className="card import-result">
      <div className="alert alert-success">{t("import.importComplete", { count: result.row_count })}</div>
      <table className="data-table">
        <tbody>
          <tr>
            <th>{t("import.resultCode")}</th>
            <td className="mono">{result.instrument_code}</td>
          </tr>
          <tr>
            <th>{t("import.resultSourceType")}</th>
            <td>{sourceTypeDisplayName(result.source_type)}</td>
          </tr>
          <tr>
            <th>{t("import.resultRowCount")}</th>
            <td>{new Intl.NumberFormat(displayLocale()).format(result.row_count)}</td>
          </tr>
        </tbody>
      </table>
      {result.warnings.length > 0 && (
        <div className="alert alert-warning import-warnings">
          <div>{t("import.warningCount", { count: result.warnings.length })}</div>
          <ul>
            {result.warnings.map((warning, i) => (
              <li key={i}>{warning}</li>
            ))}
          </ul>
        </div>
      )}
      <DiagnosisCard result={result} />
      <button type="button" className="btn btn-primary" onClick={() => navigate("/backtest/new")}>
        {t("import.goToBacktest")}
      </button>
    </div>
  );
}
