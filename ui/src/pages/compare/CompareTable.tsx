// The nine metrics of two runs side by side with the difference A minus B.

import { t, tDynamic } from "../../i18n";
import { currencySign } from "../../lib/format";
import { METRIC_DEFINITIONS, formatMetricValue, metricDiffClass, metricDifference } from "../../lib/metrics";
import type { BacktestDetail } from "../result/types";

export function CompareTable({ a, b }: { a: BacktestDetail; b: BacktestDetail }) {
  const signA = currencySign(a.market_code);
  const signB = currencySign(b.market_code);
  return (
    <div className="card">
      <table className="data-table compare-table">
        <thead>
          <tr>
            <th>{t("backtest.compareMetric")}</th>
            <th className="num">A</th>
            <th className="num">B</th>
            <th className="num">{t("backtest.compareDiff")}</th>
          </tr>
        </thead>
        <tbody>
          {METRIC_DEFINITIONS.map((definition) => {
            const difference = metricDifference(a.result, b.result, definition.key);
            // Amounts in two currencies have no difference to show.
            const incomparable = definition.format === "currency" && signA !== signB;
            const diffClass = incomparable ? "diff-neutral" : metricDiffClass(definition, difference);
            return (
              <tr key={definition.key} data-metric={definition.key}>
                <td>{tDynamic(definition.label)}</td>
                <td className="num">{formatMetricValue(definition, a.result[definition.key], signA)}</td>
                <td className="num">{formatMetricValue(definition, b.result[definition.key], signB)}</td>
                <td className={`num ${diffClass}`}>
                  {incomparable ? "-" : formatMetricValue(definition, difference, signA)}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
