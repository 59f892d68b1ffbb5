// One stored run: its settings, a comparison with an earlier run, the
// metrics, the charts and the trades, with copy, export, clone and re-run.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams } from "react-router";
import { commandApi } from "../api/commandApi";
import { ToastContainer } from "../components/ToastContainer";
import { useToasts } from "../hooks/useToasts";
import { t, tDynamic } from "../i18n";
import { chartPoints } from "./result/chartData";
import { ComparisonHeader } from "./result/ComparisonHeader";
import { buildEquityCsv, buildTradesCsv, equityCsvFileName, tradesCsvFileName } from "./result/csv";
import { MetricsGrid } from "./result/MetricsGrid";
import { requestFromBacktest } from "./result/request";
import { ResultCharts } from "./result/ResultCharts";
import { buildResultsText } from "./result/resultsText";
import { SettingsCard } from "./result/SettingsCard";
import { TradesTable } from "./result/TradesTable";
import type { BacktestDetail } from "./result/types";

// A page error is a message of ours (shown in the current language) or a
// failure's text as it came.
type PageError = { id: string; params?: Record<string, unknown> } | { text: string };

function errorText(error: PageError): string {
  return "text" in error ? error.text : tDynamic(error.id, error.params);
}

const failureText = (failure: unknown) => (typeof failure === "string" ? failure : String(failure));

export function BacktestResultPage() {
  useTranslation();
  const { id: idParam } = useParams();
  const navigate = useNavigate();
  const [detail, setDetail] = useState<BacktestDetail | null>(null);
  const [error, setError] = useState<PageError | null>(null);
  const [reRunning, setReRunning] = useState(false);
  const { toasts, addToast, dismissToast } = useToasts();

  useEffect(() => {
    if (idParam === undefined || !/^-?\d+$/.test(idParam)) {
      setError({ id: "backtest.invalidId" });
      return;
    }
    let current = true;
    setError(null);
    commandApi.getBacktestDetail<BacktestDetail>(Number(idParam)).then(
      (loaded) => {
        if (current) setDetail(loaded);
      },
      (failure) => {
        if (current) setError({ text: failureText(failure) });
      },
    );
    return () => {
      current = false;
    };
  }, [idParam]);

  if (error) {
    return (
      <div className="result-page">
        <h1 className="page-title">{t("backtest.resultTitle")}</h1>
        <div className="alert alert-error">{errorText(error)}</div>
      </div>
    );
  }
  if (!detail) {
    return (
      <div className="result-page">
        <h1 className="page-title">{t("backtest.resultTitle")}</h1>
        <p>{t("common.loading")}</p>
      </div>
    );
  }

  const saveExport = (filename: string, content: string) => {
    commandApi.saveExportFile(filename, content).then(
      (path) => addToast(t("settings.exportSavedTo", { path }), "success"),
      () => addToast(t("settings.exportFailed"), "error"),
    );
  };
  const exportTrades = () => saveExport(tradesCsvFileName(detail.backtest.id), buildTradesCsv(detail.trades, tDynamic));
  const exportEquity = () => saveExport(equityCsvFileName(new Date()), buildEquityCsv(chartPoints(detail), tDynamic));

  const copyResults = () => {
    // A refused clipboard is ignored, and neither outcome is announced.
    try {
      void navigator.clipboard?.writeText(buildResultsText(detail, tDynamic)).catch(() => undefined);
    } catch {
      // no clipboard at all
    }
  };

  const reRun = () => {
    setReRunning(true);
    commandApi
      .runBacktest<BacktestDetail>(requestFromBacktest(detail.backtest))
      .then(
        (ran) => navigate(`/backtest/${ran.backtest.id}`),
        (failure) => setError({ id: "backtest.reRunFailed", params: { error: failureText(failure) } }),
      )
      .finally(() => setReRunning(false));
  };

  return (
    <div className="result-page">
      <ToastContainer toasts={toasts} onDismiss={dismissToast} />
      <h1 className="page-title">{detail.backtest.name}</h1>
      <SettingsCard detail={detail} />
      <ComparisonHeader detail={detail} />
      <MetricsGrid detail={detail} />
      <ResultCharts detail={detail} onExport={exportEquity} />
      <TradesTable key={detail.backtest.id} trades={detail.trades} />
      <p className="result-disclaimer">{t("backtest.disclaimer")}</p>
      <div className="result-actions">
        <button type="button" className="btn btn-secondary" onClick={() => navigate("/history")}>
          {t("backtest.backToHistory")}
        </button>
        <button type="button" className="btn btn-primary" onClick={copyResults}>
          {t("backtest.copyResults")}
        </button>
        <button
          type="button"
          className="btn btn-secondary"
          onClick={() => navigate("/backtest/new", { state: { cloneFrom: detail.backtest } })}
        >
          {t("backtest.cloneAndEdit")}
        </button>
        <button type="button" className="btn btn-secondary" onClick={exportTrades}>
          {t("backtest.exportCsv")}
        </button>
        <span className="rerun-action">
          <button type="button" className="btn btn-primary" disabled={reRunning} onClick={reRun}>
            {reRunning ? t("backtest.reRunning") : t("backtest.reRun")}
          </button>
          <span className="field-hint">{t("backtest.reRunHint")}</span>
        </span>
      </div>
    </div>
  );
}
