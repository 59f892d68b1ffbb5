// Equity curves as returns in percent of their first value, merged by date
// so that two runs over different days share one x axis.

import type { BacktestDetail } from "../result/types";

export function returnSeries(curve: readonly string[]): number[] {
  const first = curve.length > 0 ? Number(curve[0]) : NaN;
  // A curve starting at 0 (or unreadable) has no base of its own.
  const base = Number.isFinite(first) && first !== 0 ? first : 1;
  return curve.map((text) => ((Number(text) - base) / base) * 100);
}

export interface ComparePoint {
  index: number;
  date: string;
  a: number | null;
  b: number | null;
}

type Curve = Pick<BacktestDetail, "equity_curve" | "equity_curve_dates">;

function returnsByDate(detail: Curve): Map<string, number> {
  const returns = returnSeries(detail.equity_curve);
  const dates = detail.equity_curve_dates ?? [];
  const byDate = new Map<string, number>();
  const paired = Math.min(dates.length, returns.length);
  for (let i = 0; i < paired; i++) byDate.set(dates[i], returns[i]);
  return byDate;
}

export function mergeReturnSeries(a: Curve, b: Curve): ComparePoint[] {
  const aByDate = returnsByDate(a);
  const bByDate = returnsByDate(b);
  const dates = [...new Set([...aByDate.keys(), ...bByDate.keys()])];
  // Plain text order: "YYYY-MM-DD" sorts by date.
  dates.sort((x, y) => (x < y ? -1 : x > y ? 1 : 0));
  return dates.map((date, index) => ({
    index,
    date,
    a: aByDate.get(date) ?? null,
    b: bByDate.get(date) ?? null,
  }));
}
