// The engine's bar loop, fills and signal generators as they stood before
// they were reworked for speed, kept here (and only here) so that the
// differential test can run both on the same bars and demand identical
// signals, trades and equity. Never edited: the copies are the yardstick.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/result.h"
#include "engine/model.h"

namespace kovalo::engine::earlier {

// --- decimal_steps.h


class DecimalSteps {
public:
    explicit constexpr DecimalSteps(const char* where) : where_(where) {}

    Result<Decimal, EngineError> add(const Decimal& a, const Decimal& b) const {
        return check(a.add(b), "addition");
    }
    Result<Decimal, EngineError> sub(const Decimal& a, const Decimal& b) const {
        return check(a.sub(b), "subtraction");
    }
    Result<Decimal, EngineError> mul(const Decimal& a, const Decimal& b) const {
        return check(a.mul(b), "multiplication");
    }
    Result<Decimal, EngineError> div(const Decimal& a, const Decimal& b) const {
        return check(a.div(b), "division");
    }

private:
    Result<Decimal, EngineError> check(Result<Decimal, DecimalError>&& r, const char* op) const {
        if (r.ok()) [[likely]] return std::move(r).value();
        return fail(error(r.error(), op));
    }

    // Kept out of line so that the checked steps stay small enough to inline.
    [[gnu::cold, gnu::noinline]] EngineError error(DecimalError e, const char* op) const {
        if (e == DecimalError::DivisionByZero) {
            return EngineError::calculation(std::string("division by zero in ") + where_);
        }
        return EngineError::calculation(std::string(op) + " overflow in " + where_);
    }

    const char* where_;
};


// --- fills.h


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


// --- simulation.h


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


// --- generators.h


// One signal per bar (Hold where the rule says nothing or an indicator is not
// yet defined), or InvalidParameter from the strategy's parameter checks,
// which run before anything is computed. CalculationError only when a decimal
// step leaves the 96-bit range.
Result<std::vector<Signal>, EngineError> generate_signals(const std::vector<PriceBar>& bars,
                                                          const StrategyParams& params);

// The number of bars a strategy recommends for its indicators to settle:
// RsiReversal period × 3, Macd slow × 3 + signal (formed in 64 bits). Empty
// for the kinds that have no warm-up recommendation.
std::optional<uint64_t> recommended_warmup_bars(const StrategyParams& params);

// The warm-up warning line of one strategy when `available` bars are fewer
// than it recommends, e.g. "RSI(14): 42本推奨（現在30本）"; empty otherwise.
std::optional<std::string> warmup_warning_line(const StrategyParams& params, uint64_t available);

// The warning lines of a run's strategies in composition order, one per call.
class WarmupWarningLines {
public:
    WarmupWarningLines(std::vector<StrategyParams> strategies, uint64_t available);

    // The next strategy's line, skipping strategies without one; empty once
    // the strategies are exhausted (and on every later call).
    std::optional<std::string> next_warmup_warning_line();

private:
    std::vector<StrategyParams> strategies_;
    uint64_t available_;
    size_t position_ = 0;
};


// --- signals.h


// One signal per bar from the strategies' lists (in strategy order), all
// read at the same index; as long as the first list. Per bar, with b Buys
// and s Sells among m lists:
//   Unanimous: Buy when b = m, else Sell when s = m, else Hold;
//   Majority:  Sell when s > m / 2, else Buy when b > m / 2, else Hold;
//   Any:       Sell when s > 0, else Buy when b > 0, else Hold.
// A list shorter than the first counts as Hold where it has no entry.
std::vector<Signal> combine_signals(std::span<const std::vector<Signal>> lists, CombiningMode mode);

// The run's checks in order (dates strictly ascending, at least one bar, at
// least one strategy), then each strategy's signals in composition order
// (the first invalid strategy ends the call with its error) and, for two or
// more, their combination.
Result<std::vector<Signal>, EngineError> compute_run_signals(const std::vector<PriceBar>& bars,
                                                             const EngineConfig& config);

}  // namespace kovalo::engine::earlier
