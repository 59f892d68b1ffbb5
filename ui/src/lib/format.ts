// Display helpers that several pages share. All read the current language
// through the message table. A value that is not a number is shown unchanged:
// the pages show what the back end sent rather than hide it.
import { currentLanguage, t, tDynamic, labelFromData } from "../i18n";
import { isJsonObject as isObject, parseJsonText } from "./json";

// A stored JSON text read, or a value that was handed over already read.
function parseJson(value: unknown): unknown {
  return typeof value === "string" ? parseJsonText(value) : value;
}

export function strategyDisplayName(strategyType: string): string {
  return labelFromData("strategy.", strategyType);
}



// A stored run's strategy: the strategies of its composition joined by " + ",
// else the name of its strategy type.
export function compositionDisplayName(strategyType: string, paramsText: unknown): string {
  const params = parseJson(paramsText);
  if (isObject(params) && Array.isArray(params.strategies)) {
    return params.strategies
      .map((entry) => strategyDisplayName(isObject(entry) ? String(entry.type ?? "") : String(entry)))
      .join(" + ");
  }
  return strategyDisplayName(strategyType);
}

export function statusDisplayName(status: string): string {
  return labelFromData("status.", status);
}

export function sourceTypeDisplayName(sourceType: string): string {
  return labelFromData("sourceType.", sourceType);
}

export function currencySign(marketCode: string | null | undefined): string {
  return marketCode === "US" ? "$" : "¥";
}

export function displayLocale(): "en-US" | "ja-JP" {
  return currentLanguage().startsWith("en") ? "en-US" : "ja-JP";
}

// The number a value stands for, or NaN: only finite numbers and texts that
// read wholly as one (an empty text is no number).
function toNumber(value: unknown): number {
  if (typeof value === "number") return Number.isFinite(value) ? value : NaN;
  if (typeof value !== "string" || value.trim() === "") return NaN;
  const n = Number(value);
  return Number.isFinite(n) ? n : NaN;
}

function unchanged(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

const DECIMAL_TEXT = /^(-?)(\d+)(\.\d+)?$/;

// A decimal text keeps every digit it has (money never passes through a
// binary fraction); only its whole part is grouped.
function groupDecimalText(text: string, locale: string): string | null {
  const match = DECIMAL_TEXT.exec(text.trim());
  if (!match) return null;
  const [, minus, whole, fraction = ""] = match;
  const grouped = BigInt(whole).toLocaleString(locale);
  const point = (1.5).toLocaleString(locale).charAt(1);
  return minus + grouped + (fraction ? point + fraction.slice(1) : "");
}

export function formatCurrency(value: number | string, sign = "¥"): string {
  const n = toNumber(value);
  if (Number.isNaN(n)) return unchanged(value);
  const locale = displayLocale();
  if (typeof value === "string") {
    const grouped = groupDecimalText(value, locale);
    if (grouped !== null) return sign + grouped;
  }
  return sign + n.toLocaleString(locale);
}

export function formatSignedPercent(fraction: number | string): string {
  const n = toNumber(fraction);
  if (Number.isNaN(n)) return unchanged(fraction);
  return (n > 0 ? "+" : "") + (n * 100).toFixed(2) + "%";
}

export function formatFixed(value: number | string, decimals = 2): string {
  const n = toNumber(value);
  if (Number.isNaN(n)) return unchanged(value);
  return n.toFixed(decimals);
}

// One decimal, a trailing ".0" dropped: 0.05 gives "5", 0.125 gives "12.5".
export function formatPercentShort(fraction: number | string): string {
  const n = toNumber(fraction);
  if (Number.isNaN(n)) return unchanged(fraction);
  const text = (n * 100).toFixed(1);
  return text.endsWith(".0") ? text.slice(0, -2) : text;
}

function present(value: unknown): boolean {
  return value !== null && value !== undefined;
}

// A stored position sizing ({"type":"FixedShares","fixed_shares":100}, ...)
// as a tag; anything else, or a text that does not parse, reads as all-in.
export function sizingLabel(positionSizing: unknown, marketCode: string | null | undefined): string {
  const sizing = parseJson(positionSizing);
  if (isObject(sizing)) {
    if (sizing.sizing_type === "FixedShares" && present(sizing.fixed_shares)) {
      return t("backtest.historyTagSizingShares", { shares: sizing.fixed_shares });
    }
    if (sizing.sizing_type === "FixedAmount" && present(sizing.fixed_amount)) {
      const amount = formatCurrency(sizing.fixed_amount as string | number, currencySign(marketCode));
      return t("backtest.historyTagSizingAmount", { amount });
    }
  }
  return t("backtest.historyTagSizingAllIn");
}

// A limit or stop order with its offset as a tag; null for every other order.
export function orderTypeLabel(orderType: unknown): string | null {
  if (orderType === null || orderType === undefined) return null;
  const order = parseJson(orderType);
  if (!isObject(order) || !present(order.offset_pct)) return null;
  const pct = formatPercentShort(order.offset_pct as string | number);
  if (order.type === "Limit") return t("backtest.historyTagLimit", { pct });
  if (order.type === "Stop") return t("backtest.historyTagStop", { pct });
  return null;
}

// The text of an audit category: the four known ones by id, any other as sent.
export function auditCategoryName(category: string): string {
  const ids: Record<string, string> = {
    data: "audit.categoryData",
    cost: "audit.categoryCost",
    sizing: "audit.categorySizing",
    period: "audit.categoryPeriod",
  };
  return ids[category] ? tDynamic(ids[category]) : category;
}
export { openExternalUrl } from "../api/platform";
