// Reopening a stored run in the form: which fields a row gives, and what has
// changed since. Percentages are shown from stored fractions rounded so that
// a clone of a clone never drifts (see fractionToPercentText).
import {
  STRATEGY_KINDS,
  defaultStrategyParams,
  isCombiningMode,
  isStrategyKind,
  parseOrderType,
  parseSizing,
  readStrategyObject,
  type StrategyKind,
  type StrategyParams,
} from "../../lib/strategies";
import type { BacktestRow } from "./types";
import type { SetupForm } from "./form";
import { fractionToPercentText } from "./decimalText";
import { isJsonObject as isObject, parseJsonText as parseJson } from "../../lib/json";



// A run's strategy type names its kind by variant name; the stored snake-case
// name is read as well, since both name the same kinds.
export function strategyKindOf(strategyType: string): StrategyKind | null {
  if (isStrategyKind(strategyType)) return strategyType;
  const camel = strategyType.replace(/(^|_)([a-z])/g, (_m, _u, c: string) => c.toUpperCase());
  return (STRATEGY_KINDS as readonly string[]).includes(camel) ? (camel as StrategyKind) : null;
}

function cloneStrategies(row: BacktestRow): Pick<SetupForm, "strategies" | "combiningMode"> | Pick<SetupForm, "strategies"> | null {
  const parsed = parseJson(row.params_json);
  const kind = strategyKindOf(row.strategy_type);
  if (parsed === undefined) return kind ? { strategies: [defaultStrategyParams(kind)] } : null;
  if (isObject(parsed) && Array.isArray(parsed.strategies)) {
    const list = parsed.strategies.map(readStrategyObject);
    // The form holds one to three slots; a list outside that cannot be edited.
    if (list.length >= 1 && list.length <= 3 && list.every((s): s is StrategyParams => s !== null)) {
      return isCombiningMode(parsed.combining_mode)
        ? { strategies: list, combiningMode: parsed.combining_mode }
        : { strategies: list };
    }
  }
  const single = readStrategyObject(parsed);
  if (single && kind) return { strategies: [single] };
  return null;
}

function nonEmptyText(value: unknown): string | null {
  if (typeof value === "string") return value === "" ? null : value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return null;
}

// The form fields a stored run sets. The instrument and the name are not
// taken over: the user chooses the instrument again.
export function cloneFormFields(row: BacktestRow): Partial<SetupForm> {
  const fields: Partial<SetupForm> = {
    fromDate: row.from_date,
    toDate: row.to_date,
    initialCash: row.initial_cash,
  };
  Object.assign(fields, cloneStrategies(row));

  const commission = parseJson(row.commission_json);
  if (isObject(commission)) {
    const rate = nonEmptyText(commission.rate);
    const minimum = nonEmptyText(commission.minimum);
    if (rate !== null) fields.commissionRate = rate;
    if (minimum !== null) fields.commissionMinimum = minimum;
  }
  const slippage = parseJson(row.slippage_json);
  if (isObject(slippage)) {
    const rate = nonEmptyText(slippage.rate);
    if (rate !== null) fields.slippageRate = rate;
  }

  if (row.lot_size !== null && row.lot_size !== undefined) fields.lotSize = String(row.lot_size);
  if (row.order_validity_days !== null && row.order_validity_days !== undefined) {
    fields.orderValidityDays = String(row.order_validity_days);
  }

  const sizing = parseSizing(row.position_sizing_json);
  fields.sizingType = sizing.sizing_type;
  if (sizing.sizing_type === "FixedShares" && sizing.fixed_shares !== null) fields.fixedShares = String(sizing.fixed_shares);
  if (sizing.sizing_type === "FixedAmount" && sizing.fixed_amount !== null) fields.fixedAmount = sizing.fixed_amount;

  fields.allowShort = row.allow_short === true;
  if (row.take_profit_pct !== null && row.take_profit_pct !== undefined) {
    fields.takeProfitPct = fractionToPercentText(row.take_profit_pct);
  }
  if (row.stop_loss_pct !== null && row.stop_loss_pct !== undefined) {
    fields.stopLossPct = fractionToPercentText(row.stop_loss_pct);
  }

  const order = parseOrderType(row.order_type_json);
  fields.orderType = order.type;
  if (order.type !== "Market") fields.offsetPct = fractionToPercentText(order.offset_pct);
  return fields;
}

export interface CloneDifference {
  labelKey: string;
  from: string;
  to: string;
}

// What the form now does differently from the run it was cloned from, in the
// order the panel lists it.
export function cloneDifferences(row: BacktestRow, form: SetupForm): CloneDifference[] {
  const out: CloneDifference[] = [];
  const add = (labelKey: string, from: string, to: string) => {
    if (from !== to) out.push({ labelKey, from, to });
  };
  add("backtest.cloneDiffFromDate", row.from_date, form.fromDate);
  add("backtest.cloneDiffToDate", row.to_date, form.toDate);
  add("backtest.cloneDiffInitialCash", String(row.initial_cash), form.initialCash);

  const params = parseJson(row.params_json);
  const sourceStrategies =
    isObject(params) && Array.isArray(params.strategies) ? JSON.stringify(params.strategies) : params === undefined ? row.params_json : JSON.stringify(params);
  if (sourceStrategies !== JSON.stringify(form.strategies)) {
    out.push({
      labelKey: "backtest.cloneDiffStrategy",
      from: row.strategy_type,
      to: form.strategies.map((s) => s.type).join("+"),
    });
  }

  const commission = parseJson(row.commission_json);
  const commissionRate = isObject(commission) ? nonEmptyText(commission.rate) : null;
  if (commissionRate !== null) add("backtest.cloneDiffCommissionRate", commissionRate, form.commissionRate);
  const slippage = parseJson(row.slippage_json);
  const slippageRate = isObject(slippage) ? nonEmptyText(slippage.rate) : null;
  if (slippageRate !== null) add("backtest.cloneDiffSlippageRate", slippageRate, form.slippageRate);

  if (row.lot_size !== null && row.lot_size !== undefined) add("backtest.cloneDiffLotSize", String(row.lot_size), form.lotSize);
  if (row.order_validity_days !== null && row.order_validity_days !== undefined) {
    add("backtest.cloneDiffOrderValidityDays", String(row.order_validity_days), form.orderValidityDays);
  }
  return out;
}
