// Order prices, fills, sizing and costs. The decimal steps are taken in the
// order the formulas read, since that order decides the last digits of a
// value rounded at the 96-bit edge; quantities stay in int64 and every
// product of lots is bounded before it is formed.
#include "engine/fills.h"

#include <variant>

#include "engine/decimal_steps.h"

namespace kovalo::engine {
namespace {

const Decimal kOne = Decimal::from_i64(1);

constexpr LoopSteps kOrderPrice("order price");
constexpr LoopSteps kCommission("commission");
constexpr LoopSteps kSlippage("slippage");
constexpr LoopSteps kEntryCost("entry cost");
constexpr LoopSteps kSizing("position sizing");

bool is_market(const OrderType& order_type) { return std::holds_alternative<MarketOrder>(order_type); }

// The offset of a limit or stop order; a market order has none.
Decimal offset_of(const OrderType& order_type) {
    if (const auto* limit = std::get_if<LimitOrder>(&order_type)) return limit->offset_pct;
    if (const auto* stop = std::get_if<StopOrder>(&order_type)) return stop->offset_pct;
    return Decimal();
}

// Whether the order rests below the market and fills when the price comes
// down to it (limit buy, stop sell), rather than above it (limit sell, stop
// buy).
bool rests_below(Signal side, const OrderType& order_type) {
    const bool limit = std::holds_alternative<LimitOrder>(order_type);
    return (side == Signal::Buy) == limit;
}

Result<Decimal, EngineError> commission_on(const Decimal& value, const CommissionConfig& commission) {
    KV_TRY(Decimal amount, kCommission.mul(value, commission.rate));
    // On a tie the computed amount stands, with its own scale.
    return amount >= commission.minimum ? amount : commission.minimum;
}

}  // namespace

Result<Decimal, EngineError> compute_order_price(Signal side, const Decimal& reference, const OrderType& order_type) {
    if (is_market(order_type) || side == Signal::Hold) return reference;
    const Decimal offset = offset_of(order_type);
    if (rests_below(side, order_type)) {
        KV_TRY(const Decimal factor, kOrderPrice.sub(kOne, offset));
        KV_TRY(const Decimal result, kOrderPrice.mul(reference, factor));
        return result;
    }
    KV_TRY(const Decimal factor, kOrderPrice.add(kOne, offset));
    KV_TRY(const Decimal result, kOrderPrice.mul(reference, factor));
    return result;
}

std::optional<Decimal> resolve_order_fill(Signal side, const PriceBar& bar, const Decimal& order_price,
                                          const OrderType& order_type) {
    if (is_market(order_type)) return bar.open;
    if (side == Signal::Hold) return std::nullopt;
    if (rests_below(side, order_type)) {
        // A bar that gaps below the order price fills at its open.
        if (bar.open <= order_price) return bar.open;
        if (bar.low <= order_price) return order_price;
        return std::nullopt;
    }
    if (bar.open >= order_price) return bar.open;
    if (bar.high >= order_price) return order_price;
    return std::nullopt;
}

Result<Decimal, EngineError> compute_commission(int64_t quantity, const Decimal& price,
                                                const CommissionConfig& commission) {
    KV_TRY(const Decimal value, kCommission.mul(Decimal::from_i64(quantity), price));
    return commission_on(value, commission);
}

Result<Decimal, EngineError> compute_slippage(int64_t quantity, const Decimal& price, const SlippageConfig& slippage) {
    KV_TRY(const Decimal value, kSlippage.mul(Decimal::from_i64(quantity), price));
    KV_TRY(const Decimal result, kSlippage.mul(value, slippage.rate));
    return result;
}

Result<Decimal, EngineError> compute_entry_cost(int64_t quantity, const Decimal& price,
                                                const CommissionConfig& commission, const SlippageConfig& slippage) {
    KV_TRY(const Decimal value, kEntryCost.mul(Decimal::from_i64(quantity), price));
    KV_TRY(const Decimal fee, commission_on(value, commission));
    KV_TRY(const Decimal slip, kSlippage.mul(value, slippage.rate));
    KV_TRY(const Decimal with_fee, kEntryCost.add(value, fee));
    KV_TRY(const Decimal result, kEntryCost.add(with_fee, slip));
    return result;
}

Result<std::optional<int64_t>, EngineError> compute_position_size(const Decimal& cash, const Decimal& price,
                                                                  const PositionSizing& sizing,
                                                                  const CommissionConfig& commission,
                                                                  const SlippageConfig& slippage, uint32_t lot_size) {
    using Quantity = std::optional<int64_t>;
    if (!price.is_positive()) return Quantity{};
    const int64_t lot = lot_size == 0 ? 1 : static_cast<int64_t>(lot_size);

    if (sizing.sizing_type == SizingType::FixedShares) {
        const int64_t wanted = sizing.fixed_shares.value_or(0);
        // lot > 0, so the remainder lies strictly between -lot and lot and
        // the subtraction cannot leave the int64 range.
        const int64_t whole_lots = wanted - wanted % lot;
        if (whole_lots <= 0) return Quantity{};
        KV_TRY(const Decimal cost, compute_entry_cost(whole_lots, price, commission, slippage));
        // A fixed quantity that cannot be paid in full is not reduced.
        if (cost <= cash) return Quantity{whole_lots};
        return Quantity{};
    }

    const Decimal budget =
        sizing.sizing_type == SizingType::AllIn ? cash : sizing.fixed_amount.value_or(Decimal());
    KV_TRY(const Decimal rates, kSizing.add(kOne, commission.rate));
    KV_TRY(const Decimal unit_rate, kSizing.add(rates, slippage.rate));
    KV_TRY(const Decimal unit, kSizing.mul(unit_rate, price));
    KV_TRY(const Decimal estimate, kSizing.div(budget, unit));
    const std::optional<int64_t> estimated_shares = estimate.floor().to_i64();
    if (!estimated_shares) return Quantity{};

    // The estimate leaves out the commission minimum; the search over whole
    // lots finds the largest that the cash really pays for, since the entry
    // cost grows with the quantity. mid <= hi <= estimate / lot keeps
    // lot × mid <= estimate, so the product stays in int64.
    int64_t hi = *estimated_shares / lot;
    int64_t lo = 1;
    Quantity best;
    while (hi >= lo) {
        const int64_t mid = lo + (hi - lo) / 2;
        const int64_t quantity = lot * mid;
        KV_TRY(const Decimal cost, compute_entry_cost(quantity, price, commission, slippage));
        if (cost <= cash) {
            best = quantity;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

}  // namespace kovalo::engine
