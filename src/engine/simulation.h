// The bar-by-bar simulation: one walk over the bars that turns a signal list
// into orders, fills, at most one open position (long or short, a long built
// in several legs), stop-loss and take-profit exits, closed trades and one
// equity value per bar. Prices, fills, sizing and costs come from
// engine/fills.h; the loop never knows where the bars or signals came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/result.h"
#include "engine/model.h"

namespace kovalo::engine {

// The open position. quantity is always above 0 (shares held, or owed when
// short); average_price is the quantity-weighted mean of the legs' prices.
struct Position {
    std::vector<TradeLeg> legs;
    int64_t instrument_id = 0;
    Decimal average_price;
    int64_t quantity = 0;
    Decimal entry_commission;
    Decimal entry_slippage;
    Date entry_date;
    bool is_short = false;
};

// A limit or stop order that did not fill on the bar it was placed.
struct PendingOrder {
    Signal side = Signal::Hold;
    Decimal price;
    uint32_t days_left = 0;
};

// What a walk over the bars owns while it runs.
struct SimulationState {
    Decimal cash;
    std::optional<Position> position;
    std::optional<PendingOrder> pending_order;
    std::vector<Trade> trades;
    std::vector<Decimal> equity_curve;
};

// A position closed into a trade, and what the exit adds to the cash
// (negative for buying back a short).
struct ClosedPosition {
    Trade trade;
    Decimal cash_change;
};

struct SimulationOutput {
    std::vector<Trade> trades;
    std::vector<Decimal> equity_curve;
};

// A fill of `side` at `price` on `date`: opens a long (Buy) or, with
// allow_short, a short (Sell) when flat; adds a leg to a long on Buy; closes
// a long on Sell and a short on Buy, appending the trade. Does nothing for a
// Hold, a Sell on a short, a Sell when flat without allow_short, or a fill the
// sizing cannot buy. A close never reverses the position.
Result<void, EngineError> apply_signal_to_position(Signal side, const Decimal& price, const Date& date,
                                                   SimulationState& state, const EngineConfig& config);

// Closes the whole position at `exit_price` on `exit_date`, charging the
// exit's commission and slippage on top of the entry costs of every leg.
Result<ClosedPosition, EngineError> close_position_to_trade(Position&& position, const Decimal& exit_price,
                                                            const Date& exit_date, int64_t backtest_id,
                                                            const CommissionConfig& commission,
                                                            const SlippageConfig& slippage);

// The stop-loss or take-profit exit price of `position` on `bar`, if either
// fires: the stop-loss is tested first, and a bar that opens beyond a level
// exits at its open rather than at the level.
Result<std::optional<Decimal>, EngineError> find_exit_price(const Position& position, const PriceBar& bar,
                                                            const std::optional<Decimal>& stop_loss_pct,
                                                            const std::optional<Decimal>& take_profit_pct);

// Walks every bar once: signal i acts at bar i + 1; an open position is
// closed at the last bar's close, and the last equity value is the cash after
// that close. Refuses signal lists of another length than the bars, and ends
// with Cancelled when the flag is set at the top of a bar; no partial output.
Result<SimulationOutput, EngineError> run_simulation(const std::vector<PriceBar>& bars,
                                                     const std::vector<Signal>& signals, const EngineConfig& config,
                                                     const CancelFlag& cancel);

}  // namespace kovalo::engine
