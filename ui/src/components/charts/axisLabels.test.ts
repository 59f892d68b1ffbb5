import { describe, expect, it } from "vitest";
import { distinctLabels, edgeTickIndexes, equityAxisLabel, monthDayLabel, percentAxisLabel } from "./axisLabels";

const JA: Record<string, string> = { "chart.yAxisOku": "{{value}}億", "chart.yAxisMan": "{{value}}万" };
const t = (id: string, params?: Record<string, unknown>) =>
  (JA[id] ?? id).replace(/\{\{(\w+)\}\}/g, (_, name) => String(params?.[name]));

describe("equityAxisLabel", () => {
  it.each([
    { name: "Japanese yen from 10^8 in 億", value: 123_456_789, sign: "¥", lang: "ja", locale: "ja-JP", label: "1.2億" },
    { name: "Japanese yen from 10^4 in whole 万", value: 10_000_000, sign: "¥", lang: "ja", locale: "ja-JP", label: "1000万" },
    { name: "Japanese yen rounds 万", value: 15_500, sign: "¥", lang: "ja", locale: "ja-JP", label: "2万" },
    { name: "Japanese yen below 10^4 grouped", value: 9_500, sign: "¥", lang: "ja", locale: "ja-JP", label: "9,500" },
    // English yen states its true size: 1億 is 100 million, 1,000万 is 10 million.
    { name: "English yen 1億 is 100 million", value: 100_000_000, sign: "¥", lang: "en", locale: "en-US", label: "¥100.0M" },
    { name: "English yen 1,000万 is 10 million", value: 10_000_000, sign: "¥", lang: "en", locale: "en-US", label: "¥10.0M" },
    { name: "English yen from 10^9 in B", value: 2_500_000_000, sign: "¥", lang: "en", locale: "en-US", label: "¥2.5B" },
    { name: "dollars in K", value: 12_345, sign: "$", lang: "en", locale: "en-US", label: "$12.3K" },
    { name: "dollars in M", value: 1_000_000, sign: "$", lang: "ja", locale: "ja-JP", label: "$1.0M" },
    { name: "dollars below 10^3", value: 950, sign: "$", lang: "en", locale: "en-US", label: "$950" },
  ])("$name", ({ value, sign, lang, locale, label }) => {
    expect(equityAxisLabel(value, sign, lang, locale, t)).toBe(label);
  });
});

describe("distinctLabels", () => {
  const dollars = (v: number, extra: number) => equityAxisLabel(v, "$", "en", "en-US", t, extra);
  const yen = (v: number, extra: number) => equityAxisLabel(v, "¥", "ja", "ja-JP", t, extra);
  it.each([
    { name: "ticks far apart keep the usual precision", ticks: [0, 5e6, 10e6], label: dollars, labels: ["$0", "$5.0M", "$10.0M"] },
    // A run that barely moves its cash: every tick read "$10.0M".
    {
      name: "close ticks get the decimals that tell them apart",
      ticks: [10_000_000, 10_001_000, 10_002_000],
      label: dollars,
      labels: ["$10.000M", "$10.001M", "$10.002M"],
    },
    { name: "万 gains decimals only when needed", ticks: [10_000_000, 10_002_000, 10_004_000], label: yen, labels: ["1000.0万", "1000.2万", "1000.4万"] },
    { name: "whole percent by default", ticks: [0, -10, -20], label: percentAxisLabel, labels: ["0%", "-10%", "-20%"] },
    { name: "a shallow drawdown in tenths, no minus zero", ticks: [0, -0.5, -1], label: percentAxisLabel, labels: ["0.0%", "-0.5%", "-1.0%"] },
  ])("$name", ({ ticks, label, labels }) => {
    expect(distinctLabels(ticks, label)).toEqual(labels);
  });

  it("rounds a whole percent without a minus zero", () => {
    expect(percentAxisLabel(-0.3)).toBe("0%");
  });
});

describe("monthDayLabel", () => {
  it.each([
    ["2024-03-07", "03/07"],
    ["17", "17"],
    ["2024/03/07", "2024/03/07"],
  ])("%s reads %s", (date, label) => {
    expect(monthDayLabel(date)).toBe(label);
  });
});

describe("edgeTickIndexes", () => {
  it.each([
    { count: 0, wanted: 6, ticks: [] },
    { count: 1, wanted: 6, ticks: [0] },
    { count: 3, wanted: 6, ticks: [0, 1, 2] },
    { count: 11, wanted: 6, ticks: [0, 2, 4, 6, 8, 10] },
    // The tick before the last would crowd it and is left out.
    { count: 10, wanted: 6, ticks: [0, 2, 4, 6, 9] },
    { count: 5000, wanted: 8, ticks: [0, 714, 1428, 2142, 2856, 3570, 4284, 4999] },
  ])("$count points, about $wanted ticks", ({ count, wanted, ticks }) => {
    expect(edgeTickIndexes(count, wanted)).toEqual(ticks);
  });
});
