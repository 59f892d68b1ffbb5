import { useTranslation } from "react-i18next";
import type { UpdateInfo } from "../api/platform";

// The prompt that offers an available update (installing it is not built yet).
export function UpdateDialog({ update, onClose }: { update: UpdateInfo; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="modal-overlay">
      <div className="modal-content card" role="dialog" aria-modal="true">
        <h2>{t("update.available")}</h2>
        <p>{t("update.newVersion", { version: update.version })}</p>
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          {t("update.skip")}
        </button>
      </div>
    </div>
  );
}
