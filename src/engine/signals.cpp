// The run's checks and signals. The order of the checks is what callers see
// when several inputs are wrong at once, so it stays fixed: dates, then the
// bar count, then the strategies.
#include "engine/signals.h"

#include <utility>

#include "engine/generators.h"

namespace kovalo::engine {
namespace {

bool dates_strictly_ascending(const std::vector<PriceBar>& bars) {
    for (size_t i = 1; i < bars.size(); ++i) {
        if (!(bars[i - 1].date < bars[i].date)) return false;
    }
    return true;
}

Signal combine_counts(size_t buys, size_t sells, size_t m, CombiningMode mode) {
    switch (mode) {
        case CombiningMode::Unanimous:
            if (buys == m) return Signal::Buy;
            if (sells == m) return Signal::Sell;
            return Signal::Hold;
        case CombiningMode::Majority:
            // A Sell majority is tested first, so it wins over a Buy one.
            if (sells > m / 2) return Signal::Sell;
            if (buys > m / 2) return Signal::Buy;
            return Signal::Hold;
        case CombiningMode::Any:
            if (sells > 0) return Signal::Sell;
            if (buys > 0) return Signal::Buy;
            return Signal::Hold;
    }
    return Signal::Hold;
}

}  // namespace

std::vector<Signal> combine_signals(std::span<const std::vector<Signal>> lists, CombiningMode mode) {
    if (lists.empty()) return {};
    const size_t m = lists.size();
    const size_t n = lists.front().size();
    std::vector<Signal> combined(n, Signal::Hold);
    for (size_t i = 0; i < n; ++i) {
        size_t buys = 0, sells = 0;
        for (const std::vector<Signal>& list : lists) {
            if (i >= list.size()) continue;
            buys += list[i] == Signal::Buy;
            sells += list[i] == Signal::Sell;
        }
        combined[i] = combine_counts(buys, sells, m, mode);
    }
    return combined;
}

Result<std::vector<Signal>, EngineError> compute_run_signals(const std::vector<PriceBar>& bars,
                                                             const EngineConfig& config) {
    if (!dates_strictly_ascending(bars)) return fail(EngineError::unsorted_prices());
    // The only place the engine reports too little data; fewer bars than the
    // strategies need simply leave their indicators undefined.
    if (bars.empty()) return fail(EngineError::insufficient_data(1, 0));
    if (config.strategies.empty()) {
        return fail(EngineError::invalid_parameter("At least one strategy is required"));
    }
    if (config.strategies.size() == 1) return generate_signals(bars, config.strategies.front());

    IndicatorCache shared(bars);
    std::vector<std::vector<Signal>> lists;
    lists.reserve(config.strategies.size());
    for (const StrategyParams& strategy : config.strategies) {
        KV_TRY(std::vector<Signal> signals, generate_signals(shared, strategy));
        lists.push_back(std::move(signals));
    }
    return combine_signals(lists, config.combining_mode);
}

}  // namespace kovalo::engine
