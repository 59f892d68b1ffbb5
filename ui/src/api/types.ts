// Shapes of the back end's answers and requests that pages share. Keys are
// the back end's own (snake_case); decimals travel as decimal texts.
export type JsonObject = Record<string, unknown>;

export interface HealthStatus {
  ok: boolean;
  message: string;
}

export interface UserSettings {
  default_commission_rate: string;
  default_commission_minimum: string;
  default_slippage_rate: string;
  default_sizing_type: string;
  default_fixed_shares: number | null;
  default_fixed_amount: string | null;
  default_initial_cash: string;
  export_directory: string | null;
}

export type InstrumentType = "stock" | "etf" | "reit" | "other";

export interface ColumnMapping {
  date_col: number;
  open_col: number;
  high_col: number;
  low_col: number;
  close_col: number;
  volume_col: number;
  date_format: string;
  delimiter: string;
  has_header: boolean;
}

export interface SavedMapping {
  name: string;
  mapping: ColumnMapping;
}

export interface CsvPreview {
  headers: string[];
  rows: string[][];
  total_columns: number;
  suggested_mapping: ColumnMapping | null;
}

export interface ImportResult {
  instrument_code: string;
  source_type: string;
  row_count: number;
  warnings: string[];
  detected_format: string;
  date_range: [string, string] | null;
  has_adjusted_prices: boolean;
  gap_count: number;
  gap_details: string[];
  ohlc_warnings: string[];
  estimated_market: string | null;
  [key: string]: unknown;
}

// An instrument as the back end lists it.
export interface Instrument {
  id: number;
  code: string;
  name: string;
  market_code: string | null;
  market_name: string | null;
  sector_code: string | null;
  sector_name: string | null;
  instrument_type: string;
  listed_at: string | null;
  delisted_at: string | null;
  is_active: boolean;
}

export interface PriceSummary {
  price_count: number;
  earliest_date: string | null;
  latest_date: string | null;
  [key: string]: unknown;
}

export interface DataSource {
  id: number;
  source_type: string;
  source_name: string;
  priority: number;
  last_synced_at: string | null;
  is_enabled: boolean;
  [key: string]: unknown;
}

export interface DataSourceStats {
  source_id: number;
  price_count: number;
  [key: string]: unknown;
}

// The request a run is started with; the first nine fields are required.
export interface RunBacktestRequest {
  name: string;
  instrument_id: number;
  from_date: string;
  to_date: string;
  strategy_composition: JsonObject;
  initial_cash: string;
  position_sizing: JsonObject;
  commission: JsonObject;
  slippage: JsonObject;
  allow_short?: boolean | null;
  take_profit_pct?: string | null;
  stop_loss_pct?: string | null;
  order_type?: JsonObject | null;
  lot_size?: number | null;
  order_validity_days?: number | null;
  benchmark_instrument_id?: number | null;
}
