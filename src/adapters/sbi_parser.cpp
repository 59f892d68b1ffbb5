// The SBI証券 HYPER SBI 2 export parser. See sbi_parser.h.
#include "adapters/sbi_parser.h"

#include "adapters/price_record.h"

namespace kovalo::adapters::sbi_parser {

namespace {

// 日付, 始値, 高値, 安値, 終値, four columns not read, 出来高.
constexpr PriceRecordReader kReader{PriceRecordLayout{
    .date = 0, .date_pattern = "%Y/%m/%d", .open = 1, .high = 2, .low = 3, .close = 4, .volume = 9}};

}  // namespace

Result<ParsedPriceRow, ImportError> read_record(std::span<const std::string> fields, std::size_t row) {
    KV_TRY(PriceRecord record, kReader.read(fields, row));
    return std::move(record.row);
}

}  // namespace kovalo::adapters::sbi_parser
