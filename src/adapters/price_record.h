// The one reader of a data record of a known exporter's file. Each parser
// names its layout (which column holds which value, the date pattern, the
// volume form); the reader reads the date, then the other cells in the order
// of their columns, so the first bad cell of a record is the one reported
// whatever the layout, and then checks the row's prices.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "adapters/import_error.h"
#include "adapters/parsed.h"
#include "core/decimal.h"
#include "core/result.h"

namespace kovalo::adapters {

struct PriceRecordLayout {
    std::size_t date = 0;
    // A strftime pattern, or empty for the Japanese "2024年1月4日" form.
    std::string_view date_pattern = {};
    std::size_t open = 0, high = 0, low = 0, close = 0, volume = 0;
    std::optional<std::size_t> adjusted_close = std::nullopt;
    // Volumes such as "1.5M" or "300K".
    bool scaled_volume = false;
};

struct PriceRecord {
    ParsedPriceRow row;
    Decimal adjusted_close;  // zero when the layout has no such column
};

// A layout with its cells put in column order once, when the parser's
// reader is built, not for every record.
class PriceRecordReader {
public:
    enum class Cell { Open, High, Low, Close, AdjustedClose, Volume };

    constexpr explicit PriceRecordReader(const PriceRecordLayout& layout) : layout_(layout) {
        slots_ = {{{layout.open, Cell::Open},
                   {layout.high, Cell::High},
                   {layout.low, Cell::Low},
                   {layout.close, Cell::Close},
                   {layout.volume, Cell::Volume},
                   {layout.adjusted_close.value_or(0), Cell::AdjustedClose}}};
        used_ = layout.adjusted_close ? slots_.size() : slots_.size() - 1;
        std::sort(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(used_),
                  [](const Slot& a, const Slot& b) { return a.column < b.column; });
    }

    // The record's fields must reach every column of the layout. An
    // adjusted close must be above zero (the import divides by it), tested
    // before the row's OHLC check.
    Result<PriceRecord, ImportError> read(std::span<const std::string> fields, std::size_t row) const;

private:
    struct Slot {
        std::size_t column = 0;
        Cell cell = Cell::Open;
    };
    PriceRecordLayout layout_;
    std::array<Slot, 6> slots_{};
    std::size_t used_ = 0;
};

}  // namespace kovalo::adapters
