// The Investing.com export parser. See investing_parser.h.
#include "adapters/investing_parser.h"

#include "adapters/analysis.h"
#include "adapters/cells.h"

namespace kovalo::adapters::investing_parser {

Result<ParsedPriceRow, ImportError> read_record(std::span<const std::string> fields, std::size_t row) {
    ParsedPriceRow p;
    KV_TRY(p.date, parse_date_cell(fields[0], row, "%m/%d/%Y"));
    KV_TRY(p.close, parse_decimal_cell(fields[1], row, "close"));
    KV_TRY(p.open, parse_decimal_cell(fields[2], row, "open"));
    KV_TRY(p.high, parse_decimal_cell(fields[3], row, "high"));
    KV_TRY(p.low, parse_decimal_cell(fields[4], row, "low"));
    KV_TRY(p.volume, parse_scaled_volume(fields[5], row));
    if (auto message = check_ohlc(p)) return fail(ImportError::ohlc_validation(row, std::move(*message)));
    return p;
}

}  // namespace kovalo::adapters::investing_parser
