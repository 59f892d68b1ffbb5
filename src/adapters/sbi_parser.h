// SBI証券 HYPER SBI 2 daily price export (Shift_JIS; "VWAP" in the header):
// 日付 (YYYY/MM/DD), 始値, 高値, 安値, 終値, four columns not read (前日比,
// VWAP and the like), 出来高 in column 9. Rows are oldest first.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "adapters/import_error.h"
#include "adapters/parsed.h"
#include "core/result.h"

namespace kovalo::adapters::sbi_parser {

inline constexpr std::size_t kMinFields = 10;

// One data record with at least kMinFields fields, numbered `row`: the first
// cell that fails ends it; a complete row must pass the OHLC check.
Result<ParsedPriceRow, ImportError> read_record(std::span<const std::string> fields, std::size_t row);

}  // namespace kovalo::adapters::sbi_parser
