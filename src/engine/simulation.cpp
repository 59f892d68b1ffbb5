// The bar loop and the position handling. run_simulation lists the steps of
// a bar in the order they must happen; each step is one member of Simulation
// below, and the position transitions are apply_signal_to_position and
// close_position_to_trade.
//
// The order of steps within a bar is the behaviour: the cancel test comes
// before anything else, an exit pre-empts both the pending order and the
// previous bar's signal, and a pending order that fills pre-empts the signal.
#include "engine/simulation.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "engine/decimal_steps.h"
#include "engine/fills.h"

namespace kovalo::engine {
namespace {

const Decimal kOne = Decimal::from_i64(1);

constexpr LoopSteps kCash("cash");
constexpr LoopSteps kAveragePrice("average entry price");
constexpr LoopSteps kExitLevel("exit level");
constexpr LoopSteps kProfit("net profit");
constexpr LoopSteps kEquity("equity");

// The price `pct` above (up) or below the average entry price.
Result<Decimal, EngineError> level_from(const Decimal& average, const Decimal& pct, bool up) {
    KV_TRY(const Decimal factor, up ? kExitLevel.add(kOne, pct) : kExitLevel.sub(kOne, pct));
    KV_TRY(const Decimal result, kExitLevel.mul(average, factor));
    return result;
}

// The exit of a level that the price reaches coming down (a long's stop-loss,
// a short's take-profit): at the open when the bar opens beyond it.
std::optional<Decimal> exit_when_falling_to(const Decimal& level, const PriceBar& bar) {
    if (bar.open <= level) return bar.open;
    if (bar.low <= level) return level;
    return std::nullopt;
}

std::optional<Decimal> exit_when_rising_to(const Decimal& level, const PriceBar& bar) {
    if (bar.open >= level) return bar.open;
    if (bar.high >= level) return level;
    return std::nullopt;
}

Result<void, EngineError> open_position(bool is_short, const Decimal& price, const Date& date,
                                        SimulationState& state, const EngineConfig& config) {
    KV_TRY(const std::optional<int64_t> sized,
           compute_position_size(state.cash, price, config.position_sizing, config.commission, config.slippage,
                                 config.lot_size));
    if (!sized) return {};
    const int64_t quantity = *sized;
    KV_TRY(const Decimal commission, compute_commission(quantity, price, config.commission));
    KV_TRY(const Decimal slippage, compute_slippage(quantity, price, config.slippage));
    KV_TRY(const Decimal value, kCash.mul(Decimal::from_i64(quantity), price));
    if (is_short) {
        // A short sale brings in its proceeds less its costs.
        KV_TRY(const Decimal net_fee, kCash.sub(value, commission));
        KV_TRY(const Decimal proceeds, kCash.sub(net_fee, slippage));
        KV_TRY(state.cash, kCash.add(state.cash, proceeds));
    } else {
        KV_TRY(const Decimal with_fee, kCash.add(value, commission));
        KV_TRY(const Decimal cost, kCash.add(with_fee, slippage));
        KV_TRY(state.cash, kCash.sub(state.cash, cost));
    }
    Position position;
    position.legs.push_back(TradeLeg{price, quantity, date});
    position.instrument_id = config.instrument_id;
    position.average_price = price;
    position.quantity = quantity;
    position.entry_commission = commission;
    position.entry_slippage = slippage;
    position.entry_date = date;
    position.is_short = is_short;
    state.position = std::move(position);
    return {};
}

Result<void, EngineError> add_to_long(const Decimal& price, const Date& date, SimulationState& state,
                                      const EngineConfig& config) {
    Position& position = *state.position;
    KV_TRY(const std::optional<int64_t> sized,
           compute_position_size(state.cash, price, config.position_sizing, config.commission, config.slippage,
                                 config.lot_size));
    if (!sized) return {};
    const int64_t added = *sized;
    // A position beyond int64 shares is not built; the signal does nothing.
    if (added > std::numeric_limits<int64_t>::max() - position.quantity) return {};
    const int64_t total = position.quantity + added;

    KV_TRY(const Decimal commission, compute_commission(added, price, config.commission));
    KV_TRY(const Decimal slippage, compute_slippage(added, price, config.slippage));
    KV_TRY(const Decimal value, kCash.mul(Decimal::from_i64(added), price));
    KV_TRY(const Decimal with_fee, kCash.add(value, commission));
    KV_TRY(const Decimal cost, kCash.add(with_fee, slippage));
    KV_TRY(const Decimal cash, kCash.sub(state.cash, cost));

    KV_TRY(const Decimal held_value, kAveragePrice.mul(position.average_price, Decimal::from_i64(position.quantity)));
    KV_TRY(const Decimal added_value, kAveragePrice.mul(price, Decimal::from_i64(added)));
    KV_TRY(const Decimal total_value, kAveragePrice.add(held_value, added_value));
    KV_TRY(const Decimal average, kAveragePrice.div(total_value, Decimal::from_i64(total)));
    KV_TRY(const Decimal entry_commission, kCash.add(position.entry_commission, commission));
    KV_TRY(const Decimal entry_slippage, kCash.add(position.entry_slippage, slippage));

    state.cash = cash;
    position.average_price = average;
    position.quantity = total;
    position.entry_commission = entry_commission;
    position.entry_slippage = entry_slippage;
    position.legs.push_back(TradeLeg{price, added, date});
    return {};
}

// Appends a trade. A Trade's move may throw (Decimal's copy, which its move
// uses, is not declared noexcept), so a growing vector would copy every
// trade with its legs; growing by hand moves them instead.
void append_trade(std::vector<Trade>& trades, Trade&& trade) {
    if (trades.size() == trades.capacity()) {
        std::vector<Trade> larger;
        larger.reserve(std::max<size_t>(16, 2 * trades.capacity()));
        for (Trade& t : trades) larger.push_back(std::move(t));
        trades.swap(larger);
    }
    trades.push_back(std::move(trade));
}

Result<void, EngineError> close_position(const Decimal& price, const Date& date, SimulationState& state,
                                         const EngineConfig& config) {
    KV_TRY(ClosedPosition closed, close_position_to_trade(std::move(*state.position), price, date, config.backtest_id,
                                                          config.commission, config.slippage));
    state.position.reset();
    KV_TRY(state.cash, kCash.add(state.cash, closed.cash_change));
    append_trade(state.trades, std::move(closed.trade));
    return {};
}

bool cancel_requested(const CancelFlag& cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// The run state with the settings it is read against; one member per step of
// a bar.
class Simulation {
public:
    Simulation(const EngineConfig& config, size_t bar_count) : config_(config) {
        state_.cash = config.initial_cash;
        state_.equity_curve.reserve(bar_count);
    }

    // Step 2: a stop-loss or take-profit exit of the open position. True
    // when the position was closed; the rest of the bar is then skipped.
    // The levels are those find_exit_price computes, taken in its order
    // (the take-profit level only when the stop-loss did not fire), but
    // computed once per average price rather than on every bar.
    Result<bool, EngineError> exit_at_stop_levels(const PriceBar& bar) {
        if (!state_.position || (!config_.stop_loss_pct && !config_.take_profit_pct)) return false;
        const Position& position = *state_.position;
        if (!levels_.average.same_representation(position.average_price) || levels_.is_short != position.is_short) {
            levels_ = Levels{position.average_price, position.is_short, std::nullopt, std::nullopt};
        }
        const bool loss_is_up = position.is_short;
        std::optional<Decimal> exit_price;
        if (config_.stop_loss_pct) {
            if (!levels_.stop_loss) {
                KV_TRY(levels_.stop_loss, level_from(position.average_price, *config_.stop_loss_pct, loss_is_up));
            }
            exit_price = loss_is_up ? exit_when_rising_to(*levels_.stop_loss, bar)
                                    : exit_when_falling_to(*levels_.stop_loss, bar);
        }
        if (!exit_price && config_.take_profit_pct) {
            if (!levels_.take_profit) {
                KV_TRY(levels_.take_profit, level_from(position.average_price, *config_.take_profit_pct, !loss_is_up));
            }
            exit_price = loss_is_up ? exit_when_falling_to(*levels_.take_profit, bar)
                                    : exit_when_rising_to(*levels_.take_profit, bar);
        }
        if (!exit_price) return false;
        KV_TRY_VOID(close_position(*exit_price, bar.date, state_, config_));
        return true;
    }

    // Step 3: the pending limit or stop order tested on this bar. True when
    // it filled, which uses up this bar's turn for the previous signal.
    Result<bool, EngineError> work_pending_order(const PriceBar& bar) {
        if (!state_.pending_order) return false;
        PendingOrder& order = *state_.pending_order;
        const std::optional<Decimal> fill = resolve_order_fill(order.side, bar, order.price, config_.order_type);
        if (fill) {
            const Signal side = order.side;
            state_.pending_order.reset();
            KV_TRY_VOID(apply_signal_to_position(side, *fill, bar.date, state_, config_));
            return true;
        }
        if (order.days_left <= 1) {
            state_.pending_order.reset();
        } else {
            --order.days_left;
        }
        return false;
    }

    // Step 4: the order of the previous bar's signal, priced from that bar's
    // close. A market order always fills at this bar's open; a limit or stop
    // order that misses waits as the pending order (replacing any other)
    // while the validity allows.
    Result<void, EngineError> place_order(Signal signal, const PriceBar& signal_bar, const PriceBar& bar) {
        if (signal == Signal::Hold) return {};
        KV_TRY(const Decimal order_price, compute_order_price(signal, signal_bar.close, config_.order_type));
        const std::optional<Decimal> fill = resolve_order_fill(signal, bar, order_price, config_.order_type);
        if (fill) return apply_signal_to_position(signal, *fill, bar.date, state_, config_);
        if (config_.order_validity_days > 0) {
            state_.pending_order = PendingOrder{signal, order_price, config_.order_validity_days};
        }
        return {};
    }

    // Step 5: the bar's equity, an open position marked at the close.
    Result<void, EngineError> mark_equity(const PriceBar& bar) {
        if (!state_.position) {
            state_.equity_curve.push_back(state_.cash);
            return {};
        }
        const Position& position = *state_.position;
        KV_TRY(const Decimal value, kEquity.mul(Decimal::from_i64(position.quantity), bar.close));
        KV_TRY(const Decimal equity, position.is_short ? kEquity.sub(state_.cash, value)
                                                       : kEquity.add(state_.cash, value));
        state_.equity_curve.push_back(equity);
        return {};
    }

    // After the last bar: a position still open is closed at the last close,
    // and the final equity becomes the cash after that close's costs.
    Result<void, EngineError> close_at_end(const PriceBar& last_bar) {
        state_.pending_order.reset();
        if (!state_.position) return {};
        KV_TRY_VOID(close_position(last_bar.close, last_bar.date, state_, config_));
        state_.equity_curve.back() = state_.cash;
        return {};
    }

    SimulationOutput finish() && { return SimulationOutput{std::move(state_.trades), std::move(state_.equity_curve)}; }

private:
    // The exit levels of the position whose average price and direction
    // they were computed for; each is computed the first time a bar needs it.
    struct Levels {
        Decimal average;
        bool is_short = false;
        std::optional<Decimal> stop_loss;
        std::optional<Decimal> take_profit;
    };

    const EngineConfig& config_;
    SimulationState state_;
    Levels levels_;
};

}  // namespace

Result<void, EngineError> apply_signal_to_position(Signal side, const Decimal& price, const Date& date,
                                                   SimulationState& state, const EngineConfig& config) {
    if (side == Signal::Hold) return {};
    if (!state.position) {
        if (side == Signal::Buy) return open_position(false, price, date, state, config);
        if (config.allow_short) return open_position(true, price, date, state, config);
        return {};
    }
    if (!state.position->is_short) {
        if (side == Signal::Buy) return add_to_long(price, date, state, config);
        return close_position(price, date, state, config);
    }
    // Short positions are never added to.
    if (side == Signal::Buy) return close_position(price, date, state, config);
    return {};
}

Result<ClosedPosition, EngineError> close_position_to_trade(Position&& position, const Decimal& exit_price,
                                                            const Date& exit_date, int64_t backtest_id,
                                                            const CommissionConfig& commission,
                                                            const SlippageConfig& slippage) {
    const Decimal quantity = Decimal::from_i64(position.quantity);
    KV_TRY(const Decimal exit_commission, compute_commission(position.quantity, exit_price, commission));
    KV_TRY(const Decimal exit_slippage, compute_slippage(position.quantity, exit_price, slippage));
    KV_TRY(const Decimal exit_costs, kProfit.add(exit_commission, exit_slippage));
    KV_TRY(const Decimal with_entry_commission, kProfit.add(exit_costs, position.entry_commission));
    KV_TRY(const Decimal costs, kProfit.add(with_entry_commission, position.entry_slippage));

    const Decimal& average = position.average_price;
    KV_TRY(const Decimal move, position.is_short ? kProfit.sub(average, exit_price) : kProfit.sub(exit_price, average));
    KV_TRY(const Decimal gross, kProfit.mul(move, quantity));
    KV_TRY(const Decimal net_profit, kProfit.sub(gross, costs));

    KV_TRY(const Decimal value, kCash.mul(quantity, exit_price));
    Decimal cash_change;
    if (position.is_short) {
        // Buying back costs the value and both exit costs.
        KV_TRY(const Decimal with_fee, kCash.add(value, exit_commission));
        KV_TRY(const Decimal paid, kCash.add(with_fee, exit_slippage));
        cash_change = paid.negated();
    } else {
        KV_TRY(const Decimal net_fee, kCash.sub(value, exit_commission));
        KV_TRY(cash_change, kCash.sub(net_fee, exit_slippage));
    }

    ClosedPosition closed;
    Trade& trade = closed.trade;
    trade.backtest_id = backtest_id;
    trade.instrument_id = position.instrument_id;
    trade.entry_date = position.entry_date;
    trade.exit_date = exit_date;
    trade.entry_price = average;
    trade.exit_price = exit_price;
    trade.quantity = position.quantity;
    trade.net_profit = net_profit;
    trade.direction = position.is_short ? "short" : "long";
    trade.legs = std::move(position.legs);
    closed.cash_change = cash_change;
    return closed;
}

Result<std::optional<Decimal>, EngineError> find_exit_price(const Position& position, const PriceBar& bar,
                                                            const std::optional<Decimal>& stop_loss_pct,
                                                            const std::optional<Decimal>& take_profit_pct) {
    const Decimal& average = position.average_price;
    // A long loses when the price falls, a short when it rises; the
    // stop-loss is tested first, so a bar reaching both levels stops out.
    const bool loss_is_up = position.is_short;
    if (stop_loss_pct) {
        KV_TRY(const Decimal level, level_from(average, *stop_loss_pct, loss_is_up));
        std::optional<Decimal> exit =
            loss_is_up ? exit_when_rising_to(level, bar) : exit_when_falling_to(level, bar);
        if (exit) return exit;
    }
    if (take_profit_pct) {
        KV_TRY(const Decimal level, level_from(average, *take_profit_pct, !loss_is_up));
        std::optional<Decimal> exit =
            loss_is_up ? exit_when_falling_to(level, bar) : exit_when_rising_to(level, bar);
        if (exit) return exit;
    }
    return std::optional<Decimal>{};
}

Result<SimulationOutput, EngineError> run_simulation(const std::vector<PriceBar>& bars,
                                                     const std::vector<Signal>& signals, const EngineConfig& config,
                                                     const CancelFlag& cancel) {
    if (signals.size() != bars.size()) {
        return fail(EngineError::invalid_parameter("prices and signals must have the same length"));
    }
    Simulation simulation(config, bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        if (cancel_requested(cancel)) return fail(EngineError::cancelled());
        const PriceBar& bar = bars[i];
        KV_TRY(const bool exited, simulation.exit_at_stop_levels(bar));
        if (!exited) {
            KV_TRY(const bool filled, simulation.work_pending_order(bar));
            // A signal acts on the bar after it.
            if (!filled && i >= 1) KV_TRY_VOID(simulation.place_order(signals[i - 1], bars[i - 1], bar));
        }
        KV_TRY_VOID(simulation.mark_equity(bar));
    }
    if (!bars.empty()) KV_TRY_VOID(simulation.close_at_end(bars.back()));
    return std::move(simulation).finish();
}

}  // namespace kovalo::engine
