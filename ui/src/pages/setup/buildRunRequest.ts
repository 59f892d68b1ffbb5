// The backtest request the page sends to the audit and the start. Amounts and
// rates go out as the text the user typed (the back end reads them as exact
// decimals); percentages are divided by 100 on the way out; periods, counts
// and ids are JSON numbers. The key order is the request's declaration order.
import type { OrderType, PositionSizing, StrategyComposition } from "../../lib/strategies";
import type { Instrument } from "./types";
import type { SetupForm } from "./form";
import { effectiveLotSize, effectiveValidityDays } from "./form";
import { percentToFractionText } from "./decimalText";

export type RunBacktestRequest = {
  name: string;
  instrument_id: number;
  from_date: string;
  to_date: string;
  strategy_composition: StrategyComposition;
  initial_cash: string;
  position_sizing: PositionSizing;
  commission: { rate: string; minimum: string };
  slippage: { rate: string };
  allow_short: boolean;
  take_profit_pct: string | null;
  stop_loss_pct: string | null;
  order_type: OrderType;
  lot_size: number;
  order_validity_days: number;
  benchmark_instrument_id: number | null;
};

export function generatedRunName(code: string, form: Pick<SetupForm, "strategies" | "fromDate">): string {
  return [code, form.strategies.map((s) => s.type).join("+"), form.fromDate].join("_");
}

function positionSizing(form: SetupForm): PositionSizing {
  switch (form.sizingType) {
    case "FixedShares":
      return { sizing_type: "FixedShares", fixed_shares: Number(form.fixedShares), fixed_amount: null };
    case "FixedAmount":
      return { sizing_type: "FixedAmount", fixed_shares: null, fixed_amount: form.fixedAmount };
    default:
      return { sizing_type: "AllIn", fixed_shares: null, fixed_amount: null };
  }
}

function orderType(form: SetupForm): OrderType {
  if (form.orderType === "Market") return { type: "Market" };
  // A blank offset is an offset of 0 %: a limit or stop at the reference price.
  return { type: form.orderType, offset_pct: percentToFractionText(form.offsetPct) ?? "0" };
}

export function buildRunRequest(form: SetupForm, instrument: Instrument | null): RunBacktestRequest | null {
  if (!instrument) return null;
  const name = form.name.trim();
  return {
    name: name === "" ? generatedRunName(instrument.code, form) : name,
    instrument_id: instrument.id,
    from_date: form.fromDate,
    to_date: form.toDate,
    strategy_composition: {
      strategies: form.strategies.map((s) => ({ ...s })),
      combining_mode: form.combiningMode,
    },
    initial_cash: form.initialCash,
    position_sizing: positionSizing(form),
    commission: { rate: form.commissionRate, minimum: form.commissionMinimum },
    slippage: { rate: form.slippageRate },
    allow_short: form.allowShort,
    take_profit_pct: percentToFractionText(form.takeProfitPct),
    stop_loss_pct: percentToFractionText(form.stopLossPct),
    order_type: orderType(form),
    lot_size: effectiveLotSize(form.lotSize),
    order_validity_days: effectiveValidityDays(form.orderValidityDays),
    benchmark_instrument_id: form.benchmarkId,
  };
}
