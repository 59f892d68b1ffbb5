// The signal generators: one strategy's parameters checked, its indicators
// computed over the bars and its rule turned into one signal per bar; and the
// warm-up warning lines that tell a run it has fewer bars than a strategy
// would like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "engine/indicators.h"
#include "engine/model.h"

namespace kovalo::engine {

// The bar prices and the indicators over them that the strategies of one run
// read, each computed the first time a strategy asks for it and then shared:
// the strategies of a composition often read the same average or channel.
// Only successes are kept; a failed indicator ends its strategy's call.
class IndicatorCache {
public:
    explicit IndicatorCache(const std::vector<PriceBar>& bars) : bars_(bars) {}

    const std::vector<PriceBar>& bars() const { return bars_; }
    std::span<const Decimal> closes();
    std::span<const Decimal> highs();
    std::span<const Decimal> lows();

    Result<const Column*, EngineError> sma(uint32_t period);
    Result<const Column*, EngineError> ema(uint32_t period);
    const Column& highest_high(uint32_t period);
    const Column& lowest_low(uint32_t period);

private:
    // A list: references stay valid as it grows, and an empty one allocates
    // nothing (a deque would, for every strategy).
    using Kept = std::list<std::pair<uint32_t, Column>>;

    static const Column* find(const Kept& kept, uint32_t period);

    const std::vector<PriceBar>& bars_;
    std::optional<DecimalBuffer> closes_, highs_, lows_;
    Kept sma_, ema_, highest_, lowest_;
};

// One signal per bar (Hold where the rule says nothing or an indicator is not
// yet defined), or InvalidParameter from the strategy's parameter checks,
// which run before anything is computed. CalculationError only when a decimal
// step leaves the 96-bit range.
Result<std::vector<Signal>, EngineError> generate_signals(const std::vector<PriceBar>& bars,
                                                          const StrategyParams& params);
// The same, reading the prices and indicators through `cache` (made for the
// same bars), which the strategies of one run share.
Result<std::vector<Signal>, EngineError> generate_signals(IndicatorCache& cache, const StrategyParams& params);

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

}  // namespace kovalo::engine
