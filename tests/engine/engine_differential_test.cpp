// The program's signal generators, their combination and the bar loop against
// their earlier code (tests/engine/earlier/), on random bars and random run
// settings: every signal, every trade (each decimal with its scale) and every
// equity value must be the same, and so must every refusal's message.
// The indicators and metrics are compared with their own earlier code in
// arithmetic_differential_test.cpp.
//
// KOVALO_DIFFERENTIAL_SERIES sets the number of random runs per strategy kind
// (default 1000; 100 under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "engine/earlier/engine.h"
#include "engine/generators.h"
#include "engine/run.h"
#include "engine/signals.h"
#include "engine/simulation.h"
#include "engine/differential_support.h"

namespace kovalo::engine {
namespace {

using namespace ::kovalo::differential;

class Random {
public:
    explicit Random(uint64_t seed) : rng_(seed) {}
    uint64_t below(uint64_t n) { return rng_() % n; }
    bool one_in(uint64_t n) { return below(n) == 0; }

private:
    std::mt19937_64 rng_;
};

// Bars in one of several shapes: prices of up to four decimals, the same
// normalized to mixed scales, flat stretches, prices with many digits (up to
// 96-bit mantissas), magnitudes near the int64 edge, tiny values, and walks
// that rest at zero.
std::vector<PriceBar> random_bars(Random& gen) {
    const size_t n = 1 + gen.below(gen.one_in(8) ? 400 : 120);
    const uint32_t style = static_cast<uint32_t>(gen.below(8));
    const uint32_t scale = style == 3 ? static_cast<uint32_t>(10 + gen.below(19)) : static_cast<uint32_t>(gen.below(5));
    int64_t unit = 1;
    for (uint64_t k = gen.below(style == 4 ? 19 : 9); k > 0; --k) unit *= 10;
    constexpr int64_t kHighest = 8'000'000'000'000'000'000;
    int64_t level = style >= 6 ? static_cast<int64_t>(1 + gen.below(style == 7 ? 3 : 30))
                               : unit * static_cast<int64_t>(1 + gen.below(style == 4 ? 8 : 9000));
    std::vector<PriceBar> out;
    Date date{std::chrono::year{1999}, std::chrono::month{12}, std::chrono::day{30}};
    for (size_t i = 0; i < n; ++i) {
        if (style != 2 || gen.one_in(3)) {
            const int64_t step = level / 30 + 1;
            const int64_t move = static_cast<int64_t>(gen.below(static_cast<uint64_t>(2 * step + 1))) - step;
            // Style 7 walks down to zero and stays there a while: averages of
            // zero, which leave gaps in the deviation rate.
            level = std::clamp<int64_t>(level + move, style == 7 ? -1 : 1, kHighest);
            if (level < 0) level = 0;
        }
        const auto spread = [&](int64_t v) { return static_cast<int64_t>(gen.below(static_cast<uint64_t>(v / 40 + 2))); };
        const int64_t open = std::clamp<int64_t>(level + spread(level) - spread(level), style == 7 ? 0 : 1, kHighest);
        const int64_t high = std::min(kHighest, std::max(open, level) + spread(level));
        const int64_t low = std::max<int64_t>(style == 7 ? 0 : 1, std::min(open, level) - spread(level));
        auto dec = [&](int64_t v) {
            Decimal d = *Decimal::from_parts(static_cast<uint64_t>(v), scale, false);
            if (style == 1) d = d.normalized();
            if (style == 5 && gen.one_in(2)) d = *d.div(Decimal::from_u64(3));  // full precision
            return d;
        };
        const Decimal c = dec(level), o = dec(open);
        const Decimal h = std::max({dec(high), c, o}), l = std::min({dec(low), c, o});
        out.push_back(PriceBar{date, o, h, l, c, 1000 + static_cast<int64_t>(i)});
        date = add_days(date, 1 + static_cast<int64_t>(gen.below(3)));
    }
    // Now and then an unsorted series, refused by both sides alike.
    if (n > 2 && gen.one_in(60)) std::swap(out[1].date, out[2].date);
    return out;
}

uint32_t period(Random& gen, uint64_t up_to) {
    // Now and then a zero, which the checks refuse, or a period beyond the bars.
    if (gen.one_in(40)) return 0;
    if (gen.one_in(30)) return static_cast<uint32_t>(200 + gen.below(400));
    return static_cast<uint32_t>(1 + gen.below(up_to));
}

Decimal between(Random& gen, int64_t low, int64_t high) {
    const Decimal whole = Decimal::from_i64(low + static_cast<int64_t>(gen.below(static_cast<uint64_t>(high - low + 1))));
    if (!gen.one_in(3)) return whole;
    return *whole.add(*Decimal::from_parts(gen.below(100), 2, false));
}

StrategyParams random_strategy(size_t kind, Random& gen) {
    switch (kind) {
        case 0: {
            const uint32_t s = period(gen, 20);
            return MovingAverageCross{s, gen.one_in(20) ? s : s + period(gen, 40)};
        }
        case 1: return Breakout{period(gen, 40), period(gen, 40)};
        case 2: return RsiReversal{period(gen, 30), between(gen, 1, 45), between(gen, 55, 99)};
        case 3: {
            const Decimal k = gen.one_in(2) ? Decimal::from_u64(1 + gen.below(3)) : *Decimal::parse("1.5");
            return BollingerBands{period(gen, 40), k};
        }
        case 4: return DeviationRate{period(gen, 40), between(gen, -10, -1), between(gen, 1, 10)};
        case 5: return BuyAndHold{};
        case 6: return PeriodicBuy{period(gen, 30)};
        case 7: {
            const uint32_t f = period(gen, 15);
            return Macd{f, f + period(gen, 20), period(gen, 12)};
        }
        case 8: return Stochastic{period(gen, 20), period(gen, 6), between(gen, 1, 45), between(gen, 55, 99)};
        default: return DonchianBreakout{period(gen, 40)};
    }
}

// Run settings across the paths of the bar loop: every order type with and
// without validity, shorts, the three sizings, lots, exits on and off.
EngineConfig random_config(Random& gen, std::vector<StrategyParams> strategies) {
    EngineConfig c;
    c.strategies = std::move(strategies);
    c.combining_mode = static_cast<CombiningMode>(gen.below(3));
    switch (gen.below(3)) {
        case 0: c.position_sizing = PositionSizing{SizingType::AllIn, std::nullopt, std::nullopt}; break;
        case 1: c.position_sizing = PositionSizing{SizingType::FixedShares, static_cast<int64_t>(gen.below(500)), std::nullopt}; break;
        default:
            c.position_sizing = PositionSizing{SizingType::FixedAmount, std::nullopt, between(gen, 1000, 5000000)};
    }
    c.initial_cash = gen.one_in(20) ? Decimal() : between(gen, 100000, 100000000);
    c.commission = CommissionConfig{*Decimal::parse(gen.one_in(2) ? "0.001" : "0.00275"),
                                    gen.one_in(3) ? Decimal() : between(gen, 0, 500)};
    c.slippage = SlippageConfig{*Decimal::parse(gen.one_in(3) ? "0" : "0.0005")};
    switch (gen.below(3)) {
        case 0: c.order_type = MarketOrder{}; break;
        case 1: c.order_type = LimitOrder{*Decimal::parse(gen.one_in(2) ? "0.01" : "0.003")}; break;
        default: c.order_type = StopOrder{*Decimal::parse(gen.one_in(2) ? "0.02" : "0.005")};
    }
    c.order_validity_days = static_cast<uint32_t>(gen.below(4));
    if (!gen.one_in(4)) c.stop_loss_pct = *Decimal::parse(gen.one_in(2) ? "0.05" : "0.021");
    if (!gen.one_in(4)) c.take_profit_pct = *Decimal::parse(gen.one_in(2) ? "0.1" : "0.037");
    c.allow_short = gen.one_in(3);
    c.lot_size = gen.one_in(2) ? 1 : static_cast<uint32_t>(gen.below(200));
    c.backtest_id = 7;
    c.instrument_id = 3;
    return c;
}

template <class Ours, class Theirs, class Compare>
void expect_same_outcome(const Ours& ours, const Theirs& theirs, const std::string& what, Compare compare) {
    ASSERT_EQ(ours.ok(), theirs.ok()) << what << (ours.ok() ? "" : ": " + ours.error().display())
                                      << (theirs.ok() ? "" : ": " + theirs.error().display());
    if (ours.ok()) {
        compare(ours.value(), theirs.value());
    } else {
        ASSERT_EQ(ours.error().kind, theirs.error().kind) << what;
        ASSERT_EQ(ours.error().display(), theirs.error().display()) << what;
    }
}

void expect_same_decimal(const Decimal& ours, const Decimal& theirs, const std::string& what) {
    ASSERT_TRUE(ours.same_representation(theirs)) << what << ": " << text(ours) << " vs " << text(theirs);
}

void expect_same_signals(const std::vector<Signal>& ours, const std::vector<Signal>& theirs, const std::string& what) {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], theirs[i]) << what << " signal at " << i;
}

