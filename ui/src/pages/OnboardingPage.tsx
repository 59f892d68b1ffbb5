// The first-run page, outside the shell: the terms (both ticks needed), the
// supported sources, then the crash-report consent. Start stores the
// consent, then completes the onboarding, and only then leaves for the
// dashboard; the page cannot be left any other way.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { commandApi } from "../api/commandApi";
import { openExternalUrl } from "../api/platform";
import { Spinner } from "../components/Spinner";
import { PRIVACY_LINK, TERMS_LINK } from "./settings/legalLinks";
import { ConsentSwitch } from "./settings/ConsentSwitch";

const STEP_TITLES = ["onboarding.stepTitle1", "onboarding.stepTitle2", "onboarding.stepTitle3"] as const;

export function OnboardingPage() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const [step, setStep] = useState(0);
  const [agreed, setAgreed] = useState(false);
  const [dataResponsibility, setDataResponsibility] = useState(false);
  const [consent, setConsent] = useState(true);
  const [busy, setBusy] = useState(false);

  const japanese = i18n.language === "ja";
  const open = (url: string) => void openExternalUrl(url).catch(() => {});

  async function start() {
    setBusy(true);
    try {
      await commandApi.setSentryConsent(consent);
      await commandApi.completeOnboarding();
      navigate("/dashboard");
    } catch {
      // Stays on this step; start can be pressed again.
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="onboarding-page" data-page="OnboardingPage">
      {/* Swaps the language of this run only; only the settings page stores one. */}
      <button
        type="button"
        className="onboarding-lang-toggle"
        aria-label={t("common.switchLanguage")}
        onClick={() => void i18n.changeLanguage(japanese ? "en" : "ja")}
      >
        {japanese ? "EN" : "JA"}
      </button>
      <div className="onboarding-card card">
        <h1 className="onboarding-title">{t("app.name")}</h1>
        <p className="onboarding-subtitle">{t("app.subtitle")}</p>
        <ol className="onboarding-stepper" aria-label={t(STEP_TITLES[step])}>
          {STEP_TITLES.map((id, i) => (
            <li key={id} className={`step-dot${i === step ? " active" : ""}${i < step ? " completed" : ""}`} />
          ))}
        </ol>
        <h2 className="card-title">{t(STEP_TITLES[step])}</h2>

        {step === 0 && (
          <>
            <div className="onboarding-tos">{t("onboarding.tosText")}</div>
            <p className="onboarding-links">
              <button type="button" className="btn-link" onClick={() => open(TERMS_LINK.url)}>
                {t(TERMS_LINK.labelKey)}
              </button>
              {" / "}
              <button type="button" className="btn-link" onClick={() => open(PRIVACY_LINK.url)}>
                {t(PRIVACY_LINK.labelKey)}
              </button>
            </p>
            <label className="checkbox-label onboarding-check">
              <input
                type="checkbox"
                id="onboarding-agree"
                checked={agreed}
                onChange={(e) => setAgreed(e.target.checked)}
              />
              {t("onboarding.agreeCheck")}
            </label>
            <label className="checkbox-label onboarding-check">
              <input
                type="checkbox"
                id="onboarding-data-responsibility"
                checked={dataResponsibility}
                onChange={(e) => setDataResponsibility(e.target.checked)}
              />
              {t("onboarding.dataResponsibilityCheck")}
            </label>
            <div className="button-row onboarding-actions">
              <button
                type="button"
                className="btn btn-primary onboarding-next"
                disabled={!(agreed && dataResponsibility)}
                onClick={() => setStep(1)}
              >
                {t("onboarding.next")}
              </button>
            </div>
          </>
        )}

        {step === 1 && (
          <>
            <ul className="onboarding-sources">
              <li>SBI HYPER SBI 2</li>
              <li>{t("onboarding.rakuten")}</li>
              <li>{t("onboarding.yahoo")}</li>
              <li>{t("import.formatInvesting")}</li>
              <li>Yahoo Finance (US)</li>
              <li>{t("onboarding.customCsv")}</li>
            </ul>
            <p className="form-hint">{t("onboarding.csvOnly")}</p>
            <div className="button-row onboarding-actions">
              <button type="button" className="btn btn-secondary onboarding-back" onClick={() => setStep(0)}>
                {t("onboarding.back")}
              </button>
              <button type="button" className="btn btn-primary onboarding-next" onClick={() => setStep(2)}>
                {t("onboarding.next")}
              </button>
            </div>
          </>
        )}

        {step === 2 && (
          <>
            <p>{t("onboarding.storageLocalOnly")}</p>
            <ConsentSwitch id="onboarding-consent" label={t("sentry.label")} checked={consent} onChange={setConsent} />
            <p className="form-hint">{t("sentry.onboarding_hint")}</p>
            <div className="button-row onboarding-actions">
              <button
                type="button"
                className="btn btn-secondary onboarding-back"
                disabled={busy}
                onClick={() => setStep(1)}
              >
                {t("onboarding.back")}
              </button>
              <button type="button" className="btn btn-primary onboarding-start" disabled={busy} onClick={start}>
                {busy ? (
                  <>
                    <Spinner size={16} /> {t("common.loading")}
                  </>
                ) : (
                  t("onboarding.startButton")
                )}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
