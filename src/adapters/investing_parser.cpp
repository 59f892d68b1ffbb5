// The Investing.com export parser. See investing_parser.h.
#include "adapters/investing_parser.h"

#include "adapters/price_record.h"

namespace kovalo::adapters::investing_parser {

namespace {

// Date, Price (the close), Open, High, Low, Vol. ("1.5M").
constexpr PriceRecordReader kReader{PriceRecordLayout{
    .date = 0, .date_pattern = "%m/%d/%Y", .open = 2, .high = 3, .low = 4, .close = 1, .volume = 5,
    .scaled_volume = true}};

}  // namespace

Result<ParsedPriceRow, ImportError> read_record(std::span<const std::string> fields, std::size_t row) {
    KV_TRY(PriceRecord record, kReader.read(fields, row));
    return std::move(record.row);
}

}  // namespace kovalo::adapters::investing_parser
