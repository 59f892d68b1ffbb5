// The equity curve of a run, with its benchmark dashed when it has one.

import { useCallback, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { t, tDynamic } from "../../i18n";
import uPlot from "uplot";
import { UI_DEFAULTS } from "../../lib/defaults";
import { displayLocale } from "../../lib/format";
import type { ChartPoint } from "../../pages/result/chartData";
import { INDEX_X_SCALE, NO_ZOOM_CURSOR, indexXAxis, valueYAxis } from "./axes";
import { equityAxisLabel, monthDayLabel } from "./axisLabels";
import { ChartLegend } from "./ChartLegend";
import { chartColors, useThemeVersion } from "./theme";
import { tooltipPlugin, type TooltipLine } from "./tooltip";
import { UPlotChart, type ChartOptions } from "./UPlotChart";

export interface EquityChartProps {
  points: ChartPoint[];
  currencySign: string;
  initialCash: number;
  hasDates: boolean;
}

export function EquityChart({ points, currencySign, initialCash, hasDates }: EquityChartProps) {
  const { i18n } = useTranslation();
  const themeVersion = useThemeVersion();
  const language = i18n.language;
  const hasBenchmark = useMemo(() => points.some((p) => p.benchmark !== null), [points]);

  const build = useCallback(
    () => {
      const colors = chartColors();
      const locale = displayLocale();
      const labels = points.map((p) => (hasDates ? monthDayLabel(p.date) : p.date));
      const spline = uPlot.paths.spline!();
      const series: uPlot.Series[] = [
        {},
        { label: t("chart.strategy"), stroke: colors.accent, width: 2, paths: spline, points: { show: false } },
      ];
      const data: uPlot.AlignedData = [points.map((p) => p.index), points.map((p) => p.value)];
      if (hasBenchmark) {
        series.push({
          label: t("chart.benchmark"),
          stroke: colors.textSecondary,
          width: 1.5,
          dash: [5, 3],
          spanGaps: true,
          paths: spline,
          points: { show: false },
        });
        data.push(points.map((p) => p.benchmark));
      }
      const linesAt = (index: number): TooltipLine[] | null => {
        const point = points[index];
        if (!point) return null;
        const lines: TooltipLine[] = [
          { text: point.date },
          { text: `${currencySign}${point.value.toLocaleString(locale)}` },
        ];
        if (initialCash > 0) {
          lines.push({ text: t("chart.return", { pct: (((point.value - initialCash) / initialCash) * 100).toFixed(2) }) });
        }
        if (point.benchmark !== null) {
          lines.push({
            text: `${t("chart.benchmark")}: ${currencySign}${point.benchmark.toLocaleString(locale)}`,
            color: colors.textSecondary,
          });
        }
        return lines;
      };
      const options: ChartOptions = {
        legend: { show: false },
        cursor: NO_ZOOM_CURSOR,
        scales: { x: INDEX_X_SCALE },
        axes: [
          indexXAxis(colors, labels),
          valueYAxis(colors, 60, (v, extra) => equityAxisLabel(v, currencySign, language, locale, tDynamic, extra)),
        ],
        series,
        plugins: [tooltipPlugin(linesAt)],
      };
      return { options, data };
    },
    [points, currencySign, initialCash, hasDates, hasBenchmark, language, themeVersion],
  );

  const colors = chartColors();
  return (
    <div className="equity-chart">
      <UPlotChart build={build} height={UI_DEFAULTS.CHART_HEIGHT} label={t("chart.equityCurve")} />
      {hasBenchmark && (
        <ChartLegend
          entries={[
            { label: t("chart.strategy"), color: colors.accent },
            { label: t("chart.benchmark"), color: colors.textSecondary, dashed: true },
          ]}
        />
      )}
    </div>
  );
}
