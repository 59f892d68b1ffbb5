// The engine's entry: a run's bars and settings in, its trades, equity curve
// and metrics out, or the EngineError that refused or ended it. Pure
// computation on the caller's thread; the only thing shared is the cancel
// flag, read once at the top of every bar. No partial output is ever
// returned.
#pragma once

#include <vector>

#include "core/result.h"
#include "engine/model.h"

namespace kovalo::engine {

// compute_run_signals, then run_backtest_on_signals.
Result<BacktestOutput, EngineError> run_backtest_engine(const std::vector<PriceBar>& bars, const EngineConfig& config,
                                                        const CancelFlag& cancel);

// The rest of a run once its signals are known: the length check, the
// simulation and the metrics.
Result<BacktestOutput, EngineError> run_backtest_on_signals(const std::vector<PriceBar>& bars,
                                                            const std::vector<Signal>& signals,
                                                            const EngineConfig& config, const CancelFlag& cancel);

}  // namespace kovalo::engine
