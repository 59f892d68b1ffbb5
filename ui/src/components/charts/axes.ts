// Axis options the canvas charts share: a dashed grid (3 on, 3 off) in the
// border colour, x ticks by point index with the first and last always
// labelled, y labels through the chart's own formatter (with the decimals
// that keep neighbouring ticks apart).

import uPlot from "uplot";
import { distinctLabels, edgeTickIndexes } from "./axisLabels";
import type { ChartColors } from "./theme";

const FONT_FAMILY = '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif';
// Room one "MM/DD" label needs at 11 px.
const X_LABEL_SPACING = 72;

function grid(colors: ChartColors) {
  return { stroke: colors.border, width: 1, dash: [3, 3] };
}

export function indexXAxis(colors: ChartColors, labels: readonly string[]): uPlot.Axis {
  return {
    stroke: colors.textSecondary,
    font: `11px ${FONT_FAMILY}`,
    grid: grid(colors),
    ticks: { stroke: colors.border, width: 1, size: 4 },
    splits: (u) => edgeTickIndexes(labels.length, Math.max(2, Math.floor(u.bbox.width / uPlot.pxRatio / X_LABEL_SPACING))),
    values: (_u, splits) => splits.map((i) => labels[i] ?? ""),
  };
}

export function valueYAxis(
  colors: ChartColors,
  size: number,
  label: (value: number, extraDigits: number) => string,
): uPlot.Axis {
  return {
    stroke: colors.textSecondary,
    font: `12px ${FONT_FAMILY}`,
    size,
    grid: grid(colors),
    ticks: { show: false },
    values: (_u, splits) => distinctLabels(splits, label),
  };
}

// x runs over point indexes; a single point still gets a visible range.
export const INDEX_X_SCALE: uPlot.Scale = {
  time: false,
  range: (_u, min, max) => (min === max ? [min - 1, max + 1] : [min, max]),
};

export const NO_ZOOM_CURSOR: uPlot.Cursor = {
  drag: { x: false, y: false, setScale: false },
  points: { size: 6 },
};
