// The result's metric cards, with the benchmark pair when the run had one.

import { tDynamic } from "../../i18n";
import { currencySign, formatCurrency, formatFixed, formatSignedPercent } from "../../lib/format";
import { BENCHMARK_CARDS, METRIC_CARDS, pnlMark, type MetricCard } from "../../lib/metrics";
import type { BacktestDetail } from "./types";

function cardValue(card: MetricCard, value: string | number, sign: string): string {
  switch (card.format) {
    case "signedPercent":
      return formatSignedPercent(value);
    case "fixed":
      return formatFixed(value);
    case "count":
      return String(Math.round(Number(value)));
    case "currency":
      // A 28-digit quotient shown through its number (see formatMetricValue).
      return formatCurrency(Number(value), sign);
  }
}

const ARROW = { 1: "▲ ", [-1]: "▼ ", 0: "" } as const;

export function MetricsGrid({ detail }: { detail: BacktestDetail }) {
  const { result } = detail;
  const sign = currencySign(detail.market_code);
  const cards = [...METRIC_CARDS, ...BENCHMARK_CARDS.filter((card) => result[card.key] != null)];
  return (
    <div className="metrics-grid">
      {cards.map((card) => {
        const value = result[card.key] as string | number;
        const mark = card.coloured ? pnlMark(Number(value)) : pnlMark(0);
        return (
          <div key={card.key} className="card metric-card" data-metric={card.key}>
            <div className="metric-label">{tDynamic(card.label)}</div>
            <div className={`metric-value ${card.sizeClass} ${mark.className}`.trim()}>
              {ARROW[mark.sign]}
              {cardValue(card, value, sign)}
            </div>
            <div className="metric-description">{tDynamic(card.tooltip)}</div>
          </div>
        );
      })}
    </div>
  );
}
