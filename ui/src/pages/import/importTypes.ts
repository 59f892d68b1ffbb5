// The shapes of the import commands' answers and of the column mapping, as
// the import page reads and sends them (field names are the back end's).

export type DateFormat = "SlashYmd" | "HyphenYmd" | "JapaneseYmd" | "SlashDmy" | "SlashMdy";
export type Delimiter = "Comma" | "Tab";

export interface ColumnMapping {
  date_col: number;
  open_col: number;
  high_col: number;
  low_col: number;
  close_col: number;
  volume_col: number;
  date_format: DateFormat;
  delimiter: Delimiter;
  has_header: boolean;
}

export interface CsvPreview {
  headers: string[];
  rows: string[][];
  total_columns: number;
  suggested_mapping: ColumnMapping | null;
}

export interface SavedMapping {
  name: string;
  mapping: ColumnMapping;
}

export interface ImportResult {
  instrument_id: number;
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
}

export type InstrumentTypeValue = "stock" | "etf" | "reit" | "other";
