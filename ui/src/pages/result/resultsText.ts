// The text summary that "copy results" puts on the clipboard.

import { compositionDisplayName } from "../../lib/format";
import type { BacktestDetail, Translate } from "./types";

const percent = (fraction: string) => (Number(fraction) * 100).toFixed(2);
const fixed = (value: string) => Number(value).toFixed(2);
// The system locale's grouping, without a currency sign.
const amount = (value: string) => Number(value).toLocaleString();

export function buildResultsText(detail: BacktestDetail, t: Translate): string {
  const { backtest, result } = detail;
  return t("backtest.metricsText", {
    name: backtest.name,
    strategy: compositionDisplayName(backtest.strategy_type, backtest.params_json),
    from: backtest.from_date,
    to: backtest.to_date,
    tradeCount: result.trade_count,
    totalReturn: percent(result.total_return),
    cagr: percent(result.cagr),
    maxDrawdown: percent(result.max_drawdown),
    winRate: percent(result.win_rate),
    sharpe: fixed(result.sharpe_ratio),
    profitFactor: fixed(result.profit_factor),
    avgProfit: amount(result.avg_profit),
    avgLoss: amount(result.avg_loss),
  });
}
