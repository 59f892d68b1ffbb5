import { useTranslation } from "react-i18next";
import { openExternalUrl } from "../../api/platform";
import { FORMAT_GUIDE } from "./formatGuide";

// Links leave the application through the system browser; the page itself
// never navigates away.
export function FormatGuide() {
  const { t } = useTranslation();
  return (
    <div className="card format-guide">
      <h2 className="card-title">{t("import.formatTitle")}</h2>
      <table className="data-table">
        <thead>
          <tr>
            <th>{t("import.formatBroker")}</th>
            <th>{t("import.formatTool")}</th>
            <th>{t("import.formatMethod")}</th>
          </tr>
        </thead>
        <tbody>
          {FORMAT_GUIDE.map((row) => (
            <tr key={row.brokerKey}>
              <td>{t(row.brokerKey)}</td>
              <td>
                {row.url ? (
                  <a
                    href={row.url}
                    onClick={(event) => {
                      event.preventDefault();
                      void openExternalUrl(row.url!).catch(() => undefined);
                    }}
                  >
                    {t(row.toolKey)}
                  </a>
                ) : (
                  t(row.toolKey)
                )}
              </td>
              <td>{t(row.methodKey)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="format-note">{t("import.formatNote")}</p>
      <p className="format-note">{t("import.formatAdjNote")}</p>
    </div>
  );
}
