import { memo } from "react";
import { useMessages } from "./useMessages";
import { formatCurrency } from "../../lib/format";
import type { OrderTypeName } from "./form";
import type { PriceSummary } from "./types";

interface ExecutionPreviewProps {
  initialCash: string;
  currencySign: string;
  lotSize: string;
  orderType: OrderTypeName;
  orderValidityDays: string;
  priceSummary: PriceSummary | null;
  requiredBars: number;
}

export const ORDER_TYPE_LABEL: Record<OrderTypeName, string> = {
  Market: "backtest.orderMarket",
  Limit: "backtest.orderLimit",
  Stop: "backtest.orderStop",
};

export const ExecutionPreview = memo(function ExecutionPreview({
  initialCash,
  currencySign,
  lotSize,
  orderType,
  orderValidityDays,
  priceSummary,
  requiredBars,
}: ExecutionPreviewProps) {
  const t = useMessages();
  const insufficient = priceSummary !== null && priceSummary.price_count < requiredBars;
  return (
    <div className="card execution-preview" data-testid="execution-preview">
      <h3>{t("backtest.executionPreview")}</h3>
      <dl className="preview-grid">
        <dt>{t("backtest.previewInitialCash")}</dt>
        <dd>{formatCurrency(initialCash, currencySign)}</dd>
        <dt>{t("backtest.previewLotSize")}</dt>
        <dd>{t("backtest.lotSizeUnit", { size: lotSize })}</dd>
        <dt>{t("backtest.previewOrderType")}</dt>
        <dd>{t(ORDER_TYPE_LABEL[orderType])}</dd>
        {orderType !== "Market" && (
          <>
            <dt>{t("backtest.previewValidity")}</dt>
            <dd>{t("backtest.previewValidityDays", { days: orderValidityDays })}</dd>
          </>
        )}
        <dt>{t("backtest.previewDataCount")}</dt>
        <dd data-testid="preview-data-count">{priceSummary ? priceSummary.price_count : "-"}</dd>
        <dt>{t("backtest.previewMinBars")}</dt>
        <dd data-testid="preview-min-bars">{requiredBars}</dd>
      </dl>
      {insufficient && (
        <div className="alert alert-error" role="alert" data-testid="insufficient-data">
          {t("backtest.insufficientData", { count: priceSummary.price_count, required: requiredBars })}
        </div>
      )}
    </div>
  );
});
