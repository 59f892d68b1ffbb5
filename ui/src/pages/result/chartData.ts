// The series the result page draws: chart points of the equity curve with
// the benchmark matched by date, the drawdown below the running peak, and
// the return of each calendar year.

import type { BacktestDetail } from "./types";

export interface ChartPoint {
  index: number;
  value: number;
  // The bar's date, or the index as text when the run has no dates.
  date: string;
  benchmark: number | null;
}

export function chartPoints(detail: Pick<
  BacktestDetail,
  "equity_curve" | "equity_curve_dates" | "benchmark_equity_curve" | "benchmark_equity_dates"
>): ChartPoint[] {
  const benchmarkByDate = new Map<string, number>();
  const benchDates = detail.benchmark_equity_dates ?? [];
  const benchValues = detail.benchmark_equity_curve ?? [];
  const paired = Math.min(benchDates.length, benchValues.length);
  for (let i = 0; i < paired; i++) benchmarkByDate.set(benchDates[i], Number(benchValues[i]));

  const dates = detail.equity_curve_dates ?? [];
  return detail.equity_curve.map((text, index) => {
    const date = dates[index] ?? String(index);
    return {
      index,
      value: Number(text),
      date,
      benchmark: benchmarkByDate.size > 0 ? (benchmarkByDate.get(date) ?? null) : null,
    };
  });
}

// Percent below the running peak for each value; 0 while the peak is 0.
export function drawdownSeries(values: readonly number[]): number[] {
  let peak = values.length > 0 ? values[0] : 0;
  return values.map((value) => {
    if (value > peak) peak = value;
    return peak === 0 ? 0 : ((value - peak) / peak) * 100;
  });
}

// Two decimals, halves toward positive infinity. The product is first cut to
// 15 significant digits so that a half which the double cannot hold exactly
// (12.345 × 100 = 1234.4999999999998) still rounds up.
export function roundHalfUp2(value: number): number {
  const scaled = Number((value * 100).toPrecision(15));
  return Math.round(scaled) / 100;
}

export interface AnnualReturn {
  year: string;
  value: number;
}

export function annualReturns(values: readonly number[], dates: readonly (string | null | undefined)[]): AnnualReturn[] {
  const years = new Map<string, { first: number; last: number }>();
  for (let i = 0; i < values.length; i++) {
    const date = dates[i];
    if (!date) continue;
    const year = date.slice(0, 4);
    const span = years.get(year);
    if (span) span.last = values[i];
    else years.set(year, { first: values[i], last: values[i] });
  }
  const ordered = [...years.keys()].sort();
  let previousLast: number | null = null;
  return ordered.map((year) => {
    const { first, last } = years.get(year)!;
    const base = previousLast ?? first;
    previousLast = last;
    return { year, value: base === 0 ? 0 : roundHalfUp2(((last - base) / base) * 100) };
  });
}
