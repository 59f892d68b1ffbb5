// The diagnosis of a parsed price file and the price checks it shares with
// the parsers: which format was recognised, which market the data most
// likely belongs to, which dates it covers, where business days are missing
// and which rows break the OHLC rule. Works on the parse result only and
// cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/parsed.h"
#include "adapters/source_type.h"

namespace kovalo::adapters {

// The first OHLC rule the row breaks, as the message users read: low above
// open or close, then high below open or close, then a negative volume.
// Nothing when the row is consistent (equal prices pass).
std::optional<std::string> check_ohlc(const ParsedPriceRow& row);

// Walks on from `position` to the next row that fails check_ohlc and gives
// "{date}: {message}", leaving `position` just past that row. Nothing, with
// `position` at the end, when no further row fails.
std::optional<std::string> next_ohlc_warning(std::span<const ParsedPriceRow> rows, std::size_t& position);

// How the diagnosis names a source type ("SBI HYPER SBI 2", ...).
std::string_view source_display_name(SourceType type);

struct ImportAnalysis {
    std::string detected_format;
    // "{a} -> {b} ({n} business days)", ascending.
    std::vector<std::string> gap_details;
    // One next_ohlc_warning line per failing row, in row order.
    std::vector<std::string> ohlc_warnings;
    // First and last date as "%Y-%m-%d"; none without rows.
    std::optional<std::pair<std::string, std::string>> date_range;
    std::optional<std::string> estimated_market;
    std::uint64_t gap_count = 0;
    bool has_adjusted_prices = false;
};

// A gap is a stretch of five or more weekdays without a row between two
// dates of the file. Holidays are not known, so a holiday week can show as a
// gap; repeated dates count once.
ImportAnalysis analyze_import(const ParsedCsv& parsed);

}  // namespace kovalo::adapters
