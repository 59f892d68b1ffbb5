// The parsers of the two Yahoo exports. See yahoo_parser.h.
#include "adapters/yahoo_parser.h"

#include "adapters/price_record.h"

namespace kovalo::adapters::yahoo_parser {

namespace {

// 日付 ("2024年1月4日"), 始値, 高値, 安値, 終値, 出来高, 調整後終値 not read.
constexpr PriceRecordReader kVipReader{PriceRecordLayout{
    .date = 0, .open = 1, .high = 2, .low = 3, .close = 4, .volume = 5}};
// Date, Open, High, Low, Close, Adj Close, Volume.
constexpr PriceRecordReader kUsReader{PriceRecordLayout{
    .date = 0, .date_pattern = "%Y-%m-%d", .open = 1, .high = 2, .low = 3, .close = 4, .volume = 6,
    .adjusted_close = 5}};

}  // namespace

Result<ParsedPriceRow, ImportError> read_vip_record(std::span<const std::string> fields, std::size_t row) {
    KV_TRY(PriceRecord record, kVipReader.read(fields, row));
    return std::move(record.row);
}

Result<UsRecord, ImportError> read_us_record(std::span<const std::string> fields, std::size_t row) {
    KV_TRY(PriceRecord record, kUsReader.read(fields, row));
    return UsRecord{std::move(record.row), record.adjusted_close};
}

}  // namespace kovalo::adapters::yahoo_parser
