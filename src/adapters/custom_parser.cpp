// Price files read through a column mapping, and their preview. See custom_parser.h.
#include "adapters/custom_parser.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "adapters/analysis.h"
#include "adapters/cells.h"
#include "adapters/csv_reader.h"
#include "adapters/encoding.h"

namespace kovalo::adapters::custom_parser {

namespace {

// Counts the rows looked at, including those whose date cell decides nothing.
constexpr std::size_t kGuessRows = 20;

// Room for one row per line, but never more than one per 32 bytes, so that
// a file of blank lines does not reserve many times its own size.
std::size_t expected_rows(std::string_view text) {
    // A text of 3,200 bytes with 2,000 line feeds reserves min(2000, 3200 / 32 + 1) = 101 rows. It
    // is a hint for reserve and no limit, as the vector grows past it when needed.
    constexpr std::size_t kShortestUsualRow = 32;
    auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // Text that ends its lines with CR alone has no line feed to count.
    if (lines == 0) lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    return std::min(lines, text.size() / kShortestUsualRow + 1);
}

Result<void, ImportError> check_distinct_columns(const ColumnMapping& m) {
    std::unordered_set<std::uint64_t> seen;
    for (std::uint64_t col : {m.date_col, m.open_col, m.high_col, m.low_col, m.close_col, m.volume_col}) {
        // The insert fails on the second use of a number, so with date 0, open 1 and high 1 the
        // error names column 1.
        if (!seen.insert(col).second) return fail(ImportError::duplicate_column(static_cast<std::size_t>(col)));
    }
    return {};
}

// One past the largest field number. A number at the very top of the range
// cannot be met by any record, and stays so instead of wrapping to 0.
std::uint64_t required_fields(const ColumnMapping& m) {
    // Columns 0 to 5 give a top of 5 and so 6 required fields.
    const std::uint64_t top = std::max({m.date_col, m.open_col, m.high_col, m.low_col, m.close_col, m.volume_col});
    return top == std::numeric_limits<std::uint64_t>::max() ? top : top + 1;
}

// The record must have at least required_fields(m) fields, because `cell` indexes without a bounds
// check; parse_mapped_text sees to that first. The cells are read in a fixed order and the first
// failure is returned. A record with a bad date and "-" as its open price is therefore reported
// for its date, and not skipped as a day without trades.
Result<ParsedPriceRow, ImportError> read_mapped_record(const std::vector<std::string>& fields, std::size_t row,
                                                       const ColumnMapping& m) {
    const auto cell = [&](std::uint64_t col) -> std::string_view { return fields[static_cast<std::size_t>(col)]; };
    ParsedPriceRow p;
    // Japanese dates have a reader of their own because full-width digits must become ASCII before
    // the pattern is matched.
    if (m.date_format == DateFormat::JapaneseYmd) {
        KV_TRY(p.date, parse_japanese_date(cell(m.date_col), row));
    } else {
        KV_TRY(p.date, parse_date_cell(cell(m.date_col), row, date_format_pattern(m.date_format)));
    }
    KV_TRY(p.open, parse_decimal_cell(cell(m.open_col), row, "open"));
    KV_TRY(p.high, parse_decimal_cell(cell(m.high_col), row, "high"));
    KV_TRY(p.low, parse_decimal_cell(cell(m.low_col), row, "low"));
    KV_TRY(p.close, parse_decimal_cell(cell(m.close_col), row, "close"));
    // The volume reader knows no marker for a day without trades, so "-" here is a number error
    // and leads to a warning, even when all four prices were read.
    KV_TRY(p.volume, parse_volume_cell(cell(m.volume_col), row));
    // Comes last because it compares prices that must all have been read; a message means the
    // check failed.
    if (auto message = check_ohlc(p)) return fail(ImportError::ohlc_validation(row, std::move(*message)));
    return p;
}

// Lower-cased for the keyword search. The keywords are ASCII words and kanji,
// and no character outside ASCII lower-cases to a sequence that could
// complete one of them (İ becomes i with a combining dot, which no keyword
// continues with), so ASCII case folding finds exactly what the full Unicode
// mapping would.
std::string search_form(std::string_view header) {
    std::string out;
    out.reserve(header.size());
    for (char c : header) {
        // Quotes can remain inside a field the reader has split, and one in the middle of a word
        // would hide the keyword.
        if (c == '"') continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// ASCII digits with an optional leading "+", within 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so `v` is below 2^32 before the next multiplication and the
        // 64-bit sum cannot wrap, however long the cell.
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// Nothing returned means that this cell leaves the format open and the caller should try the next
// row.
std::optional<DateFormat> format_of_cell(std::string_view cell) {
    std::string_view t = trim_cell(cell);
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    if (t.find("年") != std::string_view::npos) return DateFormat::JapaneseYmd;
    if (t.find('-') != std::string_view::npos) return DateFormat::HyphenYmd;
    if (t.find('/') == std::string_view::npos) return std::nullopt;
    if (std::count(t.begin(), t.end(), '/') != 2) return std::nullopt;
    const auto first = read_u32(t.substr(0, t.find('/')));
    if (!first) return std::nullopt;
    // No day or month reaches 32, so the first number is a year: 2024/01/05.
    if (*first >= 32) return DateFormat::SlashYmd;
    // 13 to 31 can be a day but not a month: 25/01/2024.
    if (*first >= 13) return DateFormat::SlashDmy;
    // Up to 12 it may be either, as in 05/01/2024.
    return std::nullopt;
}

Delimiter separator_of(std::string_view first_line) {
    // The comma wins when the line has both, so a tab inside a comma-separated header does not
    // change the choice.
    if (first_line.find(',') != std::string_view::npos) return Delimiter::Comma;
    if (first_line.find('\t') != std::string_view::npos) return Delimiter::Tab;
    return Delimiter::Comma;
}

std::optional<ColumnMapping> suggest_mapping(const CsvPreview& p, Delimiter delimiter) {
    // The order fixes what each index of `found` means in the assignments below.
    const HeaderKeywords keywords[] = {kDateKeywords,  kOpenKeywords,  kHighKeywords,
                                       kLowKeywords,   kCloseKeywords, kVolumeKeywords};
    std::size_t found[6] = {};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto col = find_header_column(p.headers, keywords[i]);
        // One column without a match drops the whole suggestion; a partial mapping is never
        // offered.
        if (!col) return std::nullopt;
        found[i] = *col;
    }
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            // One header can match two keyword sets. Such a mapping would be refused by
            // check_distinct_columns on import, so it is not suggested.
            if (found[i] == found[j]) return std::nullopt;
        }
    }
    ColumnMapping m;
    m.date_col = found[0];
    m.open_col = found[1];
    m.high_col = found[2];
    m.low_col = found[3];
    m.close_col = found[4];
    m.volume_col = found[5];
    // Sees just the rows the preview kept, so a row limit of 0 leaves it with the default format.
    m.date_format = guess_date_format(p.rows, found[0]);
    m.delimiter = delimiter;
    m.has_header = true;
    return m;
}

}  // namespace

