// Two runs' returns in percent on one date axis, gaps bridged.

import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { t } from "../../i18n";
import uPlot from "uplot";
import { UI_DEFAULTS } from "../../lib/defaults";
import type { ComparePoint } from "../../pages/compare/returns";
import { INDEX_X_SCALE, NO_ZOOM_CURSOR, indexXAxis, valueYAxis } from "./axes";
import { monthDayLabel } from "./axisLabels";
import { ChartLegend } from "./ChartLegend";
import { chartColors, useThemeVersion } from "./theme";
import { tooltipPlugin, type TooltipLine } from "./tooltip";
import { UPlotChart, type ChartOptions } from "./UPlotChart";

export const COLOR_A = "#4a9eff";
export const COLOR_B = "#f59e0b";

export interface CompareReturnsChartProps {
  points: ComparePoint[];
  nameA: string;
  nameB: string;
}

export function CompareReturnsChart({ points, nameA, nameB }: CompareReturnsChartProps) {
  useTranslation();
  const themeVersion = useThemeVersion();

  const build = useCallback(
    () => {
      const colors = chartColors();
      const spline = uPlot.paths.spline!();
      const line = (label: string, stroke: string): uPlot.Series => ({
        label,
        stroke,
        width: 2,
        spanGaps: true,
        paths: spline,
        points: { show: false },
      });
      const linesAt = (index: number): TooltipLine[] | null => {
        const point = points[index];
        if (!point) return null;
        const lines: TooltipLine[] = [{ text: point.date }];
        if (point.a !== null) lines.push({ text: `${nameA}: ${point.a.toFixed(2)}%`, color: COLOR_A });
        if (point.b !== null) lines.push({ text: `${nameB}: ${point.b.toFixed(2)}%`, color: COLOR_B });
        return lines;
      };
      const options: ChartOptions = {
        legend: { show: false },
        cursor: NO_ZOOM_CURSOR,
        scales: { x: INDEX_X_SCALE },
        axes: [
          indexXAxis(colors, points.map((p) => monthDayLabel(p.date))),
          valueYAxis(colors, 60, (v, extra) => `${v.toFixed(1 + extra)}%`),
        ],
        series: [{}, line("A", COLOR_A), line("B", COLOR_B)],
        plugins: [tooltipPlugin(linesAt)],
      };
      const data: uPlot.AlignedData = [points.map((p) => p.index), points.map((p) => p.a), points.map((p) => p.b)];
      return { options, data };
    },
    [points, nameA, nameB, themeVersion],
  );

  return (
    <div className="compare-chart">
      <UPlotChart build={build} height={UI_DEFAULTS.CHART_HEIGHT} label={t("backtest.compareChartTitle")} />
      <ChartLegend
        entries={[
          { label: "A", color: COLOR_A },
          { label: "B", color: COLOR_B },
        ]}
      />
    </div>
  );
}
