// The prompt that offers an available update, installs it and restarts the
// application. A click beside the card does nothing: only the two buttons
// close it, and a failed install leaves it open for another try.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { downloadAndInstallUpdate, restartApp, type UpdateInfo } from "../api/platform";

export function UpdateDialog({ update, onClose }: { update: UpdateInfo; onClose: () => void }) {
  const { t } = useTranslation();
  const [installing, setInstalling] = useState(false);
  const notes = typeof update.body === "string" ? update.body : "";

  async function install() {
    setInstalling(true);
    try {
      // The progress messages are not shown.
      await downloadAndInstallUpdate(() => {}, update.rid);
      await restartApp();
    } catch {
      // The buttons come back; the failure itself shows nothing.
      setInstalling(false);
    }
  }

  return (
    <div className="modal-overlay">
      <div className="modal-content card update-dialog" role="dialog" aria-modal="true" aria-labelledby="update-title">
        <h2 id="update-title" className="card-title">
          {t("update.available")}
        </h2>
        <p>{t("update.newVersion", { version: update.version })}</p>
        {notes !== "" && (
          <>
            <div className="form-label">{t("update.releaseNotes")}</div>
            <pre className="update-notes">{notes}</pre>
          </>
        )}
        <div className="button-row">
          <button type="button" className="btn btn-primary" disabled={installing} onClick={install}>
            {installing ? t("update.installing") : t("update.installAndRestart")}
          </button>
          <button type="button" className="btn btn-secondary" disabled={installing} onClick={onClose}>
            {t("update.skip")}
          </button>
        </div>
      </div>
    </div>
  );
}
