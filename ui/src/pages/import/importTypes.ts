// The import commands' shapes are the command client's; the page narrows
// the two enumerations it offers as choices.
export type {
  ColumnMapping,
  CsvPreview,
  ImportResult,
  InstrumentType as InstrumentTypeValue,
  SavedMapping,
} from "../../api/types";

export type DateFormat = "SlashYmd" | "HyphenYmd" | "JapaneseYmd" | "SlashDmy" | "SlashMdy";
export type Delimiter = "Comma" | "Tab";
