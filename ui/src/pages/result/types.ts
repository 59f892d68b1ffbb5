// The stored-run shapes that the result, history and compare pages read, as
// the back end writes them: decimals travel as their decimal text, ids and
// counts as numbers, an absent optional value as null.

export interface Backtest {
  id: number;
  name: string;
  instrument_id: number;
  status: string;
  from_date: string;
  to_date: string;
  strategy_type: string;
  params_json: string;
  initial_cash: string;
  commission_json: string;
  slippage_json: string;
  engine_version: string;
  lot_size: number;
  order_validity_days: number;
  tags: string;
  memo: string;
  is_favorite: boolean;
  adjustment_method: string;
  created_at: string;
  completed_at: string | null;
  position_sizing_json: string;
  take_profit_pct: string | null;
  stop_loss_pct: string | null;
  order_type_json: string | null;
  allow_short: boolean;
}

export interface BacktestResult {
  id: number;
  backtest_id: number;
  total_return: string;
  cagr: string;
  max_drawdown: string;
  win_rate: string;
  trade_count: number;
  sharpe_ratio: string;
  profit_factor: string;
  avg_profit: string;
  avg_loss: string;
  benchmark_return: string | null;
  excess_return: string | null;
}

export interface BacktestTrade {
  id: number;
  backtest_id?: number;
  instrument_id?: number;
  entry_date: string;
  exit_date: string | null;
  entry_price: string;
  exit_price: string | null;
  quantity: number;
  net_profit: string | null;
  direction: string;
  legs_json: string | null;
}

export interface BacktestDetail {
  backtest: Backtest;
  result: BacktestResult;
  trades: BacktestTrade[];
  equity_curve: string[];
  equity_curve_dates: string[];
  market_code: string | null;
  adjustment_method: string;
  benchmark_equity_curve?: string[];
  benchmark_equity_dates?: string[];
  warmup_warning?: string;
}

// A message lookup: the id, optional named parameters, the text shown.
export type Translate = (id: string, params?: Record<string, unknown>) => string;
