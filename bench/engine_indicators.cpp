// Cost per bar of each indicator and each signal generator over 10,000 daily
// bars: a fixed-seed random walk with prices of one or two decimals.
// The counter per_bar (seconds per bar) is the figure to compare.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/generators.h"
#include "engine/indicators.h"

namespace kovalo::engine {
namespace {

// The series length and the divisor of the per_bar counter are this one constant, so changing it
// keeps the reported cost per bar right.
constexpr size_t kBars = 10000;

// Cents as a decimal of scale 2, or scale 1 when the last digit is zero, as
// price files give them.
Decimal price(int64_t cents) {
    // Only one trailing zero is dropped: 250000 becomes mantissa 25000 at scale 1 (2500.0), while
    // 250013 stays whole at scale 2 (2500.13). The callers pass at least 1, so the cast to the
    // mantissa type never sees a negative number.
    const bool one_place = cents % 10 == 0;
    const auto mantissa = static_cast<Decimal::Mantissa>(one_place ? cents / 10 : cents);
    return Decimal::from_parts(mantissa, one_place ? 1 : 2, false).value();
}

// Built on the first call and shared by every benchmark after that. The order of the random draws
// (step, reach for the high, reach for the low) is part of the series: reordering them gives other
// prices from the same seed.
const std::vector<PriceBar>& bars() {
    static const std::vector<PriceBar> data = [] {
        std::mt19937_64 rng(20240601);
        // Both ranges are inclusive and in cents: a close moves by up to 2.50 a day, and a high or
        // low reaches up to 3.00 beyond the body of the bar.
        std::uniform_int_distribution<int64_t> step(-250, 250);
        std::uniform_int_distribution<int64_t> reach(0, 300);
        std::vector<PriceBar> out;
        int64_t close = 250000;  // 2500.00
        Date date{std::chrono::year{2000}, std::chrono::month{1}, std::chrono::day{3}};
        for (size_t i = 0; i < kBars; ++i) {
            const int64_t open = close;
            // The floor of 1000 cents keeps the walk at 10.00 or above, however long it drifts
            // down.
            close = std::max<int64_t>(close + step(rng), 1000);
            PriceBar b;
            b.date = add_days(date, static_cast<int64_t>(i));
            b.open = price(open);
            b.close = price(close);
            // Reaching out from the larger and the smaller of open and close keeps low <= open,
            // close <= high on each bar. With both at the floor of 1000 and a reach of 300, the
            // low is still 700.
            b.high = price(std::max(open, close) + reach(rng));
            b.low = price(std::max<int64_t>(std::min(open, close) - reach(rng), 1));
            b.volume = 1000;
            out.push_back(b);
        }
        return out;
    }();
    return data;
}

// Copies one price column out of the bars, because the indicators take a plain vector of decimals.
// The three accessors below each keep their copy, so a column is extracted once.
std::vector<Decimal> field(Decimal PriceBar::*member) {
    std::vector<Decimal> out;
    for (const PriceBar& b : bars()) out.push_back(b.*member);
    return out;
}

const std::vector<Decimal>& closes() {
    static const std::vector<Decimal> v = field(&PriceBar::close);
    return v;
}
const std::vector<Decimal>& highs() {
    static const std::vector<Decimal> v = field(&PriceBar::high);
    return v;
}
const std::vector<Decimal>& lows() {
    static const std::vector<Decimal> v = field(&PriceBar::low);
    return v;
}

// Seconds per bar, which the report prints with an SI prefix ("215n" is
// 215 ns per bar).
void per_bar(benchmark::State& state) {
    // The rate is bars times iterations over elapsed time, and kInvert turns it into time per bar.
    // One iteration of 2.15 ms over 10,000 bars therefore shows as 215n.
    state.counters["per_bar"] = benchmark::Counter(
        static_cast<double>(kBars), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Shared timing loop: f must return a result with ok(). A failing call is reported as an error, so
// that a quick failure is not read as a fast indicator, and DoNotOptimize keeps the compiler from
// dropping the unused result.
template <class F>
void run(benchmark::State& state, F&& f) {
    for (auto _ : state) {
        auto r = f();
        if (!r.ok()) state.SkipWithError("indicator failed");
        benchmark::DoNotOptimize(r);
    }
    per_bar(state);
}

// Reads the value given by Arg() at registration, so a benchmark that calls it must be registered
// with one. BM_Macd and BM_Stochastic have fixed periods and need none.
uint32_t period(const benchmark::State& state) { return static_cast<uint32_t>(state.range(0)); }

void BM_Sma(benchmark::State& s) { run(s, [&] { return compute_sma(closes(), period(s)); }); }
void BM_Ema(benchmark::State& s) { run(s, [&] { return compute_ema(closes(), period(s)); }); }
void BM_RollingMax(benchmark::State& s) { run(s, [&] { return compute_rolling_max(highs(), period(s)); }); }
void BM_RollingMin(benchmark::State& s) { run(s, [&] { return compute_rolling_min(lows(), period(s)); }); }
void BM_Rsi(benchmark::State& s) { run(s, [&] { return compute_rsi(closes(), period(s)); }); }
void BM_Bollinger(benchmark::State& s) {
    const Decimal k = Decimal::from_i64(2);
    run(s, [&] { return compute_bollinger_bands(closes(), period(s), k); });
}
void BM_DeviationRate(benchmark::State& s) { run(s, [&] { return compute_deviation_rate(closes(), period(s)); }); }
void BM_Macd(benchmark::State& s) { run(s, [&] { return compute_macd(closes(), 12, 26, 9); }); }
void BM_Stochastic(benchmark::State& s) { run(s, [&] { return compute_stochastic(highs(), lows(), closes(), 14, 3); }); }

// One Bollinger square root: Newton's iteration on a window's variance, a
// full-precision quotient, sum and halving per round.
void BM_NewtonSqrt(benchmark::State& s) {
    std::vector<Decimal> variances;
    for (const char* t : {"1299.096391", "1383.294316", "912.12345678", "15.2525"}) {
        variances.push_back(*Decimal::parse_plain(t));
    }
    size_t i = 0;
    for (auto _ : s) {
        // The mask walks through indices 0 to 3 over and over, which works because there are
        // exactly four variances. Another count needs another way to wrap.
        auto r = newton_sqrt(variances[i++ & 3]);
        benchmark::DoNotOptimize(r);
    }
}

// Two window lengths show whether the cost per bar grows with the window or stays flat.
BENCHMARK(BM_Sma)->Arg(20)->Arg(200);
BENCHMARK(BM_Ema)->Arg(20);
BENCHMARK(BM_RollingMax)->Arg(20)->Arg(1000);
BENCHMARK(BM_RollingMin)->Arg(20);
BENCHMARK(BM_Rsi)->Arg(14);
BENCHMARK(BM_Bollinger)->Arg(20)->Arg(200);
BENCHMARK(BM_DeviationRate)->Arg(25);
BENCHMARK(BM_Macd);
BENCHMARK(BM_Stochastic);
BENCHMARK(BM_NewtonSqrt);

Decimal d(int64_t v) { return Decimal::from_i64(v); }

// Generators take whole bars, not one column, and go through the same run() as the indicators, so
// their per_bar figures compare directly.
void BM_Generator(benchmark::State& s, StrategyParams params) {
    run(s, [&] { return generate_signals(bars(), params); });
}

// The second argument only names the case in the report. The commas inside the braces are harmless
// because the macro passes on everything after the name as variadic arguments.
BENCHMARK_CAPTURE(BM_Generator, MovingAverageCross, StrategyParams{MovingAverageCross{5, 25}});
BENCHMARK_CAPTURE(BM_Generator, Breakout, StrategyParams{Breakout{20, 10}});
BENCHMARK_CAPTURE(BM_Generator, RsiReversal, StrategyParams{RsiReversal{14, d(30), d(70)}});
BENCHMARK_CAPTURE(BM_Generator, BollingerBands, StrategyParams{BollingerBands{20, d(2)}});
BENCHMARK_CAPTURE(BM_Generator, DeviationRate, StrategyParams{DeviationRate{25, d(-5), d(5)}});
BENCHMARK_CAPTURE(BM_Generator, BuyAndHold, StrategyParams{BuyAndHold{}});
BENCHMARK_CAPTURE(BM_Generator, PeriodicBuy, StrategyParams{PeriodicBuy{20}});
BENCHMARK_CAPTURE(BM_Generator, Macd, StrategyParams{Macd{12, 26, 9}});
BENCHMARK_CAPTURE(BM_Generator, Stochastic, StrategyParams{Stochastic{14, 3, d(20), d(80)}});
BENCHMARK_CAPTURE(BM_Generator, DonchianBreakout, StrategyParams{DonchianBreakout{20}});

}  // namespace
}  // namespace kovalo::engine

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
