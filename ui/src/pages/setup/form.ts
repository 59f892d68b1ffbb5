// The setup form's record: text fields hold what their inputs show, so the
// page never rewrites what the user typed; the conversions happen once, in
// buildRunRequest.
import type { CombiningMode, SizingType, StrategyParams } from "../../lib/strategies";
import { defaultStrategyParams } from "../../lib/strategies";
import { UI_DEFAULTS } from "../../lib/defaults";

export type OrderTypeName = "Market" | "Limit" | "Stop";
export const ORDER_TYPES: readonly OrderTypeName[] = ["Market", "Limit", "Stop"];

export interface SetupForm {
  name: string;
  fromDate: string;
  toDate: string;
  strategies: StrategyParams[];
  combiningMode: CombiningMode;
  sizingType: SizingType;
  fixedShares: string;
  fixedAmount: string;
  commissionRate: string;
  commissionMinimum: string;
  slippageRate: string;
  initialCash: string;
  allowShort: boolean;
  takeProfitPct: string;
  stopLossPct: string;
  orderType: OrderTypeName;
  offsetPct: string;
  lotSize: string;
  orderValidityDays: string;
  benchmarkId: number | null;
}

export function initialSetupForm(): SetupForm {
  return {
    name: "",
    fromDate: "",
    toDate: "",
    strategies: [defaultStrategyParams("MovingAverageCross")],
    combiningMode: "Majority",
    sizingType: "AllIn",
    fixedShares: String(UI_DEFAULTS.FIXED_SHARES),
    fixedAmount: UI_DEFAULTS.FIXED_AMOUNT,
    commissionRate: UI_DEFAULTS.COMMISSION_RATE,
    commissionMinimum: UI_DEFAULTS.COMMISSION_MINIMUM,
    slippageRate: UI_DEFAULTS.SLIPPAGE_RATE,
    initialCash: UI_DEFAULTS.INITIAL_CASH,
    allowShort: false,
    takeProfitPct: "",
    stopLossPct: "",
    orderType: "Market",
    offsetPct: "",
    lotSize: String(UI_DEFAULTS.LOT_SIZE),
    orderValidityDays: String(UI_DEFAULTS.ORDER_VALIDITY_DAYS),
    benchmarkId: null,
  };
}

export function hasPeriodicBuy(strategies: readonly StrategyParams[]): boolean {
  return strategies.some((s) => s.type === "PeriodicBuy");
}

// A periodic buy spends a fixed amount at each interval; all-in sizing would
// leave nothing for the second purchase, so it is never combined with one.
export function withSizingRule(form: SetupForm): SetupForm {
  if (form.sizingType === "AllIn" && hasPeriodicBuy(form.strategies)) {
    return { ...form, sizingType: "FixedAmount" };
  }
  return form;
}

// The lot size the request sends and the fixed-shares step uses.
export function effectiveLotSize(text: string): number {
  const value = Number(text);
  return text.trim() === "" || !Number.isFinite(value) || value === 0 ? UI_DEFAULTS.LOT_SIZE : value;
}

export function effectiveValidityDays(text: string): number {
  const value = Number(text);
  return text.trim() === "" || !Number.isFinite(value) ? UI_DEFAULTS.ORDER_VALIDITY_DAYS : value;
}

// The shares actually bought when fixed shares are not a whole number of
// lots, or null when no warning is due.
export function roundedDownShares(sharesText: string, lotSizeText: string): number | null {
  const shares = Number(sharesText);
  const lot = effectiveLotSize(lotSizeText);
  if (!(shares > 0) || !(lot > 0) || shares % lot === 0) return null;
  return Math.floor(shares / lot) * lot;
}
