// The parsers of the two Yahoo exports. See yahoo_parser.h.
#include "adapters/yahoo_parser.h"

#include "adapters/analysis.h"
#include "adapters/cells.h"

namespace kovalo::adapters::yahoo_parser {

Result<ParsedPriceRow, ImportError> read_vip_record(std::span<const std::string> fields, std::size_t row) {
    ParsedPriceRow p;
    KV_TRY(p.date, parse_japanese_date(fields[0], row));
    KV_TRY(p.open, parse_decimal_cell(fields[1], row, "open"));
    KV_TRY(p.high, parse_decimal_cell(fields[2], row, "high"));
    KV_TRY(p.low, parse_decimal_cell(fields[3], row, "low"));
    KV_TRY(p.close, parse_decimal_cell(fields[4], row, "close"));
    KV_TRY(p.volume, parse_volume_cell(fields[5], row));
    if (auto message = check_ohlc(p)) return fail(ImportError::ohlc_validation(row, std::move(*message)));
    return p;
}

Result<UsRecord, ImportError> read_us_record(std::span<const std::string> fields, std::size_t row) {
    UsRecord us;
    ParsedPriceRow& p = us.row;
    KV_TRY(p.date, parse_date_cell(fields[0], row, "%Y-%m-%d"));
    KV_TRY(p.open, parse_decimal_cell(fields[1], row, "open"));
    KV_TRY(p.high, parse_decimal_cell(fields[2], row, "high"));
    KV_TRY(p.low, parse_decimal_cell(fields[3], row, "low"));
    KV_TRY(p.close, parse_decimal_cell(fields[4], row, "close"));
    KV_TRY(us.adjusted_close, parse_decimal_cell(fields[5], row, "adj_close"));
    KV_TRY(p.volume, parse_volume_cell(fields[6], row));
    // The import scales the row by adjusted close / close and divides the
    // volume by that factor, which only a positive adjusted close allows.
    if (!us.adjusted_close.is_positive()) {
        return fail(
            ImportError::ohlc_validation(row, "Adj Close is zero or negative: " + us.adjusted_close.to_string()));
    }
    if (auto message = check_ohlc(p)) return fail(ImportError::ohlc_validation(row, std::move(*message)));
    return us;
}

}  // namespace kovalo::adapters::yahoo_parser
