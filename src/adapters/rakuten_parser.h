// 楽天証券 MarketSpeed II daily price export (Shift_JIS; "前日比" and
// "売買代金" in the header): 日付 (YYYY/MM/DD), 始値, 高値, 安値, 終値,
// 前日比 (not read), 出来高, 売買代金 (not read). Rows are oldest first.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "adapters/import_error.h"
#include "adapters/parsed.h"
#include "core/result.h"

namespace kovalo::adapters::rakuten_parser {

inline constexpr std::size_t kMinFields = 8;

// One data record with at least kMinFields fields, numbered `row`: the first
// cell that fails ends it; a complete row must pass the OHLC check.
Result<ParsedPriceRow, ImportError> read_record(std::span<const std::string> fields, std::size_t row);

}  // namespace kovalo::adapters::rakuten_parser
