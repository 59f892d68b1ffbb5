import { memo, useCallback, useRef } from "react";
import { useMessages } from "./useMessages";
import {
  COMBINING_MODES,
  STRATEGY_KINDS,
  defaultStrategyParams,
  type CombiningMode,
  type StrategyParams,
} from "../../lib/strategies";
import { StrategySlot } from "./StrategySlot";

export const MAX_STRATEGIES = 3;

interface StrategyListProps {
  strategies: readonly StrategyParams[];
  combiningMode: CombiningMode;
  onStrategiesChange: (strategies: StrategyParams[]) => void;
  onCombiningModeChange: (mode: CombiningMode) => void;
  onParamBlur: () => void;
}

// The first kind, in kind order, that no slot uses.
export function nextFreeKind(strategies: readonly StrategyParams[]) {
  return STRATEGY_KINDS.find((kind) => !strategies.some((s) => s.type === kind)) ?? "MovingAverageCross";
}

export const StrategyList = memo(function StrategyList({
  strategies,
  combiningMode,
  onStrategiesChange,
  onCombiningModeChange,
  onParamBlur,
}: StrategyListProps) {
  const t = useMessages();
  const full = strategies.length >= MAX_STRATEGIES;

  // The slot callbacks read the list through a ref, so that they stay the
  // same across keystrokes and only the edited slot renders again.
  const current = useRef(strategies);
  current.current = strategies;
  const changeSlot = useCallback(
    (index: number, params: StrategyParams) => onStrategiesChange(current.current.map((s, i) => (i === index ? params : s))),
    [onStrategiesChange],
  );
  const removeSlot = useCallback(
    (index: number) => {
      if (current.current.length > 1) onStrategiesChange(current.current.filter((_, i) => i !== index));
    },
    [onStrategiesChange],
  );
  const addSlot = () => {
    if (!full) onStrategiesChange([...strategies, defaultStrategyParams(nextFreeKind(strategies))]);
  };

  return (
    <div className="strategy-list">
      {strategies.map((params, index) => (
        <StrategySlot
          key={index}
          index={index}
          params={params}
          takenKinds={strategies
            .filter((_, i) => i !== index)
            .map((s) => s.type)
            .join(",")}
          canRemove={strategies.length > 1}
          onChange={changeSlot}
          onRemove={removeSlot}
          onParamBlur={onParamBlur}
        />
      ))}
      <button type="button" className="btn btn-secondary" disabled={full} onClick={addSlot}>
        {t(full ? "strategy.addStrategyMax" : "strategy.addStrategy")}
      </button>
      {strategies.length >= 2 && (
        <fieldset className="combining-mode">
          <legend>{t("strategy.combiningMode")}</legend>
          {COMBINING_MODES.map((mode) => (
            <label key={mode} className="radio-option">
              <input
                type="radio"
                name="combining-mode"
                value={mode}
                checked={combiningMode === mode}
                onChange={() => onCombiningModeChange(mode)}
              />
              {t(`strategy.mode${mode}`)}
            </label>
          ))}
          <p className="form-hint">{t(`strategy.desc${combiningMode}`)}</p>
          <p className="form-hint combining-example">{t(`strategy.example${combiningMode}`)}</p>
        </fieldset>
      )}
    </div>
  );
});
