// The drawdown below the running peak, in percent, as a filled area.

import { useCallback, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { t } from "../../i18n";
import type uPlot from "uplot";
import { drawdownSeries, type ChartPoint } from "../../pages/result/chartData";
import { INDEX_X_SCALE, NO_ZOOM_CURSOR, indexXAxis, valueYAxis } from "./axes";
import { monthDayLabel, percentAxisLabel } from "./axisLabels";
import { chartColors, themeColor, useThemeVersion, withAlpha } from "./theme";
import { tooltipPlugin } from "./tooltip";
import { UPlotChart, type ChartOptions } from "./UPlotChart";

const DRAWDOWN_HEIGHT = 150;

export function DrawdownChart({ points, hasDates }: { points: ChartPoint[]; hasDates: boolean }) {
  useTranslation();
  const themeVersion = useThemeVersion();
  const drawdown = useMemo(() => drawdownSeries(points.map((p) => p.value)), [points]);

  const build = useCallback(
    () => {
      const colors = chartColors();
      const error = themeColor("--danger", "#ef4444");
      const labels = points.map((p) => (hasDates ? monthDayLabel(p.date) : p.date));
      const options: ChartOptions = {
        legend: { show: false },
        cursor: NO_ZOOM_CURSOR,
        scales: {
          x: INDEX_X_SCALE,
          // The area hangs from 0; a curve without drawdown still shows a band.
          y: { range: (_u, min) => [Math.min(min, -1), 0] },
        },
        axes: [indexXAxis(colors, labels), valueYAxis(colors, 50, percentAxisLabel)],
        series: [
          {},
          {
            label: t("chart.drawdown"),
            stroke: error,
            width: 1.5,
            fill: withAlpha(error, 0.15),
            fillTo: 0,
            points: { show: false },
          },
        ],
        plugins: [
          tooltipPlugin((index) =>
            points[index] ? [{ text: points[index].date }, { text: `${drawdown[index].toFixed(2)}%` }] : null,
          ),
        ],
      };
      return { options, data: [points.map((p) => p.index), drawdown] as uPlot.AlignedData };
    },
    [points, drawdown, hasDates, themeVersion],
  );

  return <UPlotChart build={build} height={DRAWDOWN_HEIGHT} label={t("chart.drawdown")} />;
}
