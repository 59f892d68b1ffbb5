// The equity curve with its export button and the drawdown below it, then
// the returns per calendar year when the run spans two years or more.

import { useMemo } from "react";
import { AnnualReturnsChart } from "../../components/charts/AnnualReturnsChart";
import { DrawdownChart } from "../../components/charts/DrawdownChart";
import { EquityChart } from "../../components/charts/EquityChart";
import { t } from "../../i18n";
import { currencySign } from "../../lib/format";
import { annualReturns, chartPoints } from "./chartData";
import type { BacktestDetail } from "./types";

export function ResultCharts({ detail, onExport }: { detail: BacktestDetail; onExport: () => void }) {
  const points = useMemo(() => chartPoints(detail), [detail]);
  const hasDates = detail.equity_curve_dates.length > 0;
  const years = useMemo(
    () => annualReturns(points.map((p) => p.value), detail.equity_curve_dates),
    [points, detail.equity_curve_dates],
  );
  const initialCash = Number(detail.backtest.initial_cash);

  return (
    <>
      <div className="card chart-card">
        <div className="card-header-row">
          <h2 className="card-title">{t("chart.equityCurve")}</h2>
          <button type="button" className="btn btn-secondary btn-sm" onClick={onExport}>
            {t("chart.exportChartData")}
          </button>
        </div>
        {points.length === 0 ? (
          <p className="no-data">{t("common.noData")}</p>
        ) : (
          <>
            <EquityChart
              points={points}
              currencySign={currencySign(detail.market_code)}
              initialCash={Number.isFinite(initialCash) ? initialCash : 0}
              hasDates={hasDates}
            />
            <h3 className="card-subtitle">{t("chart.drawdown")}</h3>
            <DrawdownChart points={points} hasDates={hasDates} />
          </>
        )}
      </div>
      {years.length >= 2 && (
        <div className="card chart-card">
          <h2 className="card-title">{t("chart.annualReturns")}</h2>
          <AnnualReturnsChart returns={years} />
        </div>
      )}
    </>
  );
}
