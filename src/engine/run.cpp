// The engine run as a list of steps: checks and signals, simulation, metrics.
#include "engine/run.h"

#include <utility>

#include "engine/metrics.h"
#include "engine/signals.h"
#include "engine/simulation.h"

namespace kovalo::engine {

// Runs a backtest in sequence: signals from the bars, a simulation over both, then metrics from
// the simulated trades and equity curve, all gathered into one output. A step that fails returns
// its error at once, so later steps only see successful results. The second function also accepts
// ready-made signals, which is why it checks their length itself.
Result<BacktestOutput, EngineError> run_backtest_engine(const std::vector<PriceBar>& bars, const EngineConfig& config,
                                                        const CancelFlag& cancel) {
    KV_TRY(const std::vector<Signal> signals, compute_run_signals(bars, config));
    return run_backtest_on_signals(bars, signals, config, cancel);
}

Result<BacktestOutput, EngineError> run_backtest_on_signals(const std::vector<PriceBar>& bars,
                                                            const std::vector<Signal>& signals,
                                                            const EngineConfig& config, const CancelFlag& cancel) {
    // Checked before the simulation receives the two lists; two empty lists pass.
    if (signals.size() != bars.size()) {
        return fail(EngineError::invalid_parameter("prices and signals must have the same length"));
    }
    KV_TRY(SimulationOutput simulated, run_simulation(bars, signals, config, cancel));
    // front() and back() are undefined on an empty vector, so a default date takes their place.
    const Date first_date = bars.empty() ? Date{} : bars.front().date;
    const Date last_date = bars.empty() ? Date{} : bars.back().date;
    KV_TRY(const RunMetrics metrics,
           compute_metrics(simulated.trades, simulated.equity_curve, config.initial_cash, first_date, last_date));

    BacktestOutput output;
    // The lists are moved only now because compute_metrics reads them above; moving them earlier
    // would leave it without its input.
    output.trades = std::move(simulated.trades);
    output.equity_curve = std::move(simulated.equity_curve);
    output.backtest_id = config.backtest_id;
    output.total_return = metrics.total_return;
    output.cagr = metrics.cagr;
    output.max_drawdown = metrics.max_drawdown;
    output.win_rate = metrics.win_rate;
    output.trade_count = metrics.trade_count;
    output.sharpe_ratio = metrics.sharpe_ratio;
    output.profit_factor = metrics.profit_factor;
    output.avg_profit = metrics.avg_profit;
    output.avg_loss = metrics.avg_loss;
    return output;
}

}  // namespace kovalo::engine
