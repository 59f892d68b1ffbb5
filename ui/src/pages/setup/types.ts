// Shapes of the back end's answers as this page reads them (the shared ones
// are the shell's).
export type { Instrument, PriceSummary, UserSettings } from "../../api/types";

export type AuditSeverity = "Error" | "Warning" | "Info";

export interface AuditFinding {
  category: string;
  severity: AuditSeverity;
  message_key: string;
  params: Record<string, string>;
}

export interface AuditResult {
  findings: AuditFinding[];
  can_execute: boolean;
}

// A stored run as the history and the result page hand it over in `cloneFrom`.
export interface BacktestRow {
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
  lot_size: number | null;
  order_validity_days: number | null;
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

export interface CompletePayload {
  backtest_id: number;
  detail: { backtest: { id: number } };
}
export interface CancelledPayload {
  backtest_id: number;
}
export interface ErrorPayload {
  backtest_id: number;
  error: string;
}
