// The user's defaults for new backtests, the interface language, the export
// folder, the crash-report consent, the version with a manual update check,
// and the legal links. Nothing is stored until the save button; the language
// is stored only when both writes of a save succeed.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandApi } from "../api/commandApi";
import { appVersion, checkForUpdate, openExternalUrl, openFolderDialog, type UpdateInfo } from "../api/platform";
import { Spinner } from "../components/Spinner";
import { ToastContainer } from "../components/ToastContainer";
import { UpdateDialog } from "../components/UpdateDialog";
import { useToasts } from "../hooks/useToasts";
import type { MessageId } from "../i18n";
import { isLanguage, storeLanguage, systemLanguage, type Language } from "../i18n/language";
import { ConsentSwitch } from "./settings/ConsentSwitch";
import { LEGAL_LINKS } from "./settings/legalLinks";
import {
  SETTINGS_DEFAULTS,
  SIZING_TYPES,
  formFromSettings,
  hasErrors,
  settingsToSave,
  validateSettings,
  type SettingsErrors,
  type SettingsForm,
  type SizingType,
  type ValidatedField,
} from "./settings/settingsForm";

const SIZING_LABELS = {
  AllIn: "backtest.sizingAllIn",
  FixedShares: "backtest.sizingFixedShares",
  FixedAmount: "backtest.sizingFixedAmount",
} as const satisfies Record<SizingType, string>;

