// Price files of any layout, read through a ColumnMapping, and the preview
// that proposes a mapping for such a file.
//
// The mapped reading is as lenient as the known formats': a record that is
// too short or holds a bad cell is skipped with a "Row {}: " warning, a day
// without trades is skipped silently. Only undecodable bytes, an invalid
// code, a field assigned to two values and a file without a usable row
// refuse the file. Rows keep file order, and no adjusted closes are read.
//
// The preview decodes the whole file but reads only the header and the few
// records it shows, so its cost does not grow with the number of rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/column_mapping.h"
#include "adapters/import_error.h"
#include "adapters/parsed.h"
#include "core/result.h"

namespace kovalo::adapters::custom_parser {

// The records of an already decoded text read with `mapping`, after the
// code is normalised and the six field numbers are checked to differ
// (DuplicateColumn names the first one met twice, in the order date, open,
// high, low, close, volume). Rows are numbered from 1, or from 2 when the
// first record is a header.
Result<ParsedCsv, ImportError> parse_mapped_text(std::string_view text, std::string_view instrument_code,
                                                 const ColumnMapping& mapping);

// The same after decoding the bytes.
Result<ParsedCsv, ImportError> parse_mapped_csv(std::span<const std::uint8_t> bytes, std::string_view instrument_code,
                                                const ColumnMapping& mapping);

// The English and the Japanese word by which a header names a value.
struct HeaderKeywords {
    std::string_view english;
    std::string_view japanese;
};

inline constexpr HeaderKeywords kDateKeywords{"date", "日付"};
inline constexpr HeaderKeywords kOpenKeywords{"open", "始値"};
inline constexpr HeaderKeywords kHighKeywords{"high", "高値"};
inline constexpr HeaderKeywords kLowKeywords{"low", "安値"};
inline constexpr HeaderKeywords kCloseKeywords{"close", "終値"};
inline constexpr HeaderKeywords kVolumeKeywords{"volume", "出来高"};

// The first header that, lower-cased and without double quotes, contains
// either keyword; so "Adj Close" is taken for "close" when it comes first.
std::optional<std::size_t> find_header_column(std::span<const std::string> headers, HeaderKeywords keywords);

// The date format the cells of field `column` suggest, judged from their
// text alone over at most the first 20 rows: 年 means JapaneseYmd, "-"
// HyphenYmd, and a/b/c with a first part of 32 or more SlashYmd, of 13 to 31
// SlashDmy. SlashMdy when no row decides.
DateFormat guess_date_format(std::span<const std::vector<std::string>> rows, std::size_t column);

struct CsvPreview {
    // The first record's fields.
    std::vector<std::string> headers;
    // The records after it, each with all its fields.
    std::vector<std::vector<std::string>> rows;
    std::uint64_t total_columns = 0;
    std::optional<ColumnMapping> suggested_mapping;
};

// The header and at most `row_limit` records after it, with a mapping
// proposed from the header words when all six values are found in six
// different fields. The separator is a comma unless the first line holds a
// tab and no comma. Fails only with Encoding, or EmptyCsv for a blank text.
Result<CsvPreview, ImportError> preview_csv(std::span<const std::uint8_t> bytes, std::size_t row_limit);

}  // namespace kovalo::adapters::custom_parser