void expect_same_run(const SimulationOutput& ours, const earlier::SimulationOutput& theirs, const std::string& what) {
    ASSERT_EQ(ours.trades.size(), theirs.trades.size()) << what;
    for (size_t t = 0; t < ours.trades.size(); ++t) {
        const Trade& o = ours.trades[t];
        const Trade& e = theirs.trades[t];
        const std::string at = what + " trade " + std::to_string(t);
        ASSERT_EQ(o, e) << at;  // dates, quantities, direction, legs by value
        expect_same_decimal(o.entry_price, e.entry_price, at + " entry price");
        expect_same_decimal(o.exit_price, e.exit_price, at + " exit price");
        expect_same_decimal(o.net_profit, e.net_profit, at + " net profit");
        for (size_t l = 0; l < o.legs.size(); ++l) expect_same_decimal(o.legs[l].price, e.legs[l].price, at + " leg");
    }
    ASSERT_EQ(ours.equity_curve.size(), theirs.equity_curve.size()) << what;
    for (size_t i = 0; i < ours.equity_curve.size(); ++i) {
        expect_same_decimal(ours.equity_curve[i], theirs.equity_curve[i], what + " equity at " + std::to_string(i));
    }
}

// One kind's signals, then a composition around it, then the bar loop over
// the combined signals.
void compare_run(size_t kind, Random& gen, const std::string& what) {
    const std::vector<PriceBar> bars = random_bars(gen);
    const StrategyParams strategy = random_strategy(kind, gen);
    expect_same_outcome(generate_signals(bars, strategy), earlier::generate_signals(bars, strategy), what,
                        [&](const auto& o, const auto& e) { expect_same_signals(o, e, what); });
    if (testing::Test::HasFatalFailure()) return;

    // The same kind twice now and then, so that indicators asked for twice
    // are met too.
    std::vector<StrategyParams> strategies{strategy};
    for (uint64_t extra = gen.below(3); extra > 0; --extra) {
        strategies.push_back(gen.one_in(3) ? strategy : random_strategy(gen.below(10), gen));
    }
    std::shuffle(strategies.begin(), strategies.end(), std::mt19937_64(gen.below(1000)));
    const EngineConfig config = random_config(gen, strategies);
    const auto ours = compute_run_signals(bars, config);
    const auto theirs = earlier::compute_run_signals(bars, config);
    expect_same_outcome(ours, theirs, what + " composition",
                        [&](const auto& o, const auto& e) { expect_same_signals(o, e, what + " composition"); });
    if (testing::Test::HasFatalFailure() || !ours.ok()) return;

    const std::vector<Signal>& signals = ours.value();
    const auto earlier_run = earlier::run_simulation(bars, signals, config, CancelFlag{});
    expect_same_outcome(run_simulation(bars, signals, config, CancelFlag{}), earlier_run, what + " run",
                        [&](const SimulationOutput& o, const earlier::SimulationOutput& e) {
                            expect_same_run(o, e, what + " run");
                        });
    if (testing::Test::HasFatalFailure() || !earlier_run.ok()) return;
    // The whole run gives what its parts gave.
    const auto whole = run_backtest_engine(bars, config, CancelFlag{});
    ASSERT_TRUE(whole.ok()) << what << ": " << whole.error().display();
    expect_same_run(SimulationOutput{whole->trades, whole->equity_curve}, *earlier_run, what + " whole run");
}

