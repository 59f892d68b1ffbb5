// The 楽天証券 MarketSpeed II export parser. See rakuten_parser.h.
#include "adapters/rakuten_parser.h"

#include "adapters/price_record.h"

namespace kovalo::adapters::rakuten_parser {

namespace {

// 日付, 始値, 高値, 安値, 終値, one column not read, 出来高.
constexpr PriceRecordReader kReader{PriceRecordLayout{
    .date = 0, .date_pattern = "%Y/%m/%d", .open = 1, .high = 2, .low = 3, .close = 4, .volume = 6}};

}  // namespace

Result<ParsedPriceRow, ImportError> read_record(std::span<const std::string> fields, std::size_t row) {
    KV_TRY(PriceRecord record, kReader.read(fields, row));
    return std::move(record.row);
}

}  // namespace kovalo::adapters::rakuten_parser
