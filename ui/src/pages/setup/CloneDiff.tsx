import { memo } from "react";
import { useMessages } from "./useMessages";
import type { BacktestRow } from "./types";
import type { SetupForm } from "./form";
import { cloneDifferences } from "./clone";

interface CloneDiffProps {
  source: BacktestRow;
  form: SetupForm;
}

export const CloneDiff = memo(function CloneDiff({ source, form }: CloneDiffProps) {
  const t = useMessages();
  const differences = cloneDifferences(source, form);
  if (differences.length === 0) return null;
  return (
    <div className="clone-diff" data-testid="clone-diff">
      <h4>{t("backtest.cloneDiffTitle")}</h4>
      <ul>
        {differences.map((d) => (
          <li key={d.labelKey} data-label={d.labelKey}>
            {t(d.labelKey)}: {d.from} → {d.to}
          </li>
        ))}
      </ul>
    </div>
  );
});
