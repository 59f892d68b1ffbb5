// This run against an earlier completed run of the same instrument: four
// headline metrics with their differences.

import { useEffect, useState } from "react";
import { commandApi } from "../../api/commandApi";
import { t, tDynamic } from "../../i18n";
import { compositionDisplayName, currencySign } from "../../lib/format";
import {
  COMPARISON_METRIC_KEYS,
  METRIC_DEFINITIONS,
  formatMetricValue,
  metricDiffClass,
  metricDifference,
} from "../../lib/metrics";
import type { Backtest, BacktestDetail } from "./types";

export function comparisonCandidates(rows: readonly Backtest[], current: Pick<Backtest, "id" | "instrument_id">): Backtest[] {
  return rows
    .filter((row) => row.status === "Completed" && row.instrument_id === current.instrument_id && row.id !== current.id)
    .sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
}

export function runLabel(row: Backtest): string {
  return `${row.name} (${compositionDisplayName(row.strategy_type, row.params_json)})`;
}

const TEXT_CLASS = { "diff-positive": "text-pnl-positive", "diff-negative": "text-pnl-negative", "diff-neutral": "" };

export function ComparisonHeader({ detail }: { detail: BacktestDetail }) {
  const { id, instrument_id } = detail.backtest;
  const [candidates, setCandidates] = useState<Backtest[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [other, setOther] = useState<BacktestDetail | null>(null);
  const [loading, setLoading] = useState(false);

  useEffect(() => {
    let current = true;
    setCandidates([]);
    setSelected(null);
    commandApi.listBacktests<Backtest[]>().then(
      (rows) => {
        if (!current) return;
        const found = comparisonCandidates(rows, { id, instrument_id });
        setCandidates(found);
        setSelected(found.length > 0 ? found[0].id : null);
      },
      () => {
        if (current) setCandidates([]);
      },
    );
    return () => {
      current = false;
    };
  }, [id, instrument_id]);

  useEffect(() => {
    setOther(null);
    if (selected === null) {
      setLoading(false);
      return;
    }
    let current = true;
    setLoading(true);
    commandApi.getBacktestDetail<BacktestDetail>(selected).then(
      (loaded) => {
        if (current) setOther(loaded);
      },
      () => {
        if (current) setOther(null);
      },
    ).finally(() => {
      if (current) setLoading(false);
    });
    return () => {
      current = false;
    };
  }, [selected]);

  if (candidates.length === 0) return null;
  const sign = currencySign(detail.market_code);

  return (
    <div className="card comparison-header">
      <label className="comparison-select">
        <span>{t("backtest.comparisonSelectTarget")}</span>
        <select
          value={selected === null ? "" : String(selected)}
          onChange={(e) => setSelected(e.target.value === "" ? null : Number(e.target.value))}
        >
          <option value="">{t("backtest.comparisonNone")}</option>
          {candidates.map((row, i) => (
            <option key={row.id} value={String(row.id)}>
              {i === 0 ? t("backtest.comparisonPreviousRun", { name: runLabel(row) }) : runLabel(row)}
            </option>
          ))}
        </select>
      </label>
      {other && !loading && (
        <div className="comparison-metrics">
          {COMPARISON_METRIC_KEYS.map((key) => {
            const definition = METRIC_DEFINITIONS.find((d) => d.key === key)!;
            const difference = metricDifference(detail.result, other.result, key);
            const textClass = TEXT_CLASS[metricDiffClass(definition, difference)];
            let diffText = formatMetricValue(definition, difference, sign);
            if (definition.format === "percent") diffText = diffText.replace("%", "pp");
            return (
              <div key={key} className="comparison-metric-card">
                <div className="metric-label">{tDynamic(definition.label)}</div>
                <div className={`comparison-value ${textClass}`}>
                  {formatMetricValue(definition, detail.result[key], sign)}
                </div>
                <div className={`comparison-diff ${textClass}`}>
                  {t("backtest.comparisonDiff")}: {diffText}
                </div>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
