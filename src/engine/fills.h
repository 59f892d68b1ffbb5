// The reality model of one order: the price a limit or stop order is placed
// at, whether and where it fills on a bar, how many shares the cash allows,
// and what the fill costs. Pure functions of their arguments; the bar loop
// (engine/simulation.h) decides when to call them.
//
// Slippage here is a cost on the traded value, a second commission without a
// minimum; fill prices are never moved by it.
#pragma once

#include <cstdint>
#include <optional>

#include "core/decimal.h"
#include "core/result.h"
#include "engine/model.h"

namespace kovalo::engine {

// The price of an order placed on `side` from `reference` (the close of the
// bar whose signal placed it): limit buy / stop sell at reference × (1 - o),
// limit sell / stop buy at reference × (1 + o), o the order type's
// offset_pct; a market order (or a Hold) keeps the reference.
Result<Decimal, EngineError> compute_order_price(Signal side, const Decimal& reference, const OrderType& order_type);

// Where the order fills on `bar`, if it does: a market order always at the
// open; a limit buy or stop sell at the open when the bar opens at or below
// the order price, else at the order price when the low reaches it; a limit
// sell or stop buy mirrored with the high. A Hold never fills.
std::optional<Decimal> resolve_order_fill(Signal side, const PriceBar& bar, const Decimal& order_price,
                                          const OrderType& order_type);

// The shares a fill at `price` takes: a whole number of lots (lot_size 0
// counts as 1) whose entry cost fits `cash`. FixedShares is taken whole or
// not at all; AllIn and FixedAmount take the most lots that both the budget's
// estimate and the cash allow. Empty when no quantity can be bought, also for
// a price that is not positive.
Result<std::optional<int64_t>, EngineError> compute_position_size(const Decimal& cash, const Decimal& price,
                                                                  const PositionSizing& sizing,
                                                                  const CommissionConfig& commission,
                                                                  const SlippageConfig& slippage, uint32_t lot_size);

// The larger of quantity × price × rate and the minimum (the computed amount
// when they are equal); the minimum applies to every fill.
Result<Decimal, EngineError> compute_commission(int64_t quantity, const Decimal& price,
                                                const CommissionConfig& commission);

// quantity × price × rate.
Result<Decimal, EngineError> compute_slippage(int64_t quantity, const Decimal& price, const SlippageConfig& slippage);

// quantity × price + commission + slippage: the cash a long opening needs.
Result<Decimal, EngineError> compute_entry_cost(int64_t quantity, const Decimal& price,
                                                const CommissionConfig& commission, const SlippageConfig& slippage);

}  // namespace kovalo::engine
