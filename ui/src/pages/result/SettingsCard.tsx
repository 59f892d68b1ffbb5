// The run's settings as a two-column table of label and value.

import type { ReactNode } from "react";
import { t, tDynamic } from "../../i18n";
import {
  compositionDisplayName,
  currencySign,
  formatCurrency,
  formatPercentShort,
  orderTypeLabel,
} from "../../lib/format";
import { parseOrderType } from "../../lib/strategies";
import { percentFromDecimalText } from "./rates";
import { parseCommission, parseSlippage, storedSizingLabel } from "./request";
import { StatusBadge } from "./StatusBadge";
import type { BacktestDetail } from "./types";

export function SettingsCard({ detail }: { detail: BacktestDetail }) {
  const { backtest, result } = detail;
  const sign = currencySign(detail.market_code);
  const orderType = parseOrderType(backtest.order_type_json);
  const rows: [string, ReactNode][] = [
    [t("backtest.strategyLabel"), compositionDisplayName(backtest.strategy_type, backtest.params_json)],
    [t("backtest.periodLabel"), `${backtest.from_date} ~ ${backtest.to_date}`],
    [t("backtest.tradeCount"), String(result.trade_count)],
    [t("backtest.statusLabel"), <StatusBadge status={backtest.status} />],
    [t("backtest.adjustmentMethod"), tDynamic(`backtest.adjustment_${backtest.adjustment_method}`)],
    [t("backtest.initialCash"), formatCurrency(backtest.initial_cash, sign)],
    [t("backtest.positionSizing"), storedSizingLabel(backtest.position_sizing_json, detail.market_code)],
  ];
  if (backtest.take_profit_pct != null) {
    rows.push([t("backtest.takeProfit"), `${formatPercentShort(backtest.take_profit_pct)}%`]);
  }
  if (backtest.stop_loss_pct != null) {
    rows.push([t("backtest.stopLoss"), `${formatPercentShort(backtest.stop_loss_pct)}%`]);
  }
  if (orderType.type !== "Market") {
    rows.push([t("backtest.orderType"), orderTypeLabel(backtest.order_type_json)]);
  }
  rows.push([t("backtest.commissionRate"), `${percentFromDecimalText(parseCommission(backtest.commission_json).rate)}%`]);
  rows.push([t("backtest.slippageRate"), `${percentFromDecimalText(parseSlippage(backtest.slippage_json).rate)}%`]);

  return (
    <div className="card result-settings">
      <table className="settings-table">
        <tbody>
          {rows.map(([label, value]) => (
            <tr key={label}>
              <th scope="row">{label}</th>
              <td>{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

