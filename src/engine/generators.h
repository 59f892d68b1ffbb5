// The signal generators: one strategy's parameters checked, its indicators
// computed over the bars and its rule turned into one signal per bar; and the
// warm-up warning lines that tell a run it has fewer bars than a strategy
// would like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/model.h"

namespace kovalo::engine {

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

}  // namespace kovalo::engine
