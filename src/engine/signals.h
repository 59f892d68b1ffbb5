// A run's signals: each strategy's list and their combination, after the
// checks of the run's input. The run itself starts in engine/run.h.
#pragma once

#include <span>
#include <vector>

#include "core/result.h"
#include "engine/model.h"

namespace kovalo::engine {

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

}  // namespace kovalo::engine