Result<ParsedCsv, ImportError> parse_mapped_text(std::string_view text, std::string_view instrument_code,
                                                 const ColumnMapping& mapping) {
    ParsedCsv out;
    out.source_type = SourceType::CustomCsv;
    // The code and the mapping are checked before a record is read, so either error comes ahead of
    // anything wrong in the text.
    KV_TRY(out.instrument_code, normalize_instrument_code(instrument_code));
    KV_TRY_VOID(check_distinct_columns(mapping));
    const std::uint64_t required = required_fields(mapping);

    out.rows.reserve(expected_rows(text));
    CsvReader reader(text, delimiter_char(mapping.delimiter));
    CsvRecord record;
    // The result can be ignored: without a header there is no further record either, and the empty
    // result is refused at the end.
    if (mapping.has_header) (void)reader.next(record);
    // A header takes row 1 whether or not the file has one to give.
    const std::size_t first_row = mapping.has_header ? 2 : 1;
    // `row` moves on for skipped records too, so the numbers in the warnings keep matching the
    // position in the file.
    for (std::size_t row = first_row; reader.next(record); ++row) {
        if (record.fields.size() < required) {
            out.warnings.push_back("Row " + std::to_string(row) + ": expected at least " + std::to_string(required) +
                                   " columns, got " + std::to_string(record.fields.size()));
            continue;
        }
        auto read = read_mapped_record(record.fields, row, mapping);
        if (read.ok()) {
            out.rows.push_back(std::move(read).value());
        } else if (read.error().kind != ImportError::Kind::NoTradeData) {
            out.warnings.push_back("Row " + std::to_string(row) + ": " + read.error().display());
        }
    }
    // The warnings collected so far are dropped with `out`; the caller gets the error alone.
    if (out.rows.empty()) return fail(ImportError::empty_csv());
    out.row_count = out.rows.size();
    return out;
}

Result<ParsedCsv, ImportError> parse_mapped_csv(std::span<const std::uint8_t> bytes, std::string_view instrument_code,
                                                const ColumnMapping& mapping) {
    KV_TRY(const std::string text, decode_csv_bytes(bytes));
    // The reader works on a view of `text`, which lives until this call has returned.
    return parse_mapped_text(text, instrument_code, mapping);
}

// Returns the leftmost header that contains either keyword. Headers are lower-cased and keywords
// are not, so the English ones must be given in lower case.
std::optional<std::size_t> find_header_column(std::span<const std::string> headers, HeaderKeywords keywords) {
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::string h = search_form(headers[i]);
        if (h.find(keywords.english) != std::string::npos || h.find(keywords.japanese) != std::string::npos) return i;
    }
    return std::nullopt;
}

DateFormat guess_date_format(std::span<const std::vector<std::string>> rows, std::size_t column) {
    const std::size_t n = std::min(rows.size(), kGuessRows);
    for (std::size_t i = 0; i < n; ++i) {
        // Records may differ in length, and a short one is passed over.
        if (column >= rows[i].size()) continue;
        // The first row that decides settles it: 05/01/2024 leaves it open, then 25/01/2024 gives
        // SlashDmy.
        if (auto format = format_of_cell(rows[i][column])) return *format;
    }
    return DateFormat::SlashMdy;
}

Result<CsvPreview, ImportError> preview_csv(std::span<const std::uint8_t> bytes, std::size_t row_limit) {
    KV_TRY(const std::string text, decode_csv_bytes(bytes));
    // Text of nothing but white space is refused before a header line is looked for.
    if (trim_cell(text).empty()) return fail(ImportError::empty_csv());
    KV_TRY(const std::string_view first_line, header_line(text));
    const Delimiter delimiter = separator_of(first_line);

    CsvPreview p;
    CsvReader reader(text, delimiter_char(delimiter));
    CsvRecord record;
    // The fields are moved out, which is fine for the next read because the reader clears them
    // before filling them again.
    if (reader.next(record)) p.headers = std::move(record.fields);
    // The reader goes no further than the records shown, however long the
    // file is.
    while (p.rows.size() < row_limit && reader.next(record)) p.rows.push_back(record.fields);
    // Counts the fields of the header record; longer data records do not raise it.
    p.total_columns = p.headers.size();
    // Needs the headers and rows in place, as it searches the first and guesses the date format
    // from the second.
    p.suggested_mapping = suggest_mapping(p, delimiter);
    return p;
}

}  // namespace kovalo::adapters::custom_parser
