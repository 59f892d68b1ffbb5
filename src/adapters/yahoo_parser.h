// The two Yahoo exports.
//
// Yahoo!ファイナンス VIP倶楽部 ("調整後終値" in the header): 日付
// ("2024年1月4日", digits possibly full-width), 始値, 高値, 安値, 終値,
// 出来高, 調整後終値 (not read). Rows are newest first.
//
// Yahoo Finance (US) ("Adj Close" in the header): Date (YYYY-MM-DD), Open,
// High, Low, Close, Adj Close, Volume. Rows are oldest first, and the
// adjusted close is kept beside each row.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "adapters/import_error.h"
#include "adapters/parsed.h"
#include "core/decimal.h"
#include "core/result.h"

namespace kovalo::adapters::yahoo_parser {

inline constexpr std::size_t kVipMinFields = 7;
inline constexpr std::size_t kUsMinFields = 7;

// One VIP data record with at least kVipMinFields fields, numbered `row`.
Result<ParsedPriceRow, ImportError> read_vip_record(std::span<const std::string> fields, std::size_t row);

struct UsRecord {
    ParsedPriceRow row;
    Decimal adjusted_close;
};

// One US data record with at least kUsMinFields fields, numbered `row`. The
// adjusted close must be above zero; that is tested after the volume is
// read and before the OHLC check.
Result<UsRecord, ImportError> read_us_record(std::span<const std::string> fields, std::size_t row);

}  // namespace kovalo::adapters::yahoo_parser
