// The readers of single cells of a price file: prices, volumes, dates, and
// the instrument code the user typed. Every import path reads its cells
// through these, so a malformed cell is reported the same way everywhere: as
// an ImportError that carries the row and the cell exactly as it stood in
// the file, which the parsers turn into a "Row {}: " warning.
//
// These belong with the decoding (adapters::encoding) as the readers of the
// decoded text; they live in a file of their own to keep the decoders apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "adapters/import_error.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/result.h"

namespace kovalo::adapters {

// Without leading and trailing Unicode white space (U+3000, the ideographic
// space that Japanese exports pad with, included). Bytes that are not UTF-8
// are never white space.
std::string_view trim_cell(std::string_view cell);

// A price. "-", "--", "NA", "N/A" and "n/a" (after trimming and removing the
// thousands separators) mark a day without trades and give NoTradeData;
// anything else that is not a plain decimal gives NumberParse with `column`.
Result<Decimal, ImportError> parse_decimal_cell(std::string_view cell, std::size_t row, std::string_view column);

// A volume: an optional sign and ASCII digits after trimming and removing
// commas, within the signed 64-bit range. No no-trade marker here, so "-"
// fails. Errors are NumberParse with the column "volume".
Result<std::int64_t, ImportError> parse_volume_cell(std::string_view cell, std::size_t row);

// A volume that may carry a K, M or B multiplier ("1.5K" is 1500, truncated
// toward zero); empty and "-" are 0. A cell without a multiplier is read by
// parse_volume_cell, and its error then carries the trimmed text without
// commas.
Result<std::int64_t, ImportError> parse_scaled_volume(std::string_view cell, std::size_t row);

// A date cell of the formats with ASCII dates: trimmed, then the whole cell
// must match `pattern`. DateParse carries the cell as it stood.
Result<Date, ImportError> parse_date_cell(std::string_view cell, std::size_t row, std::string_view pattern);

// "2024年1月4日", with full-width digits read as ASCII ones.
Result<Date, ImportError> parse_japanese_date(std::string_view cell, std::size_t row);

// The code as the instrument is stored: trimmed, one exchange suffix (".T",
// ".t", ".US", ".us", ".NYSE", ".NASDAQ") removed, leading zeros of an
// all-digit code dropped, letters upper-cased. Only ASCII letters, digits
// and "." may remain; otherwise InvalidInstrumentCode with the code as
// typed ("empty" for a blank one).
Result<std::string, ImportError> normalize_instrument_code(std::string_view code);

}  // namespace kovalo::adapters
