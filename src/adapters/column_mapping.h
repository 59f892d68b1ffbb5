// How a CSV of no known layout is read: a ColumnMapping names the field of
// each value, the date pattern, the separator and whether a header comes
// first. A SavedMapping is one under the name the user gave it, kept as JSON
// text with its custom data source so that the mapping form can offer it
// again.
//
// Reading checks form and type only. Field numbers beyond a file's fields
// and a number used twice are the import's to find, against the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/result.h"

namespace kovalo::adapters {

// The order is fixed: it is the order the front end offers them in.
enum class DateFormat {
    SlashYmd,     // 2024/01/05
    HyphenYmd,    // 2024-01-05
    JapaneseYmd,  // 2024年1月5日, full-width digits accepted
    SlashDmy,     // 05/01/2024 is 5 January
    SlashMdy,     // 01/05/2024 is 5 January
};

enum class Delimiter { Comma, Tab };

inline constexpr std::array<std::string_view, 5> kDateFormatNames = {"SlashYmd", "HyphenYmd", "JapaneseYmd",
                                                                     "SlashDmy", "SlashMdy"};
inline constexpr std::array<std::string_view, 2> kDelimiterNames = {"Comma", "Tab"};

std::string_view date_format_name(DateFormat format);
// The strftime-style pattern a date cell must match as a whole
// ("%Y年%m月%d日" for JapaneseYmd).
std::string_view date_format_pattern(DateFormat format);

std::string_view delimiter_name(Delimiter delimiter);
char delimiter_char(Delimiter delimiter);

// 0-based numbers of the fields as the CSV reader splits a record.
struct ColumnMapping {
    std::uint64_t date_col = 0;
    std::uint64_t open_col = 0;
    std::uint64_t high_col = 0;
    std::uint64_t low_col = 0;
    std::uint64_t close_col = 0;
    std::uint64_t volume_col = 0;
    DateFormat date_format = DateFormat::SlashYmd;
    Delimiter delimiter = Delimiter::Comma;
    bool has_header = true;

    bool operator==(const ColumnMapping&) const = default;
};

struct SavedMapping {
    std::string name;
    ColumnMapping mapping;

    bool operator==(const SavedMapping&) const = default;
};

// The variant names exactly, letter case included.
ReadResult<DateFormat> read_date_format(const Json& v);
ReadResult<Delimiter> read_delimiter(const Json& v);

// All members required; members of other names are ignored. Field numbers
// are JSON integers 0..2^64-1.
ReadResult<ColumnMapping> read_column_mapping(const Json& v);
ReadResult<SavedMapping> read_saved_mapping(const Json& v);

// A stored SavedMapping text: one JSON value and nothing after it but white
// space. A member of either type that stands twice is refused
// ("duplicate field `{}`"); members the types do not know are ignored even
// when they repeat.
ReadResult<SavedMapping> read_saved_mapping_text(std::string_view text);

// {"date_col":0,...,"volume_col":5,"date_format":"SlashYmd","delimiter":"Comma","has_header":true}
OrderedJson write_column_mapping(const ColumnMapping& mapping);
// {"name":"...","mapping":{...}}
OrderedJson write_saved_mapping(const SavedMapping& saved);
// The compact text of write_saved_mapping, as a data source keeps it.
std::string saved_mapping_text(const SavedMapping& saved);

}  // namespace kovalo::adapters
