// Rules of the import page that need no component: which files it takes,
// and the column mapping it starts from.
import type { MessageId } from "../../i18n";
import type { ColumnMapping, CsvPreview, DateFormat, Delimiter } from "./importTypes";

// The file crosses to the back end whole, in memory on both sides, and the
// back end sets no limit of its own; so the page refuses larger files
// before it reads them.
export const MAX_IMPORT_FILE_BYTES = 100 * 1024 * 1024;

export function isFileTooLarge(size: number): boolean {
  return size > MAX_IMPORT_FILE_BYTES;
}

// Only drops are held to the name: the picker already filters by ".csv",
// and what the user picks there is taken as chosen.
export function isCsvFileName(name: string): boolean {
  return name.endsWith(".csv");
}

type ColumnField = "date_col" | "open_col" | "high_col" | "low_col" | "close_col" | "volume_col";

export const MAPPING_FIELDS: ReadonlyArray<{ field: ColumnField; labelKey: MessageId }> = [
  { field: "date_col", labelKey: "mapping.dateCol" },
  { field: "open_col", labelKey: "mapping.openCol" },
  { field: "high_col", labelKey: "mapping.highCol" },
  { field: "low_col", labelKey: "mapping.lowCol" },
  { field: "close_col", labelKey: "mapping.closeCol" },
  { field: "volume_col", labelKey: "mapping.volumeCol" },
];

// SlashMdy is not offered; a suggested or saved mapping that holds it is
// kept and sent unchanged.
export const DATE_FORMAT_OPTIONS: ReadonlyArray<{ value: DateFormat; caption: string }> = [
  { value: "SlashYmd", caption: "YYYY/MM/DD" },
  { value: "HyphenYmd", caption: "YYYY-MM-DD" },
  { value: "JapaneseYmd", caption: "YYYY年MM月DD日" },
  { value: "SlashDmy", caption: "DD/MM/YYYY" },
];

export const DELIMITER_OPTIONS: ReadonlyArray<{ value: Delimiter; labelKey: MessageId }> = [
  { value: "Comma", labelKey: "mapping.delimiterComma" },
  { value: "Tab", labelKey: "mapping.delimiterTab" },
];

export function defaultMapping(preview: CsvPreview): ColumnMapping {
  if (preview.suggested_mapping) return { ...preview.suggested_mapping };
  const last = Math.max(preview.total_columns - 1, 0);
  const column = (n: number) => Math.min(n, last);
  return {
    date_col: column(0),
    open_col: column(1),
    high_col: column(2),
    low_col: column(3),
    close_col: column(4),
    volume_col: column(5),
    date_format: "SlashYmd",
    delimiter: "Comma",
    has_header: true,
  };
}

export const REQUIRED_COLUMNS = 6;

export function hasEnoughColumns(preview: CsvPreview): boolean {
  return preview.total_columns >= REQUIRED_COLUMNS;
}

// The preview was split with the delimiter the back end found; a different
// choice is only applied on import, which the form says.
export function delimiterDiffers(preview: CsvPreview, chosen: string): boolean {
  return chosen !== (preview.suggested_mapping?.delimiter ?? "Comma");
}

export function columnCaption(index: number, header: string | undefined): string {
  return header ? `${index}: ${header}` : String(index);
}

// A text field's value as sent: trimmed, and null when nothing is left.
export function optionalText(value: string): string | null {
  const trimmed = value.trim();
  return trimmed === "" ? null : trimmed;
}
