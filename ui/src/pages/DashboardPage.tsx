import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { commandApi } from "../api/commandApi";
import { latestBacktest, type BacktestRow } from "./dashboard/dashboardSummary";
import { storedUtcToLocal } from "./dataSources/storedTime";

interface DashboardSummary {
  instrumentCount: number;
  latestBacktest: BacktestRow | null;
}

async function loadDashboardSummary(): Promise<DashboardSummary> {
  const [instruments, backtests] = await Promise.all([
    commandApi.searchInstruments<unknown[]>(""),
    commandApi.listBacktests<BacktestRow[]>(),
  ]);
  return {
    instrumentCount: instruments.length,
    latestBacktest: latestBacktest(backtests),
  };
}

export function DashboardPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [summary, setSummary] = useState<DashboardSummary | null>(null);
  const [error, setError] = useState("");

  useEffect(() => {
    let shown = true;
    loadDashboardSummary().then(
      (loaded) => shown && setSummary(loaded),
      (failure: unknown) => shown && setError(String(failure)),
    );
    return () => {
      shown = false;
    };
  }, []);

  const latest = summary?.latestBacktest ?? null;
  return (
    <div className="dashboard-page">
      <h1 className="page-title">{t("dashboard.title")}</h1>
      {error && <div className="alert alert-error">{error}</div>}
      <div className="metrics-grid">
        <div className="card metric-card">
          <div className="metric-label">{t("dashboard.instrumentCount")}</div>
          <div className="metric-value" id="dashboard-instrument-count">
            {summary ? summary.instrumentCount : "-"}
          </div>
        </div>
        <div className="card metric-card">
          <div className="metric-label">{t("dashboard.latestBacktest")}</div>
          <div className="metric-value">{latest ? latest.name : t("dashboard.noBacktest")}</div>
          {latest && <div className="metric-sub">{storedUtcToLocal(latest.created_at)}</div>}
        </div>
        <div className="card metric-card">
          <div className="metric-label">{t("dashboard.statusLabel")}</div>
          <div className="metric-value">{latest ? latest.status : "-"}</div>
        </div>
      </div>
      {summary && summary.instrumentCount === 0 && (
        <div className="card onboarding-card">
          <h2 className="card-title">{t("dashboard.onboardingTitle")}</h2>
          <ol>
            <li>{t("dashboard.onboardingStep1")}</li>
            <li>{t("dashboard.onboardingStep2")}</li>
            <li>{t("dashboard.onboardingStep3")}</li>
          </ol>
          <button type="button" className="btn btn-primary" onClick={() => navigate("/import")}>
            {t("dashboard.goToImport")}
          </button>
        </div>
      )}
      <div className="button-row">
        <button type="button" className="btn btn-primary" onClick={() => navigate("/import")}>
          {t("dashboard.csvImport")}
        </button>
        <button type="button" className="btn btn-secondary" onClick={() => navigate("/backtest/new")}>
          {t("dashboard.newBacktest")}
        </button>
      </div>
    </div>
  );
}