TEST(EngineDifferential, SignalsTradesAndEquityMatchTheEarlierCode) {
    const int count = series_per_kind();
    for (size_t kind = 0; kind < kStrategyKindNames.size(); ++kind) {
        Random gen(5000 + kind);
        for (int i = 0; i < count; ++i) {
            compare_run(kind, gen, std::string(kStrategyKindNames[kind]) + " run " + std::to_string(i));
            if (HasFatalFailure()) return;
        }
    }
}

// The benchmark's kind of series: long, prices of two decimals, default
// settings, every kind with the parameters a user starts from, so that the
// exits, adds and closes of a long walk are compared too.
TEST(EngineDifferential, LongWalksWithDefaultSettings) {
    Random gen(77);
    std::vector<PriceBar> bars;
    Date date{std::chrono::year{1990}, std::chrono::month{1}, std::chrono::day{1}};
    int64_t cents = 150000;
    for (int i = 0; i < 3000; ++i) {
        const int64_t open = std::max<int64_t>(100, cents + static_cast<int64_t>(gen.below(3001)) - 1500);
        cents = std::max<int64_t>(100, open + static_cast<int64_t>(gen.below(6001)) - 3000);
        const int64_t high = std::max(open, cents) + static_cast<int64_t>(gen.below(800));
        const int64_t low = std::max<int64_t>(1, std::min(open, cents) - static_cast<int64_t>(gen.below(800)));
        auto dec = [](int64_t c) { return Decimal::from_parts(static_cast<uint64_t>(c), 2, false)->normalized(); };
        bars.push_back(PriceBar{date, dec(open), dec(high), dec(low), dec(cents), 1000});
        date = add_days(date, 1);
    }
    const StrategyParams kinds[] = {
        MovingAverageCross{25, 75},       Breakout{20, 10},
        RsiReversal{14, Decimal::from_i64(30), Decimal::from_i64(70)},
        BollingerBands{20, Decimal::from_i64(2)},
        DeviationRate{25, Decimal::from_i64(-5), Decimal::from_i64(5)},
        BuyAndHold{},                     PeriodicBuy{20},
        Macd{12, 26, 9},                  Stochastic{14, 3, Decimal::from_i64(20), Decimal::from_i64(80)},
        DonchianBreakout{20},
    };
    for (const StrategyParams& s : kinds) {
        for (int variant = 0; variant < 3; ++variant) {
            EngineConfig c = random_config(gen, {s});
            if (variant == 0) {
                c.strategies = {kinds[0], kinds[3], kinds[7]};
                c.combining_mode = CombiningMode::Majority;
            }
            const std::string what = std::string(strategy_kind_name(s)) + " variant " + std::to_string(variant);
            const auto ours = compute_run_signals(bars, c);
            const auto theirs = earlier::compute_run_signals(bars, c);
            expect_same_outcome(ours, theirs, what, [&](const auto& o, const auto& e) { expect_same_signals(o, e, what); });
            if (HasFatalFailure() || !ours.ok()) return;
            expect_same_outcome(run_simulation(bars, *ours, c, CancelFlag{}),
                                earlier::run_simulation(bars, *ours, c, CancelFlag{}), what,
                                [&](const SimulationOutput& o, const earlier::SimulationOutput& e) {
                                    expect_same_run(o, e, what);
                                });
            if (HasFatalFailure()) return;
        }
    }
}

