// Returns per calendar year as bars: a handful of bars, so plain SVG.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { t } from "../../i18n";
import type { AnnualReturn } from "../../pages/result/chartData";
import { chartColors, useThemeVersion } from "./theme";

const HEIGHT = 250;
const Y_AXIS_WIDTH = 50;
const MARGIN = { top: 10, right: 10, bottom: 24 };
const RADIUS = 4;
const FALLBACK_WIDTH = 600;

// About five round steps covering [min, max], 0 included.
export function niceTicks(min: number, max: number): number[] {
  const low = Math.min(0, min);
  // Years of no change still get an axis to stand on.
  const high = Math.max(0, max) === low ? low + 1 : Math.max(0, max);
  const span = high - low;
  const raw = span / 5;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map((m) => m * magnitude).find((s) => s >= raw) ?? raw;
  const ticks: number[] = [];
  for (let v = Math.floor(low / step) * step; v <= high + step * 1e-9; v += step) {
    ticks.push(Number(v.toPrecision(12)));
  }
  if (ticks[ticks.length - 1] < high) ticks.push(Number((ticks[ticks.length - 1] + step).toPrecision(12)));
  return ticks;
}

// A bar from the zero line to its value, its two corners away from zero
// rounded.
function barPath(x: number, width: number, zeroY: number, valueY: number): string {
  const height = Math.abs(zeroY - valueY);
  const r = Math.min(RADIUS, width / 2, height);
  if (valueY <= zeroY) {
    return `M${x},${zeroY}V${valueY + r}Q${x},${valueY} ${x + r},${valueY}H${x + width - r}Q${x + width},${valueY} ${x + width},${valueY + r}V${zeroY}Z`;
  }
  return `M${x},${zeroY}V${valueY - r}Q${x},${valueY} ${x + r},${valueY}H${x + width - r}Q${x + width},${valueY} ${x + width},${valueY - r}V${zeroY}Z`;
}

export function formatAnnualReturn(value: number): string {
  return `${value >= 0 ? "+" : ""}${value.toFixed(2)}%`;
}

export function AnnualReturnsChart({ returns }: { returns: AnnualReturn[] }) {
  useTranslation();
  // Colours are read while rendering: a change of theme renders again.
  useThemeVersion();
  const container = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [hovered, setHovered] = useState<number | null>(null);

  useEffect(() => {
    const element = container.current;
    if (!element) return;
    setWidth(element.clientWidth || FALLBACK_WIDTH);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (element.clientWidth > 0) setWidth(element.clientWidth);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const colors = chartColors();
  const values = returns.map((r) => r.value);
  const ticks = niceTicks(Math.min(...values), Math.max(...values));
  const low = ticks[0];
  const high = ticks[ticks.length - 1];
  const plotLeft = Y_AXIS_WIDTH;
  const plotWidth = Math.max(0, width - plotLeft - MARGIN.right);
  const plotHeight = HEIGHT - MARGIN.top - MARGIN.bottom;
  const y = (v: number) => MARGIN.top + ((high - v) / (high - low)) * plotHeight;
  const band = returns.length > 0 ? plotWidth / returns.length : 0;
  const barWidth = Math.max(1, Math.min(band * 0.7, 60));
  const zeroY = y(0);
  const hoveredReturn = hovered === null ? undefined : returns[hovered];

  return (
    <div ref={container} className="annual-chart" data-chart-drawn={width > 0 ? "true" : undefined}>
      {width > 0 && (
        <svg width={width} height={HEIGHT} role="img" aria-label={t("chart.annualReturns")}>
          {ticks.map((tick) => (
            <g key={tick}>
              <line x1={plotLeft} x2={plotLeft + plotWidth} y1={y(tick)} y2={y(tick)} stroke={colors.border} strokeDasharray="3 3" />
              <text x={plotLeft - 6} y={y(tick)} textAnchor="end" dominantBaseline="middle" fontSize={12} fill={colors.textSecondary}>
                {`${tick}%`}
              </text>
            </g>
          ))}
          {returns.map((r, i) => {
            const x = plotLeft + i * band + (band - barWidth) / 2;
            return (
              <g key={r.year} onMouseEnter={() => setHovered(i)} onMouseLeave={() => setHovered(null)}>
                <rect x={plotLeft + i * band} y={MARGIN.top} width={band} height={plotHeight} fill="transparent" />
                <path d={barPath(x, barWidth, zeroY, y(r.value))} fill={r.value >= 0 ? colors.success : colors.danger} />
                <text x={x + barWidth / 2} y={HEIGHT - 6} textAnchor="middle" fontSize={12} fill={colors.textSecondary}>
                  {r.year}
                </text>
              </g>
            );
          })}
        </svg>
      )}
      {hoveredReturn && hovered !== null && (
        <div
          className="chart-tooltip annual-chart-tooltip"
          style={{ left: Math.min(plotLeft + hovered * band + band / 2 + 8, Math.max(0, width - 120)), top: MARGIN.top }}
        >
          <div>{hoveredReturn.year}</div>
          <div>{formatAnnualReturn(hoveredReturn.value)}</div>
        </div>
      )}
    </div>
  );
}
