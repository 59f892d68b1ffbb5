import { memo } from "react";
import { useMessages } from "./useMessages";
import {
  STRATEGY_FIELDS,
  STRATEGY_KINDS,
  defaultStrategyParams,
  requiredBars,
  type StrategyKind,
  type StrategyParams,
} from "../../lib/strategies";

// Label, hint and input limits of each parameter field, by kind.
interface ParameterField {
  key: string;
  label: string;
  hint: string;
  min?: number;
  max?: number;
  step?: number;
}

const PARAMETER_FIELDS: Record<StrategyKind, readonly ParameterField[]> = {
  MovingAverageCross: [
    { key: "short_period", label: "params.shortPeriod", hint: "params.hintShortPeriod", min: 1 },
    { key: "long_period", label: "params.longPeriod", hint: "params.hintLongPeriod", min: 1 },
  ],
  Breakout: [
    { key: "entry_period", label: "params.entryPeriod", hint: "params.hintEntryPeriod", min: 1 },
    { key: "exit_period", label: "params.exitPeriod", hint: "params.hintExitPeriod", min: 1 },
  ],
  RsiReversal: [
    { key: "period", label: "params.rsiPeriod", hint: "params.hintPeriod", min: 1 },
    { key: "oversold", label: "params.oversold", hint: "params.hintOversold", min: 0, max: 100 },
    { key: "overbought", label: "params.overbought", hint: "params.hintOverbought", min: 0, max: 100 },
  ],
  BollingerBands: [
    { key: "period", label: "params.period", hint: "params.hintPeriod", min: 1 },
    { key: "std_dev_multiplier", label: "params.stdDevMultiplier", hint: "params.hintStdDevMultiplier", min: 0, step: 0.1 },
  ],
  DeviationRate: [
    { key: "period", label: "params.period", hint: "params.hintPeriod", min: 1 },
    { key: "buy_threshold", label: "params.buyThreshold", hint: "params.hintBuyThreshold", step: 0.1 },
    { key: "sell_threshold", label: "params.sellThreshold", hint: "params.hintSellThreshold", step: 0.1 },
  ],
  BuyAndHold: [],
  PeriodicBuy: [{ key: "interval_days", label: "params.intervalDays", hint: "params.hintIntervalDays", min: 1 }],
  Macd: [
    { key: "fast_period", label: "params.shortPeriod", hint: "params.hintFastPeriod", min: 1 },
    { key: "slow_period", label: "params.longPeriod", hint: "params.hintSlowPeriod", min: 1 },
    { key: "signal_period", label: "params.signalPeriod", hint: "params.hintSignalPeriod", min: 1 },
  ],
  Stochastic: [
    { key: "k_period", label: "params.kPeriod", hint: "params.hintKPeriod", min: 1 },
    { key: "d_period", label: "params.dPeriod", hint: "params.hintDPeriod", min: 1 },
    { key: "oversold", label: "params.oversold", hint: "params.hintOversold", min: 0, max: 100 },
    { key: "overbought", label: "params.overbought", hint: "params.hintOverbought", min: 0, max: 100 },
  ],
  DonchianBreakout: [{ key: "period", label: "params.period", hint: "params.hintPeriod", min: 1 }],
};

interface StrategySlotProps {
  index: number;
  params: StrategyParams;
  // Kinds chosen in the other slots, joined by ","; a kind occurs once in a
  // composition. A text, so that an unchanged choice does not render again.
  takenKinds: string;
  canRemove: boolean;
  onChange: (index: number, params: StrategyParams) => void;
  onRemove: (index: number) => void;
  onParamBlur: () => void;
}

export const StrategySlot = memo(function StrategySlot({
  index,
  params,
  takenKinds,
  canRemove,
  onChange,
  onRemove,
  onParamBlur,
}: StrategySlotProps) {
  const t = useMessages();
  const fields = STRATEGY_FIELDS[params.type];
  const values = params as unknown as Record<string, number | string>;

  const setField = (key: string, numeric: boolean, input: string) => {
    // A period field holds a number (an empty input is 0); a decimal field
    // keeps the text as typed.
    onChange(index, { ...params, [key]: numeric ? Number(input) : input } as StrategyParams);
  };

  return (
    <div className="strategy-slot card" data-testid={`strategy-slot-${index}`}>
      <div className="strategy-slot-header">
        <h3>{t("strategy.slotTitle", { index: index + 1 })}</h3>
        <button type="button" className="btn btn-secondary btn-sm" disabled={!canRemove} onClick={() => onRemove(index)}>
          {t("common.delete")}
        </button>
      </div>
      <label className="form-field">
        <span>{t("strategy.strategyType")}</span>
        <select
          value={params.type}
          onChange={(e) => onChange(index, defaultStrategyParams(e.target.value as StrategyKind))}
        >
          {STRATEGY_KINDS.filter((kind) => kind === params.type || !takenKinds.split(",").includes(kind)).map((kind) => (
            <option key={kind} value={kind}>
              {t(`strategy.${kind}`)}
            </option>
          ))}
        </select>
      </label>
      <p className="form-hint">{t(`strategy.desc${params.type}`)}</p>
      {fields.length === 0 ? (
        <p className="form-hint">{t("strategy.noParams")}</p>
      ) : (
        <div className="strategy-params">
          {PARAMETER_FIELDS[params.type].map((field) => {
            const numeric = fields.find((f) => f.key === field.key)!.numeric;
            return (
              <label className="form-field" key={field.key}>
                <span>{t(field.label)}</span>
                <input
                  type="number"
                  name={field.key}
                  min={field.min}
                  max={field.max}
                  step={field.step}
                  value={String(values[field.key])}
                  onChange={(e) => setField(field.key, numeric, e.target.value)}
                  onBlur={onParamBlur}
                />
                <small className="form-hint">{t(field.hint)}</small>
              </label>
            );
          })}
        </div>
      )}
      <p className="form-hint warmup-bars">{t("strategy.warmupBars", { bars: requiredBars(params) })}</p>
    </div>
  );
});