// Prices at the 96-bit edge, where averages, products, cash and costs
// overflow: every refusal must name the same step in the same place.
TEST(EngineDifferential, RefusalsAtTheDecimalEdgeMatch) {
    Random gen(31337);
    const Decimal::Mantissa top = Decimal::kMaxMantissa;
    int refused = 0;
    for (int i = 0; i < 2000; ++i) {
        const size_t n = 2 + gen.below(40);
        std::vector<PriceBar> bars;
        Date date{std::chrono::year{2010}, std::chrono::month{1}, std::chrono::day{1}};
        const uint32_t scale = gen.one_in(2) ? 0 : static_cast<uint32_t>(gen.below(29));
        for (size_t j = 0; j < n; ++j) {
            // Mantissas in the top few bits of the range, now and then a small one.
            const Decimal::Mantissa m = gen.one_in(5) ? Decimal::Mantissa{1 + gen.below(1000)}
                                                      : top - (Decimal::Mantissa{gen.below(1u << 20)} << gen.below(70));
            const Decimal c = *Decimal::from_parts(m, scale, false);
            bars.push_back(PriceBar{date, c, c, c, c, 1});
            date = add_days(date, 1);
        }
        const size_t kind = gen.below(10);
        std::vector<StrategyParams> strategies{random_strategy(kind, gen)};
        if (gen.one_in(2)) strategies.push_back(random_strategy(gen.below(10), gen));
        const EngineConfig config = random_config(gen, strategies);
        const std::string what = "edge run " + std::to_string(i);
        const auto ours = compute_run_signals(bars, config);
        const auto theirs = earlier::compute_run_signals(bars, config);
        expect_same_outcome(ours, theirs, what, [&](const auto& o, const auto& e) { expect_same_signals(o, e, what); });
        if (HasFatalFailure()) return;
        if (!ours.ok()) {
            refused += ours.error().kind == EngineError::Kind::CalculationError;
            continue;
        }
        const auto earlier_run = earlier::run_simulation(bars, *ours, config, CancelFlag{});
        expect_same_outcome(run_simulation(bars, *ours, config, CancelFlag{}), earlier_run, what + " run",
                            [&](const SimulationOutput& o, const earlier::SimulationOutput& e) {
                                expect_same_run(o, e, what + " run");
                            });
        if (HasFatalFailure()) return;
        refused += !earlier_run.ok();
    }
    // The edge is met, not skirted.
    EXPECT_GT(refused, 200);
}

}  // namespace
}  // namespace kovalo::engine
