import { memo } from "react";
import { useMessages } from "./useMessages";
import { formatCurrency, strategyDisplayName } from "../../lib/format";
import type { StrategyParams } from "../../lib/strategies";
import type { OrderTypeName } from "./form";
import type { Instrument } from "./types";
import { ORDER_TYPE_LABEL } from "./ExecutionPreview";

interface SetupSummaryProps {
  instrument: Instrument | null;
  fromDate: string;
  toDate: string;
  strategies: readonly StrategyParams[];
  orderType: OrderTypeName;
  initialCash: string;
  currencySign: string;
  lotSize: string;
  allowShort: boolean;
  takeProfitPct: string;
  stopLossPct: string;
}

export const SetupSummary = memo(function SetupSummary(props: SetupSummaryProps) {
  const t = useMessages();
  const period = props.fromDate && props.toDate ? `${props.fromDate} ~ ${props.toDate}` : t("backtest.summaryNotSet");
  return (
    <div className="card setup-summary" data-testid="setup-summary">
      <h3>{t("backtest.summaryTitle")}</h3>
      <dl>
        <dt>{t("backtest.summaryInstrument")}</dt>
        <dd>{props.instrument ? props.instrument.name : t("backtest.summaryNotSelected")}</dd>
        <dt>{t("backtest.summaryPeriod")}</dt>
        <dd>{period}</dd>
        <dt>{t("backtest.summaryStrategy")}</dt>
        <dd>{props.strategies.map((s) => strategyDisplayName(s.type)).join(", ")}</dd>
        <dt>{t("backtest.summaryOrder")}</dt>
        <dd>{t(ORDER_TYPE_LABEL[props.orderType])}</dd>
        <dt>{t("backtest.summaryCapital")}</dt>
        <dd>{formatCurrency(props.initialCash, props.currencySign)}</dd>
        <dt>{t("backtest.summaryUnit")}</dt>
        <dd>{t("backtest.lotSizeUnit", { size: props.lotSize })}</dd>
        {props.allowShort && (
          <>
            <dt>{t("backtest.summaryShort")}</dt>
            <dd>{t("backtest.summaryShortEnabled")}</dd>
          </>
        )}
        {props.takeProfitPct.trim() !== "" && (
          <>
            <dt>{t("backtest.summaryTakeProfit")}</dt>
            <dd>{props.takeProfitPct}%</dd>
          </>
        )}
        {props.stopLossPct.trim() !== "" && (
          <>
            <dt>{t("backtest.summaryStopLoss")}</dt>
            <dd>{props.stopLossPct}%</dd>
          </>
        )}
      </dl>
    </div>
  );
});
