// A whole engine run over 10,000 synthetic daily bars, and its parts: each
// strategy's signal generation, the bar loop and the metrics. The bars are a
// fixed-seed random walk with prices of up to two decimals, so every run
// sees the same series. Goal: the whole run well under 5 ms on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "engine/generators.h"
#include "engine/metrics.h"
#include "engine/run.h"
#include "engine/signals.h"
#include "engine/simulation.h"

namespace {

using namespace kovalo;
using namespace kovalo::engine;

constexpr int kBars = 10000;

// The cast to unsigned needs a count of cents that is not negative. The prices below meet this, as
// each has passed through a floor of 100.
Decimal cents(int64_t c) { return Decimal::from_parts(static_cast<uint64_t>(c), 2, false)->normalized(); }

// Each bar makes four draws in a fixed order: opening gap, day's move, reach of the high, reach of
// the low. Changing that order changes the whole series, and with it the trades and timings that
// are compared between runs.
std::vector<PriceBar> random_walk_bars() {
    std::mt19937_64 rng(20240101);
    std::normal_distribution<double> daily_move(0.0, 0.015);
    std::uniform_real_distribution<double> intraday(0.0, 0.01);
    std::vector<PriceBar> bars;
    bars.reserve(kBars);
    Date date{std::chrono::year{1985}, std::chrono::month{1}, std::chrono::day{4}};
    int64_t previous_close = 150000;  // 1500.00
    for (int i = 0; i < kBars; ++i) {
        // Moves are proportional, not a fixed number of cents: 150000 with a fraction of 0.015
        // adds 2250 and gives 152250. The cast cuts fractions of a cent toward zero, and the floor
        // of 100 keeps prices at 1.00 or more.
        const auto move = [&](int64_t from, double fraction) {
            return std::max<int64_t>(100, from + static_cast<int64_t>(static_cast<double>(from) * fraction));
        };
        // The gap from the previous close is a quarter of a daily draw, so opens differ from the
        // last close but by less than a typical day's move.
        const int64_t open = move(previous_close, daily_move(rng) / 4);
        const int64_t close = move(open, daily_move(rng));
        // Starting from the larger and the smaller of open and close, with a fraction that is
        // never negative for the high and never positive for the low, keeps the body of the bar
        // inside its range.
        const int64_t high = move(std::max(open, close), intraday(rng));
        const int64_t low = std::max<int64_t>(1, move(std::min(open, close), -intraday(rng)));
        bars.push_back(PriceBar{date, cents(open), cents(high), cents(low), cents(close), 100000 + i});
        previous_close = close;
        date = add_days(date, i % 5 == 4 ? 3 : 1);  // weekdays only
    }
    return bars;
}

// Base configuration for the whole file: the other benchmarks use it as it is or change a copy.
// The order and number of its strategies matter, since BM_StrategySignals picks them by index 0 to
// 2; adding one means widening that DenseRange.
EngineConfig bench_config() {
    EngineConfig c;
    c.strategies = {MovingAverageCross{25, 75}, BollingerBands{20, *Decimal::parse("2")}, Macd{12, 26, 9}};
    c.combining_mode = CombiningMode::Majority;
    c.position_sizing = PositionSizing{SizingType::AllIn, std::nullopt, std::nullopt};
    c.initial_cash = *Decimal::parse("10000000");
    c.commission = CommissionConfig{*Decimal::parse("0.001"), *Decimal::parse("100")};
    c.slippage = SlippageConfig{*Decimal::parse("0.0005")};
    c.stop_loss_pct = *Decimal::parse("0.05");
    c.take_profit_pct = *Decimal::parse("0.1");
    c.lot_size = 100;
    c.backtest_id = 1;
    c.instrument_id = 1;
    return c;
}

// Bars written by bench/numpy_compare.py ("date,open,high,low,close,volume"
// lines after a header), so that both versions run on the same series.
std::vector<PriceBar> bars_from_file(const char* path) {
    // If the file cannot be opened, both reads fail and the result is an empty vector.
    std::vector<PriceBar> out;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string part; std::getline(fields, part, ',');) f.push_back(part);
        // Drops blank lines and lines with missing or extra fields. A line that ends in a comma
        // with nothing after it counts five fields, because getline yields no empty last part, so
        // it is dropped as well.
        if (f.size() != 6) continue;
        const auto date = parse_date(f[0]);
        if (!date.ok()) continue;
        // The columns are in the same order as the members of PriceBar. Only the field count and
        // the date are checked above, so the prices and the volume must be numbers. A carriage
        // return left at the end of the volume does no harm, as stoll stops at it.
        out.push_back(PriceBar{date.value(), *Decimal::parse(f[1]), *Decimal::parse(f[2]), *Decimal::parse(f[3]),
                               *Decimal::parse(f[4]), std::stoll(f[5])});
    }
    return out;
}

