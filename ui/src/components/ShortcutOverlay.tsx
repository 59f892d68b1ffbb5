import { useTranslation } from "react-i18next";
import type { ShortcutEntry } from "../hooks/useShortcuts";

// The list of keyboard shortcuts; a click outside the dialog closes it.
export function ShortcutOverlay({ shortcuts, onClose }: { shortcuts: ShortcutEntry[]; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="shortcut-overlay" onClick={onClose}>
      <div
        className="shortcut-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="shortcut-title"
        onClick={(event) => event.stopPropagation()}
      >
        <h2 id="shortcut-title">{t("shortcuts.title")}</h2>
        <table className="shortcut-table">
          <tbody>
            {shortcuts.map((entry) => (
              <tr key={entry.keys}>
                <td>
                  <kbd className="kbd">{entry.keys}</kbd>
                </td>
                <td>{entry.description}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </div>
  );
}
