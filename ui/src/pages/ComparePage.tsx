// Two completed runs side by side: their metrics with the differences and
// their equity curves as returns on one chart.

import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandApi } from "../api/commandApi";
import { CompareReturnsChart } from "../components/charts/CompareReturnsChart";
import { t } from "../i18n";
import { CompareTable } from "./compare/CompareTable";
import { mergeReturnSeries } from "./compare/returns";
import { runLabel } from "./result/ComparisonHeader";
import type { Backtest, BacktestDetail } from "./result/types";

type Side = "a" | "b";

const failureText = (failure: unknown) => (typeof failure === "string" ? failure : String(failure));

export function ComparePage() {
  useTranslation();
  const [candidates, setCandidates] = useState<Backtest[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [chosen, setChosen] = useState<Record<Side, number | null>>({ a: null, b: null });
  const [details, setDetails] = useState<Record<Side, BacktestDetail | null>>({ a: null, b: null });
  // The latest choice of each side: an answer for an earlier one is dropped.
  const latest = useRef<Record<Side, number | null>>({ a: null, b: null });

  useEffect(() => {
    let current = true;
    commandApi
      .listBacktests<Backtest[]>()
      .then(
        (rows) => {
          if (current) setCandidates(rows.filter((row) => row.status === "Completed"));
        },
        (failure) => {
          if (current) setError(failureText(failure));
        },
      )
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
      latest.current = { a: null, b: null };
    };
  }, []);

  const choose = (side: Side, id: number | null) => {
    latest.current[side] = id;
    setChosen((current) => ({ ...current, [side]: id }));
    setDetails((current) => ({ ...current, [side]: null }));
    if (id === null) return;
    commandApi.getBacktestDetail<BacktestDetail>(id).then(
      (detail) => {
        if (latest.current[side] === id) setDetails((current) => ({ ...current, [side]: detail }));
      },
      (failure) => {
        if (latest.current[side] !== id) return;
        setDetails((current) => ({ ...current, [side]: null }));
        setError(failureText(failure));
      },
    );
  };

  const points = useMemo(
    () => (details.a && details.b ? mergeReturnSeries(details.a, details.b) : []),
    [details.a, details.b],
  );

  const select = (side: Side, label: string) => {
    const other = chosen[side === "a" ? "b" : "a"];
    return (
      <label className="compare-select">
        <span>{label}</span>
        <select
          value={chosen[side] === null ? "" : String(chosen[side])}
          onChange={(e) => choose(side, e.target.value === "" ? null : Number(e.target.value))}
        >
          <option value="">{t("common.select")}</option>
          {candidates.map((row) => (
            <option key={row.id} value={String(row.id)} disabled={row.id === other}>
              {runLabel(row)}
            </option>
          ))}
        </select>
      </label>
    );
  };

  return (
    <div className="compare-page">
      <h1 className="page-title">{t("backtest.compareTitle")}</h1>
      {error && <div className="alert alert-error">{error}</div>}
      {loading ? (
        <p>{t("common.loading")}</p>
      ) : (
        <>
          <div className="card compare-selectors">
            {select("a", t("backtest.compareSelectA"))}
            {select("b", t("backtest.compareSelectB"))}
          </div>
          {details.a && details.b ? (
            <>
              <CompareTable a={details.a} b={details.b} />
              <div className="card chart-card">
                <h2 className="card-title">{t("backtest.compareChartTitle")}</h2>
                <CompareReturnsChart points={points} nameA={details.a.backtest.name} nameB={details.b.backtest.name} />
              </div>
            </>
          ) : (
            <p className="compare-prompt">{t("backtest.compareSelectPrompt")}</p>
          )}
        </>
      )}
    </div>
  );
}