export function SettingsPage() {
  const { t, i18n } = useTranslation();
  const { toasts, addToast, dismissToast } = useToasts();
  const [loading, setLoading] = useState(true);
  const [form, setForm] = useState<SettingsForm>(SETTINGS_DEFAULTS);
  const [errors, setErrors] = useState<SettingsErrors>({});
  const [consent, setConsent] = useState(true);
  const [version, setVersion] = useState("");
  // The selection is the page's current language, whichever control set it.
  const language: Language = isLanguage(i18n.language) ? i18n.language : "en";
  const [saving, setSaving] = useState(false);
  const [checking, setChecking] = useState(false);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    // The three loads go out together and are applied as they answer.
    commandApi.getSentryConsent().then(
      (enabled) => mounted.current && setConsent(enabled),
      () => {},
    );
    appVersion().then(
      (v) => mounted.current && setVersion(v),
      () => {},
    );
    commandApi.getSettings().then(
      (settings) => {
        if (!mounted.current) return;
        setForm((current) => formFromSettings(settings, current));
        setLoading(false);
      },
      () => {
        if (!mounted.current) return;
        addToast(t("settings.loadFailed"), "error");
        setLoading(false);
      },
    );
    return () => {
      mounted.current = false;
    };
    // Once per visit of the page.
  }, []);

  const set = (field: keyof SettingsForm) => (value: string) => setForm((f) => ({ ...f, [field]: value }));

  async function changeLanguage(next: Language) {
    await i18n.changeLanguage(next);
  }

  async function save() {
    const found = validateSettings(form);
    setErrors(found);
    if (hasErrors(found)) {
      addToast(t("settings.validationError"), "error");
      return;
    }
    setSaving(true);
    const [settingsSaved, consentSaved] = await Promise.allSettled([
      commandApi.saveSettings(settingsToSave(form)),
      commandApi.setSentryConsent(consent),
    ]);
    if (!mounted.current) return;
    if (settingsSaved.status === "fulfilled" && consentSaved.status === "fulfilled") {
      storeLanguage(language);
      addToast(t("settings.saveSuccess"), "success");
    } else {
      addToast(t("settings.saveFailed"), "error");
    }
    setSaving(false);
  }

  async function reset() {
    setForm(SETTINGS_DEFAULTS);
    setConsent(true);
    await changeLanguage(systemLanguage());
    addToast(i18n.t("settings.resetSuccess"), "info");
  }

  async function browse() {
    try {
      const folder = await openFolderDialog();
      if (mounted.current && typeof folder === "string") set("exportDirectory")(folder);
    } catch {
      if (mounted.current) addToast(t("settings.exportDirectoryBrowseFailed"), "error");
    }
  }

  async function checkNow() {
    setChecking(true);
    try {
      const found = await checkForUpdate();
      if (!mounted.current) return;
      if (found) setUpdate(found);
      else addToast(t("update.upToDate"), "success");
    } catch {
      if (mounted.current) addToast(t("update.checkFailed"), "error");
    }
    if (mounted.current) setChecking(false);
  }

  const numberField = (
    field: ValidatedField | "fixedShares" | "fixedAmount",
    labelKey: MessageId,
    min: number,
    step?: string,
  ) => {
    const error = field in errors ? errors[field as ValidatedField] : undefined;
    const id = `settings-${field}`;
    return (
      <div className="form-group">
        <label htmlFor={id}>{t(labelKey)}</label>
        <input
          id={id}
          type="number"
          min={min}
          step={step}
          className={error ? "input-error" : undefined}
          value={form[field]}
          onChange={(e) => set(field)(e.target.value)}
        />
        {error && <div className="field-error">{t(error)}</div>}
      </div>
    );
  };

  return (
    <div className="settings-page" data-page="SettingsPage">
      <h1 className="page-title">{t("settings.title")}</h1>
      {loading ? (
        <div className="card settings-loading">
          <Spinner size={32} />
        </div>
      ) : (
        <>
          <section className="card">
            <h2 className="card-title">{t("settings.tradingCostTitle")}</h2>
            <div className="form-row-3">
              {numberField("commissionRate", "settings.commissionRate", 0, "0.0001")}
              {numberField("commissionMinimum", "settings.commissionMin", 0)}
              {numberField("slippageRate", "settings.slippageRate", 0, "0.0001")}
            </div>
          </section>

          <section className="card">
            <h2 className="card-title">{t("settings.positionSizingTitle")}</h2>
            <div className="form-row">
              <div className="form-group">
                <label htmlFor="settings-sizingType">{t("settings.sizingTypeLabel")}</label>
                <select
                  id="settings-sizingType"
                  value={form.sizingType}
                  onChange={(e) => set("sizingType")(e.target.value)}
                >
                  {SIZING_TYPES.map((type) => (
                    <option key={type} value={type}>
                      {t(SIZING_LABELS[type])}
                    </option>
                  ))}
                </select>
              </div>
              {form.sizingType === "FixedShares" && numberField("fixedShares", "settings.fixedSharesLabel", 1)}
              {form.sizingType === "FixedAmount" && numberField("fixedAmount", "settings.fixedAmountLabel", 0)}
            </div>
          </section>

          <section className="card">
            <h2 className="card-title">{t("settings.initialCashTitle")}</h2>
            {numberField("initialCash", "settings.initialCashLabel", 0)}
          </section>

          <section className="card">
            <h2 className="card-title">{t("settings.languageTitle")}</h2>
            <div className="form-group">
              <label htmlFor="settings-language">{t("settings.languageLabel")}</label>
              <select
                id="settings-language"
                value={language}
                onChange={(e) => isLanguage(e.target.value) && void changeLanguage(e.target.value)}
              >
                <option value="ja">{t("settings.languageJa")}</option>
                <option value="en">{t("settings.languageEn")}</option>
              </select>
            </div>
          </section>

          <section className="card">
            <h2 className="card-title">{t("settings.exportTitle")}</h2>
            <div className="form-group">
              <label htmlFor="settings-exportDirectory">{t("settings.exportDirectoryLabel")}</label>
              <div className="settings-folder-row">
                <input
                  id="settings-exportDirectory"
                  type="text"
                  placeholder={t("settings.exportDirectoryPlaceholder")}
                  value={form.exportDirectory}
                  onChange={(e) => set("exportDirectory")(e.target.value)}
                />
                <button type="button" className="btn btn-secondary settings-browse" onClick={browse}>
                  {t("settings.exportDirectoryBrowse")}
                </button>
              </div>
            </div>
          </section>

          <section className="card">
            <h2 className="card-title">{t("sentry.settings_title")}</h2>
            <ConsentSwitch id="settings-consent" label={t("sentry.label")} checked={consent} onChange={setConsent} />
            <p className="form-hint">{t("sentry.settings_hint")}</p>
            <p className="form-hint">{t("sentry.restart_note")}</p>
          </section>

          <section className="card">
            <h2 className="card-title">{t("update.about")}</h2>
            <p className="settings-version">
              <span className="form-label">{t("update.currentVersion")}</span>{" "}
              <span className="app-version mono">{version}</span>
            </p>
            <button
              type="button"
              className="btn btn-secondary settings-check-update"
              disabled={checking}
              onClick={checkNow}
            >
              {checking ? t("common.loading") : t("update.checkNow")}
            </button>
          </section>

          <section className="card">
            <h2 className="card-title">{t("legal.title")}</h2>
            <div className="settings-legal-links">
              {LEGAL_LINKS.map((link) => (
                <button
                  key={link.labelKey}
                  type="button"
                  className="btn-link"
                  onClick={() => void openExternalUrl(link.url).catch(() => {})}
                >
                  {t(link.labelKey)}
                </button>
              ))}
            </div>
          </section>

          <div className="button-row settings-actions">
            <button type="button" className="btn btn-primary settings-save" disabled={saving} onClick={save}>
              {saving ? (
                <>
                  <Spinner size={16} /> {t("common.saving")}
                </>
              ) : (
                t("settings.saveSettings")
              )}
            </button>
            <button type="button" className="btn btn-secondary settings-reset" disabled={saving} onClick={reset}>
              {t("settings.resetToDefault")}
            </button>
          </div>
        </>
      )}
      {update && <UpdateDialog update={update} onClose={() => setUpdate(null)} />}
      <ToastContainer toasts={toasts} onDismiss={dismissToast} />
    </div>
  );
}
