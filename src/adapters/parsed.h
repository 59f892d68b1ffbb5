// What the price-file parsers hand on: one row per trading day, and for a
// file of a known source the rows together with the warnings about the
// records that were skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapters/source_type.h"
#include "core/date.h"
#include "core/decimal.h"

namespace kovalo::adapters {

// One daily price read from a file. The parsers leave both ids 0; the import
// sets them before the rows are stored, and then the row holds exactly the
// values of a raw-price row, in its column order. Prices keep the scale their
// cell had ("101.50" stays two decimals).
struct ParsedPriceRow {
    std::int64_t instrument_id = 0;
    Date date{};
    Decimal open;
    Decimal high;
    Decimal low;
    Decimal close;
    std::int64_t volume = 0;
    std::int64_t source_id = 0;

    bool operator==(const ParsedPriceRow&) const = default;
};

struct ParsedCsv {
    // The code the user typed, normalised.
    std::string instrument_code;
    std::vector<ParsedPriceRow> rows;
    // One "Row {}: ..." line per record skipped with a warning, in file order.
    std::vector<std::string> warnings;
    // Only files that carry adjusted closes (Yahoo Finance US) have these:
    // one per kept row, in the order of `rows`.
    std::optional<std::vector<Decimal>> adjusted_closes;
    std::uint64_t row_count = 0;
    SourceType source_type = SourceType::CustomCsv;
};

}  // namespace kovalo::adapters
