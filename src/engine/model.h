// The engine's value types: the strategy composition, sizing, costs and order
// settings a run is configured with, and the records that cross the engine's
// boundary (bars in; signals; trades, equity curve and metrics out).
// Plain values only; their JSON forms live in engine/model_json.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace kovalo::engine {

// --- strategies ---------------------------------------------------------

// Equality compares decimals by value (30 == 30.0); tests that care about a
// kept scale compare texts or use Decimal::same_representation.
struct MovingAverageCross {
    uint32_t short_period = 0;
    uint32_t long_period = 0;
    friend bool operator==(const MovingAverageCross&, const MovingAverageCross&) = default;
};
struct Breakout {
    uint32_t entry_period = 0;
    uint32_t exit_period = 0;
    friend bool operator==(const Breakout&, const Breakout&) = default;
};
struct RsiReversal {
    uint32_t period = 0;
    Decimal oversold;
    Decimal overbought;
    friend bool operator==(const RsiReversal&, const RsiReversal&) = default;
};
struct BollingerBands {
    uint32_t period = 0;
    Decimal std_dev_multiplier;
    friend bool operator==(const BollingerBands&, const BollingerBands&) = default;
};
struct DeviationRate {
    uint32_t period = 0;
    Decimal buy_threshold;
    Decimal sell_threshold;
    friend bool operator==(const DeviationRate&, const DeviationRate&) = default;
};
struct BuyAndHold {
    friend bool operator==(const BuyAndHold&, const BuyAndHold&) = default;
};
struct PeriodicBuy {
    uint32_t interval_days = 0;
    friend bool operator==(const PeriodicBuy&, const PeriodicBuy&) = default;
};
struct Macd {
    uint32_t fast_period = 0;
    uint32_t slow_period = 0;
    uint32_t signal_period = 0;
    friend bool operator==(const Macd&, const Macd&) = default;
};
struct Stochastic {
    uint32_t k_period = 0;
    uint32_t d_period = 0;
    Decimal oversold;
    Decimal overbought;
    friend bool operator==(const Stochastic&, const Stochastic&) = default;
};
struct DonchianBreakout {
    uint32_t period = 0;
    friend bool operator==(const DonchianBreakout&, const DonchianBreakout&) = default;
};

// The variant order is the kinds' fixed order (reader messages, StrategyType).
using StrategyParams = std::variant<MovingAverageCross, Breakout, RsiReversal, BollingerBands, DeviationRate,
                                    BuyAndHold, PeriodicBuy, Macd, Stochastic, DonchianBreakout>;

// The kinds' names in their fixed order (index = StrategyParams::index()).
inline constexpr std::array<std::string_view, 10> kStrategyKindNames = {
    "MovingAverageCross", "Breakout", "RsiReversal", "BollingerBands", "DeviationRate",
    "BuyAndHold",         "PeriodicBuy", "Macd",     "Stochastic",     "DonchianBreakout"};

// The kind's name, "MovingAverageCross" ... "DonchianBreakout".
const char* strategy_kind_name(const StrategyParams& p);

enum class CombiningMode { Unanimous, Majority, Any };
inline constexpr std::array<std::string_view, 3> kCombiningModeNames = {"Unanimous", "Majority", "Any"};
// "Unanimous", "Majority", "Any".
std::string_view combining_mode_name(CombiningMode m);

struct StrategyComposition {
    std::vector<StrategyParams> strategies;
    CombiningMode combining_mode = CombiningMode::Unanimous;
    friend bool operator==(const StrategyComposition&, const StrategyComposition&) = default;
};

// --- sizing, costs, orders ------------------------------------------------

enum class SizingType { AllIn, FixedShares, FixedAmount };
inline constexpr std::array<std::string_view, 3> kSizingTypeNames = {"AllIn", "FixedShares", "FixedAmount"};
// "AllIn", "FixedShares", "FixedAmount".
std::string_view sizing_type_name(SizingType t);

struct PositionSizing {
    SizingType sizing_type = SizingType::AllIn;
    std::optional<int64_t> fixed_shares;
    std::optional<Decimal> fixed_amount;
    friend bool operator==(const PositionSizing&, const PositionSizing&) = default;
};

struct CommissionConfig {
    Decimal rate;
    Decimal minimum;
    friend bool operator==(const CommissionConfig&, const CommissionConfig&) = default;
};
struct SlippageConfig {
    Decimal rate;
    friend bool operator==(const SlippageConfig&, const SlippageConfig&) = default;
};

struct MarketOrder {
    friend bool operator==(const MarketOrder&, const MarketOrder&) = default;
};
struct LimitOrder {
    Decimal offset_pct;
    friend bool operator==(const LimitOrder&, const LimitOrder&) = default;
};
struct StopOrder {
    Decimal offset_pct;
    friend bool operator==(const StopOrder&, const StopOrder&) = default;
};
using OrderType = std::variant<MarketOrder, LimitOrder, StopOrder>;
inline constexpr std::array<std::string_view, 3> kOrderKindNames = {"Market", "Limit", "Stop"};
// "Market", "Limit", "Stop".
std::string_view order_kind_name(const OrderType& o);

// --- boundary types ------------------------------------------------------

struct PriceBar {
    Date date;
    Decimal open, high, low, close;
    int64_t volume = 0;
    friend bool operator==(const PriceBar&, const PriceBar&) = default;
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
    friend bool operator==(const TradeLeg&, const TradeLeg&) = default;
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
    // The fills that built the position, in order: one, or more when later
    // Buys added to it.
    std::vector<TradeLeg> legs;
    friend bool operator==(const Trade&, const Trade&) = default;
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
