// Investing.com historical data export ("Price" and "Vol." in the header):
// "Date" (MM/DD/YYYY), "Price" (the close), "Open", "High", "Low", "Vol."
// with K/M/B multipliers, "Change %" (not read). Cells are quoted and prices
// carry thousands separators. Rows are newest first.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "adapters/import_error.h"
#include "adapters/parsed.h"
#include "core/result.h"

namespace kovalo::adapters::investing_parser {

inline constexpr std::size_t kMinFields = 6;

// One data record with at least kMinFields fields, numbered `row`: the first
// cell that fails ends it; a complete row must pass the OHLC check.
Result<ParsedPriceRow, ImportError> read_record(std::span<const std::string> fields, std::size_t row);

}  // namespace kovalo::adapters::investing_parser
