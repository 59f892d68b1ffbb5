// Names and display texts of the engine's value types.
#include "engine/model.h"

namespace kovalo::engine {

// The variant's index picks the name, so the alternatives and the name table must keep the same
// order: Breakout is alternative 1 and reads entry 1.
const char* strategy_kind_name(const StrategyParams& p) {
    // The names are literals, so their data is NUL-terminated.
    return kStrategyKindNames[p.index()].data();
}

// The enumerator's value is the table index and is not range-checked, so a new mode needs its name
// at the same position.
std::string_view combining_mode_name(CombiningMode m) { return kCombiningModeNames[static_cast<size_t>(m)]; }

std::string_view sizing_type_name(SizingType t) { return kSizingTypeNames[static_cast<size_t>(t)]; }

std::string_view order_kind_name(const OrderType& o) { return kOrderKindNames[o.index()]; }

std::string EngineError::display() const {
    switch (kind) {
        case Kind::InsufficientData:
            return "Insufficient data: need " + std::to_string(need) + " bars, got " + std::to_string(got);
        case Kind::InvalidParameter: return "Invalid parameter: " + message;
        case Kind::CalculationError: return "Calculation error: " + message;
        case Kind::UnsortedPrices: return "Price data is not sorted by date ascending";
        case Kind::Cancelled: return "Backtest cancelled";
    }
    // Reached only if kind holds no declared enumerator; every case above returns.
    return "Calculation error: " + message;
}

}  // namespace kovalo::engine
