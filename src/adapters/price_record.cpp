// The shared reader of a known exporter's data record. See price_record.h.
#include "adapters/price_record.h"

#include "adapters/analysis.h"
#include "adapters/cells.h"

namespace kovalo::adapters {

namespace {

using Cell = PriceRecordReader::Cell;

// Fills the one field of `out` that `cell` names and leaves the others alone, so the slots may
// come in any order.
Result<void, ImportError> read_cell(std::string_view text, std::size_t row, Cell cell, const PriceRecordLayout& layout,
                                    PriceRecord& out) {
    ParsedPriceRow& p = out.row;
    switch (cell) {
        case Cell::Open: {
            KV_TRY(p.open, parse_decimal_cell(text, row, "open"));
            break;
        }
        case Cell::High: {
            KV_TRY(p.high, parse_decimal_cell(text, row, "high"));
            break;
        }
        case Cell::Low: {
            KV_TRY(p.low, parse_decimal_cell(text, row, "low"));
            break;
        }
        case Cell::Close: {
            KV_TRY(p.close, parse_decimal_cell(text, row, "close"));
            break;
        }
        case Cell::AdjustedClose: {
            KV_TRY(out.adjusted_close, parse_decimal_cell(text, row, "adj_close"));
            break;
        }
        case Cell::Volume: {
            // The layout, not the cell text, picks the reader: the Investing.com layout sets this
            // flag for volumes such as "1.5M".
            if (layout.scaled_volume) {
                KV_TRY(p.volume, parse_scaled_volume(text, row));
            } else {
                KV_TRY(p.volume, parse_volume_cell(text, row));
            }
            break;
        }
    }
    return {};
}

}  // namespace

// The field numbers are used without a bounds check, so the caller must pass a record that reaches
// the layout's highest column: 5 for Investing.com, hence its kMinFields of 6.
Result<PriceRecord, ImportError> PriceRecordReader::read(std::span<const std::string> fields, std::size_t row) const {
    const PriceRecordLayout& layout = layout_;
    PriceRecord out;
    // An empty pattern selects the Japanese date reader; "%m/%d/%Y" goes to the pattern reader.
    if (layout.date_pattern.empty()) {
        KV_TRY(out.row.date, parse_japanese_date(fields[layout.date], row));
    } else {
        KV_TRY(out.row.date, parse_date_cell(fields[layout.date], row, layout.date_pattern));
    }
    // Slots are read in stored order and the first failure returns, so of two bad cells only the
    // earlier slot's is reported.
    for (std::size_t i = 0; i < used_; ++i)
        KV_TRY_VOID(read_cell(fields[slots_[i].column], row, slots_[i].cell, layout, out));

    // This has to follow the loop, which fills the adjusted close; a layout without that column
    // skips the test.
    if (layout.adjusted_close && !out.adjusted_close.is_positive()) {
        return fail(
            ImportError::ohlc_validation(row, "Adj Close is zero or negative: " + out.adjusted_close.to_string()));
    }
    // Runs last, once all cells are in place; a returned message means the row is refused.
    if (auto message = check_ohlc(out.row)) return fail(ImportError::ohlc_validation(row, std::move(*message)));
    return out;
}

}  // namespace kovalo::adapters
