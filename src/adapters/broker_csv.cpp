// Reading a price file of a known source, from bytes to rows. See broker_csv.h.
#include "adapters/broker_csv.h"

#include <algorithm>
#include <string>
#include <utility>

#include "adapters/cells.h"
#include "adapters/csv_reader.h"
#include "adapters/detection.h"
#include "adapters/encoding.h"
#include "adapters/investing_parser.h"
#include "adapters/rakuten_parser.h"
#include "adapters/sbi_parser.h"
#include "adapters/yahoo_parser.h"

namespace kovalo::adapters {

namespace {

// Runs `read` (fields, row, out) -> Result<void, ImportError>, which keeps
// the record in `out` on success, over every data record. The reader consumes
// the header itself, so the first data record is row 2; the row number is the
// record's position, which differs from the line number once a quoted field
// spans lines.
// Rows are large, and growing the list by doubling costs more than the
// cells do on big files, so room is made up front: one row per line, but
// never more than one per 32 bytes (a real row is longer), so that a file of
// blank lines does not reserve many times its own size. Shorter rows simply
// grow the list. CR-only files count their CRs.
std::size_t expected_rows(std::string_view text) {
    constexpr std::size_t kShortestUsualRow = 32;
    auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (lines == 0) lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    return std::min(lines, text.size() / kShortestUsualRow + 1);
}

template <class Read>
void read_records(std::string_view text, std::size_t min_fields, Read read, ParsedCsv& out) {
    out.rows.reserve(expected_rows(text));
    if (out.adjusted_closes) out.adjusted_closes->reserve(out.rows.capacity());
    CsvReader reader(text);
    CsvRecord record;
    if (!reader.next(record)) return;
    while (reader.next(record)) {
        const std::size_t row = record.number;
        if (record.fields.size() < min_fields) {
            out.warnings.push_back("Row " + std::to_string(row) + ": expected at least " + std::to_string(min_fields) +
                                   " columns, got " + std::to_string(record.fields.size()));
            continue;
        }
        auto kept = read(std::span<const std::string>(record.fields), row, out);
        if (kept.ok() || kept.error().kind == ImportError::Kind::NoTradeData) continue;
        out.warnings.push_back("Row " + std::to_string(row) + ": " + kept.error().display());
    }
}

template <class ReadRow>
auto keep_row(ReadRow read_row) {
    return [read_row](std::span<const std::string> fields, std::size_t row, ParsedCsv& out) -> Result<void, ImportError> {
        KV_TRY(ParsedPriceRow p, read_row(fields, row));
        out.rows.push_back(std::move(p));
        return {};
    };
}

Result<void, ImportError> keep_us_row(std::span<const std::string> fields, std::size_t row, ParsedCsv& out) {
    KV_TRY(yahoo_parser::UsRecord us, yahoo_parser::read_us_record(fields, row));
    out.rows.push_back(std::move(us.row));
    out.adjusted_closes->push_back(us.adjusted_close);
    return {};
}

}  // namespace

Result<ParsedCsv, ImportError> parse_broker_text(std::string_view text, std::string_view instrument_code) {
    KV_TRY(const std::string_view header, header_line(text));
    const auto detected = detect_source_type(header);
    if (!detected) return fail(ImportError::unknown_format());

    ParsedCsv out;
    out.source_type = *detected;
    switch (*detected) {
        case SourceType::YahooFinanceVip:
            read_records(text, yahoo_parser::kVipMinFields, keep_row(yahoo_parser::read_vip_record), out);
            break;
        case SourceType::YahooFinanceUs:
            out.adjusted_closes.emplace();
            read_records(text, yahoo_parser::kUsMinFields, keep_us_row, out);
            break;
        case SourceType::InvestingCom:
            read_records(text, investing_parser::kMinFields, keep_row(investing_parser::read_record), out);
            break;
        case SourceType::RakutenMarketSpeed2:
            read_records(text, rakuten_parser::kMinFields, keep_row(rakuten_parser::read_record), out);
            break;
        case SourceType::SbiHyperSbi2:
            read_records(text, sbi_parser::kMinFields, keep_row(sbi_parser::read_record), out);
            break;
        case SourceType::CustomCsv: return fail(ImportError::unknown_format());
    }
    if (out.rows.empty()) return fail(ImportError::empty_csv());

    // These two export newest first. The list is turned around as a whole,
    // never sorted, so a file that is already oldest first comes out newest
    // first.
    if (*detected == SourceType::YahooFinanceVip || *detected == SourceType::InvestingCom) {
        std::reverse(out.rows.begin(), out.rows.end());
    }
    KV_TRY(out.instrument_code, normalize_instrument_code(instrument_code));
    out.row_count = out.rows.size();
    return out;
}

Result<ParsedCsv, ImportError> parse_broker_csv(std::span<const std::uint8_t> bytes, std::string_view instrument_code) {
    KV_TRY(const std::string text, decode_csv_bytes(bytes));
    return parse_broker_text(text, instrument_code);
}

}  // namespace kovalo::adapters