// The environment variable is read once, on the first call, and all benchmarks in the process then
// share that series. Unset means the random walk.
const std::vector<PriceBar>& bars() {
    static const std::vector<PriceBar> b = [] {
        const char* path = std::getenv("KOVALO_BENCH_BARS");
        return path != nullptr ? bars_from_file(path) : random_walk_bars();
    }();
    return b;
}

// With KOVALO_BENCH_SIGNALS set, the composition's combined signals go to
// that file, one letter a bar (B, S, H), for the comparison script.
void write_signals_if_asked() {
    const char* path = std::getenv("KOVALO_BENCH_SIGNALS");
    if (path == nullptr) return;
    // Uses the same bars and configuration as BM_EngineRun, so the letters describe the run that
    // is timed. The file is opened only after this succeeds, so a failure leaves an earlier file
    // untouched.
    const auto signals = compute_run_signals(bars(), bench_config());
    if (!signals.ok()) return;
    std::ofstream out(path);
    // No separators: the position of a letter is the index of its bar. Whatever is neither Buy nor
    // Sell is written as H.
    for (const Signal s : *signals) out << (s == Signal::Buy ? 'B' : s == Signal::Sell ? 'S' : 'H');
    out << '\n';
}

void BM_EngineRun(benchmark::State& state) {
    const EngineConfig config = bench_config();
    // Nothing here sets the flag to true, so no iteration is cut short by a cancel.
    const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    size_t trades = 0;
    for (auto _ : state) {
        auto out = run_backtest_engine(bars(), config, cancel);
        if (!out.ok()) {
            // SkipWithError does not leave a range-for loop by itself, hence the return.
            state.SkipWithError(out.error().display().c_str());
            return;
        }
        // Each iteration runs the same input, so keeping the last count is enough. A change in
        // this counter between two reports means that the workload changed, not only its speed.
        trades = out->trades.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["trades"] = static_cast<double>(trades);
}
BENCHMARK(BM_EngineRun)->Unit(benchmark::kMillisecond);

// Each of the ten kinds alone, with the parameters a user would start from:
// signals, bar loop and metrics. Goal: each under 2 ms.
StrategyParams lone_strategy(int64_t kind) {
    const StrategyParams kinds[] = {
        MovingAverageCross{25, 75},
        Breakout{20, 10},
        RsiReversal{14, *Decimal::parse("30"), *Decimal::parse("70")},
        BollingerBands{20, *Decimal::parse("2")},
        DeviationRate{25, *Decimal::parse("-5"), *Decimal::parse("5")},
        BuyAndHold{},
        PeriodicBuy{20},
        Macd{12, 26, 9},
        Stochastic{14, 3, *Decimal::parse("20"), *Decimal::parse("80")},
        DonchianBreakout{20},
    };
    return kinds[kind];
}

void BM_StrategyAlone(benchmark::State& state) {
    EngineConfig config = bench_config();
    // Only the strategies and the combining mode are replaced. Costs, sizing, stop loss and take
    // profit stay as in bench_config, so the kinds differ from each other by strategy alone.
    config.strategies = {lone_strategy(state.range(0))};
    config.combining_mode = CombiningMode::Unanimous;
    // The benchmark's own name carries just the index, so the label tells which strategy a row
    // belongs to.
    state.SetLabel(strategy_kind_name(config.strategies.front()));
    const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    for (auto _ : state) {
        auto out = run_backtest_engine(bars(), config, cancel);
        if (!out.ok()) {
            state.SkipWithError(out.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_StrategyAlone)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

void BM_StrategySignals(benchmark::State& state) {
    // Copied by value, because the temporary configuration is gone at the end of this statement.
    const StrategyParams strategy = bench_config().strategies[static_cast<size_t>(state.range(0))];
    state.SetLabel(strategy_kind_name(strategy));
    for (auto _ : state) {
        auto signals = generate_signals(bars(), strategy);
        if (!signals.ok()) {
            state.SkipWithError(signals.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(signals);
    }
}
BENCHMARK(BM_StrategySignals)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Times the signals of all three strategies together with combining them. Set against the three
// rows of BM_StrategySignals, it shows what combining adds and what sharing saves.
void BM_CombinedSignals(benchmark::State& state) {
    const EngineConfig config = bench_config();
    for (auto _ : state) {
        auto signals = compute_run_signals(bars(), config);
        benchmark::DoNotOptimize(signals);
    }
}
BENCHMARK(BM_CombinedSignals)->Unit(benchmark::kMillisecond);

void BM_Simulation(benchmark::State& state) {
    const EngineConfig config = bench_config();
    // Computed before the loop, so the time covers the simulation and not the signals it reads.
    const std::vector<Signal> signals = *compute_run_signals(bars(), config);
    for (auto _ : state) {
        auto out = run_simulation(bars(), signals, config, CancelFlag{});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Simulation)->Unit(benchmark::kMillisecond);

void BM_Metrics(benchmark::State& state) {
    const EngineConfig config = bench_config();
    const std::vector<Signal> signals = *compute_run_signals(bars(), config);
    // Signals and simulation both run once outside the loop; only the metrics over the finished
    // trades and equity curve are timed.
    const SimulationOutput simulated = *run_simulation(bars(), signals, config, CancelFlag{});
    for (auto _ : state) {
        auto metrics = compute_metrics(simulated.trades, simulated.equity_curve, config.initial_cash,
                                       bars().front().date, bars().back().date);
        benchmark::DoNotOptimize(metrics);
    }
}
BENCHMARK(BM_Metrics)->Unit(benchmark::kMillisecond);

// A composition whose strategies read the same indicators (the 20-bar
// average, the 20-bar highest high and lowest low): each is computed once
// for the run. Compare
// with the sum of the same kinds alone in BM_SharedIndicatorsParts.
EngineConfig sharing_config() {
    EngineConfig c = bench_config();
    // The repeated 20 is what makes the indicators shareable. Changing it in one strategy gives
    // that strategy a window of its own and weakens the comparison, whereas the 60-bar average is
    // read by one strategy in any case.
    c.strategies = {MovingAverageCross{20, 60}, DeviationRate{20, *Decimal::parse("-5"), *Decimal::parse("5")},
                    Breakout{20, 20}, DonchianBreakout{20},
                    Stochastic{20, 3, *Decimal::parse("20"), *Decimal::parse("80")}};
    c.combining_mode = CombiningMode::Any;
    return c;
}

void BM_SharedIndicators(benchmark::State& state) {
    const EngineConfig config = sharing_config();
    for (auto _ : state) {
        auto signals = compute_run_signals(bars(), config);
        benchmark::DoNotOptimize(signals);
    }
}
BENCHMARK(BM_SharedIndicators)->Unit(benchmark::kMillisecond);

// One iteration goes through all five strategies, so its time is already the sum. It leaves out
// the combining step that BM_SharedIndicators includes, so the gap between the two slightly
// understates the saving.
void BM_SharedIndicatorsParts(benchmark::State& state) {
    const EngineConfig config = sharing_config();
    for (auto _ : state) {
        for (const StrategyParams& s : config.strategies) {
            auto signals = generate_signals(bars(), s);
            benchmark::DoNotOptimize(signals);
        }
    }
}
BENCHMARK(BM_SharedIndicatorsParts)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the signals are saved first. They are written even
// when a filter on the command line selects no benchmark.
int main(int argc, char** argv) {
    write_signals_if_asked();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
