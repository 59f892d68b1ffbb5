// A stored run read back into what it was run with: its costs, its
// strategies, and the request that runs the same settings again.

import type { RunBacktestRequest } from "../../api/types";
import { UI_DEFAULTS } from "../../lib/defaults";
import { sizingLabel } from "../../lib/format";
import {
  defaultStrategyParams,
  isCombiningMode,
  isStrategyKind,
  parseOrderType,
  parseSizing,
  readStrategyObject,
  type StrategyComposition,
  type StrategyParams,
} from "../../lib/strategies";
import type { Backtest } from "./types";

function parseObject(text: string | null | undefined): Record<string, unknown> | null {
  if (typeof text !== "string") return null;
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// A stored decimal is a JSON string; a number is read as its shortest text.
function decimalText(value: unknown, fallback: string): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return fallback;
}

export interface Commission {
  rate: string;
  minimum: string;
}

export function parseCommission(text: string | null | undefined): Commission {
  const value = parseObject(text);
  return {
    rate: decimalText(value?.rate, UI_DEFAULTS.COMMISSION_RATE),
    minimum: decimalText(value?.minimum, UI_DEFAULTS.COMMISSION_MINIMUM),
  };
}

export function parseSlippage(text: string | null | undefined): { rate: string } {
  return { rate: decimalText(parseObject(text)?.rate, UI_DEFAULTS.SLIPPAGE_RATE) };
}

// The stored composition when every strategy in it is known; else one
// strategy of the stored kind with its defaults; else buy-and-hold.
export function compositionFromBacktest(backtest: Pick<Backtest, "params_json" | "strategy_type">): StrategyComposition {
  const params = parseObject(backtest.params_json);
  if (params && Array.isArray(params.strategies) && params.strategies.length > 0) {
    const strategies = params.strategies.map(readStrategyObject);
    if (strategies.every((s): s is StrategyParams => s !== null)) {
      return {
        strategies,
        combining_mode: isCombiningMode(params.combining_mode) ? params.combining_mode : "Any",
      };
    }
  }
  if (isStrategyKind(backtest.strategy_type)) {
    return { strategies: [defaultStrategyParams(backtest.strategy_type)], combining_mode: "Any" };
  }
  return { strategies: [defaultStrategyParams("BuyAndHold")], combining_mode: "Any" };
}

// The same settings once more. A stored run keeps no benchmark, so the
// request carries none.
export function requestFromBacktest(backtest: Backtest): RunBacktestRequest {
  const request: RunBacktestRequest = {
    name: backtest.name,
    instrument_id: backtest.instrument_id,
    from_date: backtest.from_date,
    to_date: backtest.to_date,
    strategy_composition: { ...compositionFromBacktest(backtest) },
    initial_cash: backtest.initial_cash,
    position_sizing: { ...parseSizing(backtest.position_sizing_json) },
    commission: { ...parseCommission(backtest.commission_json) },
    slippage: { ...parseSlippage(backtest.slippage_json) },
    lot_size: backtest.lot_size,
    order_validity_days: backtest.order_validity_days,
  };
  if (backtest.take_profit_pct != null) request.take_profit_pct = backtest.take_profit_pct;
  if (backtest.stop_loss_pct != null) request.stop_loss_pct = backtest.stop_loss_pct;
  request.order_type = { ...parseOrderType(backtest.order_type_json) };
  request.allow_short = backtest.allow_short;
  return request;
}

// The sizing tag of a stored run.
export function storedSizingLabel(text: string | null | undefined, marketCode: string | null | undefined): string {
  return sizingLabel(text ?? null, marketCode);
}
