// Tick labels of the charts' axes.

import type { Translate } from "../../pages/result/types";

const YEN = "¥";

// Equity axis: Japanese yen amounts in 億 and 万, the units Japanese readers
// count money in; every other case, English yen included, states the amount
// by its true size with K, M and B (1億 is 100 million, "¥100.0M", never
// "1.0B"). `extraDigits` adds decimals for an axis whose ticks lie closer
// together than the usual precision tells apart.
export function equityAxisLabel(
  value: number,
  sign: string,
  language: string,
  locale: string,
  t: Translate,
  extraDigits = 0,
): string {
  const size = Math.abs(value);
  const fixed = (v: number, digits: number) => withoutNegativeZero(v.toFixed(digits + extraDigits));
  if (sign === YEN && language.startsWith("ja")) {
    if (size >= 1e8) return t("chart.yAxisOku", { value: fixed(value / 1e8, 1) });
    if (size >= 1e4)
      return t("chart.yAxisMan", { value: extraDigits ? fixed(value / 1e4, 0) : String(Math.round(value / 1e4)) });
    return value.toLocaleString(locale);
  }
  if (size >= 1e9) return `${sign}${fixed(value / 1e9, 1)}B`;
  if (size >= 1e6) return `${sign}${fixed(value / 1e6, 1)}M`;
  if (size >= 1e3) return `${sign}${fixed(value / 1e3, 1)}K`;
  return `${sign}${value.toLocaleString(locale)}`;
}

// Percent axis label: whole percent, or more decimals when asked.
export function percentAxisLabel(value: number, extraDigits = 0): string {
  return extraDigits ? `${withoutNegativeZero(value.toFixed(extraDigits))}%` : `${Math.round(value) || 0}%`;
}

function withoutNegativeZero(text: string): string {
  return /^-0(\.0+)?$/.test(text) ? text.slice(1) : text;
}

// The labels of one axis's ticks: the usual precision, or the fewest extra
// decimals (up to 3) that give every tick its own label; ticks of a narrow
// range would otherwise all read "$10.0M".
export function distinctLabels(ticks: readonly number[], label: (value: number, extraDigits: number) => string) {
  let labels: string[] = [];
  for (let extra = 0; extra <= 3; extra++) {
    labels = ticks.map((v) => label(v, extra));
    if (new Set(labels).size === labels.length) break;
  }
  return labels;
}

// "MM/DD" of a "YYYY-MM-DD" date; any other text as it is.
export function monthDayLabel(date: string): string {
  return /^\d{4}-\d{2}-\d{2}$/.test(date) ? `${date.slice(5, 7)}/${date.slice(8, 10)}` : date;
}

// Indexes of the x ticks over `count` points: about `wanted` evenly spaced,
// always the first and the last, none so close to the last that their
// labels would overlap it.
export function edgeTickIndexes(count: number, wanted: number): number[] {
  if (count <= 0) return [];
  if (count === 1) return [0];
  const last = count - 1;
  const slots = Math.max(1, Math.min(wanted - 1, last));
  const step = Math.max(1, Math.round(last / slots));
  const ticks: number[] = [];
  for (let i = 0; i < last; i += step) ticks.push(i);
  if (ticks.length > 1 && last - ticks[ticks.length - 1] < step * 0.75) ticks.pop();
  ticks.push(last);
  return ticks;
}
