// The engine's value types: the strategy composition, sizing, costs and order
// settings a run is configured with, and the records that cross the engine's
// boundary (bars in; signals; trades, equity curve and metrics out).
// Plain values only; their JSON forms live in engine/model_json.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace kovalo::engine {

// --- strategies ---------------------------------------------------------

struct MovingAverageCross { uint32_t short_period = 0; uint32_t long_period = 0; };
struct Breakout { uint32_t entry_period = 0; uint32_t exit_period = 0; };
struct RsiReversal { uint32_t period = 0; Decimal oversold; Decimal overbought; };
struct BollingerBands { uint32_t period = 0; Decimal std_dev_multiplier; };
struct DeviationRate { uint32_t period = 0; Decimal buy_threshold; Decimal sell_threshold; };
struct BuyAndHold {};
struct PeriodicBuy { uint32_t interval_days = 0; };
struct Macd { uint32_t fast_period = 0; uint32_t slow_period = 0; uint32_t signal_period = 0; };
struct Stochastic { uint32_t k_period = 0; uint32_t d_period = 0; Decimal oversold; Decimal overbought; };
struct DonchianBreakout { uint32_t period = 0; };

// The variant order is the kinds' fixed order (reader messages, StrategyType).
using StrategyParams = std::variant<MovingAverageCross, Breakout, RsiReversal, BollingerBands, DeviationRate,
                                    BuyAndHold, PeriodicBuy, Macd, Stochastic, DonchianBreakout>;

// The kind's name, "MovingAverageCross" ... "DonchianBreakout".
const char* strategy_kind_name(const StrategyParams& p);

enum class CombiningMode { Unanimous, Majority, Any };

struct StrategyComposition {
    std::vector<StrategyParams> strategies;
    CombiningMode combining_mode = CombiningMode::Unanimous;
};

// --- sizing, costs, orders ------------------------------------------------

enum class SizingType { AllIn, FixedShares, FixedAmount };

struct PositionSizing {
    SizingType sizing_type = SizingType::AllIn;
    std::optional<int64_t> fixed_shares;
    std::optional<Decimal> fixed_amount;
};

struct CommissionConfig { Decimal rate; Decimal minimum; };
struct SlippageConfig { Decimal rate; };

struct MarketOrder {};
struct LimitOrder { Decimal offset_pct; };
struct StopOrder { Decimal offset_pct; };
using OrderType = std::variant<MarketOrder, LimitOrder, StopOrder>;

// --- boundary types ------------------------------------------------------

struct PriceBar {
    Date date;
    Decimal open, high, low, close;
    int64_t volume = 0;
};

enum class Signal : uint8_t { Buy, Sell, Hold };

struct EngineConfig {
    PositionSizing position_sizing;
    std::vector<StrategyParams> strategies;
    CombiningMode combining_mode = CombiningMode::Unanimous;
    int64_t backtest_id = 0;
    int64_t instrument_id = 0;
    Decimal initial_cash;
    CommissionConfig commission;
    SlippageConfig slippage;
    std::optional<Decimal> take_profit_pct;
    std::optional<Decimal> stop_loss_pct;
    OrderType order_type = MarketOrder{};
    uint32_t order_validity_days = 0;
    uint32_t lot_size = 0;  // 0 counts as 1
    bool allow_short = false;
};

// Shared with the caller so another thread may set it during a run; the
// engine only reads it, once at the top of every bar.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct EngineError {
    enum class Kind { InsufficientData, InvalidParameter, CalculationError, UnsortedPrices, Cancelled };
    Kind kind;
    uint64_t need = 0;    // InsufficientData
    uint64_t got = 0;     // InsufficientData
    std::string message;  // InvalidParameter, CalculationError

    static EngineError insufficient_data(uint64_t need, uint64_t got) { return {Kind::InsufficientData, need, got, {}}; }
    static EngineError invalid_parameter(std::string m) { return {Kind::InvalidParameter, 0, 0, std::move(m)}; }
    static EngineError calculation(std::string m) { return {Kind::CalculationError, 0, 0, std::move(m)}; }
    static EngineError unsorted_prices() { return {Kind::UnsortedPrices, 0, 0, {}}; }
    static EngineError cancelled() { return {Kind::Cancelled, 0, 0, {}}; }

    // "Insufficient data: need {} bars, got {}", "Invalid parameter: {}",
    // "Calculation error: {}", "Price data is not sorted by date ascending",
    // "Backtest cancelled".
    std::string display() const;
};

struct TradeLeg {
    Decimal price;
    int64_t quantity = 0;
    Date date;
};

struct Trade {
    int64_t backtest_id = 0;
    int64_t instrument_id = 0;
    Date entry_date;
    Date exit_date;  // always set by the engine (optional only in the stored row)
    Decimal entry_price;
    Decimal exit_price;
    int64_t quantity = 0;
    Decimal net_profit;
    std::string direction;  // "long" or "short"
    std::optional<std::string> legs_json;
};

struct BacktestOutput {
    std::vector<Trade> trades;
    std::vector<Decimal> equity_curve;
    int64_t backtest_id = 0;
    Decimal total_return;
    Decimal cagr;
    Decimal max_drawdown;
    Decimal win_rate;
    uint32_t trade_count = 0;
    Decimal sharpe_ratio;
    Decimal profit_factor;
    Decimal avg_profit;
    Decimal avg_loss;
    std::optional<Decimal> benchmark_return;
    std::optional<Decimal> excess_return;
};

}  // namespace kovalo::engine
