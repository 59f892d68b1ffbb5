// How many bars a run's strategies need before it may start, and the Japanese
// warm-up warning stored with a run whose RSI or MACD strategies get fewer
// bars than their indicators need to settle. Both are pure: the backtest
// commands call them before the engine runs, the audit reads the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model.h"

namespace kovalo::engine {

// The largest requirement among the strategies, 1 for an empty list. Each
// count is one above the first bar on which that strategy can signal; the
// run's refusal and the audit's data check both compare against these exact
// counts, so they must stay as they are. Sums are formed in 64 bits, so even
// periods at the 32-bit maximum cannot wrap.
uint64_t compute_required_bars(const std::vector<StrategyParams>& strategies);

// Empty when every RSI and MACD strategy has at least its recommended bars;
// otherwise the warning header followed by the strategies' lines, joined by
// ", ".
std::optional<std::string> build_warmup_warning(const std::vector<StrategyParams>& strategies,
                                                uint64_t available_bars);

}  // namespace kovalo::engine
