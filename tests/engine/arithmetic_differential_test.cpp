// The program's decimal arithmetic, indicators and metrics against their
// earlier code (tests/engine/reference/), on random operands and series
// weighted towards the edges: mantissas near 2^64 and 2^96, scale 28,
// full-precision quotients, flat and mixed-scale price series, and the
// square roots that take the most rounds. Every result must carry the same
// bits (mantissa, scale, sign) or fail with the same message.
//
// KOVALO_DIFFERENTIAL_SERIES sets the number of random series per strategy
// kind (default 1000; 100 under the sanitizers, which run it ten times
// slower).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "engine/indicators.h"
#include "engine/metrics.h"
#include "engine/reference/indicators.h"
#include "engine/run.h"
#include "engine/signals.h"
#include "engine/differential_support.h"

namespace kovalo::engine {
namespace {

using namespace ::kovalo::differential;
// Beside this file's own overloads for lists.
using ::kovalo::differential::text;
using ::kovalo::differential::to_ref;

using RefDecimal = ::kovalo::reference::Decimal;
using u128 = Decimal::Mantissa;
constexpr u128 kMax = Decimal::kMaxMantissa;

bool same(const Decimal& a, const RefDecimal& b) {
    return a.mantissa() == b.mantissa() && a.scale() == b.scale() && a.is_negative() == b.is_negative();
}

// --- random operands ---------------------------------------------------------------

class Operands {
public:
    explicit Operands(uint64_t seed) : rng_(seed) {}

    uint64_t below(uint64_t n) { return rng_() % n; }

    u128 bits(int n) {
        if (n <= 0) return 0;
        const u128 r = (static_cast<u128>(rng_()) << 64) | rng_();
        return n >= 128 ? r : r & ((u128{1} << n) - 1);
    }

    u128 pow10(uint32_t k) {
        u128 p = 1;
        while (k-- > 0) p *= 10;
        return p;
    }

    // A mantissa from one of the shapes where arithmetic changes course.
    u128 mantissa() {
        switch (below(9)) {
            case 0: return bits(static_cast<int>(1 + below(96)));           // any length
            case 1: return kMax - bits(static_cast<int>(below(40)));       // the 96-bit edge
            case 2: return (u128{1} << 64) + bits(8) - 128;                // around 2^64
            case 3: return (u128{1} << (63 + below(2))) - bits(4);         // around 2^63, 2^64
            case 4: {                                                     // powers of ten, nearby
                const u128 p = pow10(static_cast<uint32_t>(below(29)));
                return p + bits(3) - (p > 8 ? 4 : 0);
            }
            case 5: return 1 + below(1000);                                // small
            case 6: return bits(static_cast<int>(85 + below(12)));         // full precision
            case 7: return 0;
            default: return bits(static_cast<int>(1 + below(40)));         // prices
        }
    }

    Decimal decimal() {
        const u128 m = std::min(mantissa(), kMax);
        const uint32_t scale = below(4) == 0 ? 28 : static_cast<uint32_t>(below(29));
        return *Decimal::from_parts(m, scale, below(3) == 0);
    }

private:
    std::mt19937_64 rng_;
};

// The outcome of one operation on both sides, as comparable text.
template <class A, class B>
void expect_same_result(const A& ours, const B& theirs, const std::string& what) {
    ASSERT_EQ(ours.ok(), theirs.ok()) << what;
    if (ours.ok()) {
        ASSERT_TRUE(same(ours.value(), theirs.value())) << what << ": " << text(ours.value()) << " vs "
                                                        << text(theirs.value());
    } else {
        ASSERT_EQ(decimal_error_text(ours.error()), ::kovalo::reference::decimal_error_text(theirs.error())) << what;
    }
}

TEST(ArithmeticDifferential, DecimalOperationsMatchTheEarlierCode) {
    Operands gen(11);
    const int count = series_per_kind() * 200;
    const Decimal two = Decimal::from_i64(2);
    for (int i = 0; i < count; ++i) {
        const Decimal a = gen.decimal();
        // Every fourth divisor is a small integer, as periods and halvings are.
        const Decimal b = gen.below(4) == 0 ? Decimal::from_u64(1 + gen.below(30)) : gen.decimal();
        const RefDecimal ra = to_ref(a), rb = to_ref(b);
        const std::string what = text(a) + " , " + text(b);
        expect_same_result(a.add(b), ra.add(rb), "add " + what);
        expect_same_result(a.sub(b), ra.sub(rb), "sub " + what);
        expect_same_result(a.mul(b), ra.mul(rb), "mul " + what);
        expect_same_result(a.div(b), ra.div(rb), "div " + what);
        expect_same_result(a.div(two), ra.div(to_ref(two)), "halve " + what);
        ASSERT_EQ(a == b, ra == rb) << what;
        ASSERT_EQ(a < b, ra < rb) << what;
        // Doubles compared by their bits: -0.0 and 0.0 differ.
        const double ours = a.to_double(), theirs = ra.to_double();
        ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << "to_double " << what;
        ASSERT_EQ(a.to_string(), ra.to_string()) << what;
        ASSERT_TRUE(same(a.normalized(), ra.normalized())) << "normalized " << what;
        const uint32_t to = static_cast<uint32_t>(gen.below(29));
        ASSERT_TRUE(same(a.round_to_scale(to), ra.round_to_scale(to))) << "round " << what;
        const auto root = a.sqrt();
        const auto ref_root = ra.sqrt();
        ASSERT_EQ(root.has_value(), ref_root.has_value()) << "sqrt " << what;
        if (root) {
            ASSERT_TRUE(same(*root, *ref_root)) << "sqrt " << what;
        }
    }
}

// Values exactly halfway between two doubles, and their neighbours one unit
// of the last digit away at the finest scale that holds them: the cases a
// quick conversion must leave to the exact one.
TEST(ArithmeticDifferential, ConversionToDoubleAtHalfwayPoints) {
    Operands gen(5);
    int cases = 0;
    for (uint32_t j = 0; j <= 28; ++j) {
        for (int bits = 53; bits <= 95; ++bits) {
            for (int pick = 0; pick < 4; ++pick) {
                // 2^bits + (2r + 1) * 2^(bits - 53) lies halfway between two
                // doubles, and so does its quotient by 2^j = 10^j / 5^j.
                const u128 odd = pick == 0 ? 1 : 2 * static_cast<u128>(gen.below(uint64_t{1} << 52)) + 1;
                u128 m = (u128{1} << bits) + (odd << (bits - 53));
                uint32_t scale = j;
                bool fits = true;
                for (uint32_t k = 0; k < j && fits; ++k) {
                    fits = m <= kMax / 5;
                    m *= 5;
                }
                if (!fits) continue;
                while (scale < 28 && m <= kMax / 10) {
                    m *= 10;
                    ++scale;
                }
                for (int delta = -1; delta <= 1; ++delta) {
                    if (delta > 0 && m == kMax) continue;
                    const Decimal d = *Decimal::from_parts(m + static_cast<u128>(delta), scale, delta < 0);
                    const double ours = d.to_double(), theirs = to_ref(d).to_double();
                    ASSERT_EQ(ours, theirs) << text(d);
                    ++cases;
                }
            }
        }
    }
    EXPECT_GT(cases, 1000);
}

// --- the square root ----------------------------------------------------------------

// How many rounds the earlier iteration takes for v.
int rounds_of(const RefDecimal& v) {
    const RefDecimal two = RefDecimal::from_i64(2);
    auto half = v.div(two);
    if (!half.ok()) return 0;
    RefDecimal x = half->is_zero() ? v : *half;
    for (int round = 0; round < 1000; ++round) {
        auto q = v.div(x);
        if (!q.ok()) return round;
        auto s = x.add(*q);
        if (!s.ok()) return round;
        const RefDecimal next = *s->div(two);
        if (next == x) return round;
        x = next;
    }
    return 1000;
}

TEST(ArithmeticDifferential, NewtonSquareRootMatchesTheEarlierIteration) {
    Operands gen(23);
    const int count = series_per_kind() * 20;
    int slowest = 0;
    std::vector<Decimal> values = {
        // Variances of price windows, and both ends of the range.
        *Decimal::parse("1299.096391"), *Decimal::parse("0.0000000000000000000000000001"),
        *Decimal::parse("79228162514264337593543950335"), *Decimal::parse("7.9228162514264337593543950335"),
        *Decimal::parse("0.0000000000000000000000000002"), *Decimal::parse("123456789012.3456789"),
    };
    for (int i = 0; i < count; ++i) {
        const Decimal v = gen.decimal().abs();
        values.push_back(v);
    }
    for (const Decimal& v : values) {
        const auto ours = newton_sqrt(v);
        const auto theirs = reference::newton_sqrt(to_ref(v));
        ASSERT_EQ(ours.ok(), theirs.ok()) << text(v);
        if (ours.ok()) {
            ASSERT_TRUE(same(*ours, *theirs)) << text(v) << ": " << text(*ours) << " vs " << text(*theirs);
        } else {
            ASSERT_EQ(ours.error().message, theirs.error().message);
        }
        slowest = std::max(slowest, rounds_of(to_ref(v)));
    }
    // The slow cases are among them: long walks down from v / 2.
    EXPECT_GE(slowest, 50);
}

// --- series per strategy kind ------------------------------------------------------------

struct Bars {
    std::vector<Decimal> highs, lows, closes;
    std::vector<PriceBar> bars;
};

// A random walk in one of several price styles: plain prices of up to four
// decimals, prices normalized to mixed scales, flat stretches, values with
// many digits, and magnitudes at which squares leave the 96-bit range.
Bars random_bars(Operands& gen) {
    const size_t n = 20 + gen.below(100);
    const uint32_t style = static_cast<uint32_t>(gen.below(6));
    const uint32_t scale = style == 3 ? static_cast<uint32_t>(10 + gen.below(19)) : static_cast<uint32_t>(gen.below(5));
    int64_t unit = 1;
    for (uint64_t k = gen.below(style == 4 ? 19 : 9); k > 0; --k) unit *= 10;
    // Kept below 8e18 so that highs stay within int64.
    constexpr int64_t kHighest = 8'000'000'000'000'000'000;
    int64_t level = unit * static_cast<int64_t>(1 + gen.below(style == 4 ? 8 : 9000));
    Bars out;
    Date date{std::chrono::year{2001}, std::chrono::month{1}, std::chrono::day{1}};
    for (size_t i = 0; i < n; ++i) {
        if (style != 2 || gen.below(3) == 0) {
            const int64_t step = level / 50 + 1;
            const int64_t move = static_cast<int64_t>(gen.below(static_cast<uint64_t>(2 * step + 1))) - step;
            level = std::clamp<int64_t>(level + move, 1, kHighest);
        }
        const int64_t high = level + static_cast<int64_t>(gen.below(static_cast<uint64_t>(level / 100 + 1)));
        const int64_t low = std::max<int64_t>(1, level - static_cast<int64_t>(gen.below(static_cast<uint64_t>(level / 100 + 1))));
        auto dec = [&](int64_t v) {
            Decimal d = *Decimal::from_parts(static_cast<uint64_t>(v), scale, false);
            if (style == 1) d = d.normalized();
            if (style == 5 && gen.below(2) == 0) d = *d.div(Decimal::from_u64(3));  // full precision
            return d;
        };
        const Decimal c = dec(level), h = std::max(dec(high), c), l = std::min(dec(low), c);
        out.closes.push_back(c);
        out.highs.push_back(h);
        out.lows.push_back(l);
        out.bars.push_back(PriceBar{date, c, h, l, c, 1000});
        date = add_days(date, 1);
    }
    return out;
}

std::vector<RefDecimal> to_ref(const std::vector<Decimal>& v) {
    std::vector<RefDecimal> out;
    out.reserve(v.size());
    for (const Decimal& d : v) out.push_back(to_ref(d));
    return out;
}

void expect_same_series(const Series& ours, const reference::Series& theirs, const std::string& what) {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_EQ(ours[i].has_value(), theirs[i].has_value()) << what << " at " << i;
        if (ours[i]) {
            ASSERT_TRUE(same(*ours[i], *theirs[i]))
                << what << " at " << i << ": " << text(*ours[i]) << " vs " << text(*theirs[i]);
        }
    }
}

template <class Ours, class Theirs, class Compare>
void expect_same_outcome(const Ours& ours, const Theirs& theirs, const std::string& what, Compare compare) {
    ASSERT_EQ(ours.ok(), theirs.ok()) << what << (ours.ok() ? "" : ": " + ours.error().message)
                                      << (theirs.ok() ? "" : ": " + theirs.error().message);
    if (ours.ok()) {
        compare(ours.value(), theirs.value());
    } else {
        ASSERT_EQ(ours.error().message, theirs.error().message) << what;
    }
}

uint32_t period(Operands& gen, uint64_t up_to) { return static_cast<uint32_t>(1 + gen.below(up_to)); }

Decimal threshold(Operands& gen, int64_t low, int64_t high) {
    return Decimal::from_i64(low + static_cast<int64_t>(gen.below(static_cast<uint64_t>(high - low))));
}

// A strategy of the kind with random parameters, comparing the indicators
// its rule reads with the earlier code's.
StrategyParams compare_indicators(size_t kind, Operands& gen, const Bars& b, const std::string& what) {
    const std::vector<RefDecimal> closes = to_ref(b.closes), highs = to_ref(b.highs), lows = to_ref(b.lows);
    auto series = [&](const auto& ours, const auto& theirs, const char* name) {
        expect_same_outcome(ours, theirs, what + " " + name,
                            [&](const Series& o, const reference::Series& t) { expect_same_series(o, t, what + name); });
    };
    switch (kind) {
        case 0: {
            const uint32_t s = period(gen, 20), l = s + period(gen, 40);
            series(compute_sma(b.closes, s), reference::compute_sma(closes, s), "short SMA");
            series(compute_sma(b.closes, l), reference::compute_sma(closes, l), "long SMA");
            return MovingAverageCross{s, l};
        }
        case 1:
        case 9: {
            const uint32_t entry = period(gen, 40), exit = period(gen, 40);
            series(compute_rolling_max(b.highs, entry), reference::compute_rolling_max(highs, entry), "max");
            series(compute_rolling_min(b.lows, exit), reference::compute_rolling_min(lows, exit), "min");
            if (kind == 1) return Breakout{entry, exit};
            return DonchianBreakout{entry};
        }
        case 2: {
            const uint32_t p = period(gen, 30);
            series(compute_rsi(b.closes, p), reference::compute_rsi(closes, p), "RSI");
            return RsiReversal{p, threshold(gen, 1, 45), threshold(gen, 55, 99)};
        }
        case 3: {
            const uint32_t p = period(gen, 40);
            const Decimal k = gen.below(2) == 0 ? Decimal::from_u64(1 + gen.below(3)) : *Decimal::parse("1.5");
            expect_same_outcome(compute_bollinger_bands(b.closes, p, k),
                                reference::compute_bollinger_bands(closes, p, to_ref(k)), what + " bands",
                                [&](const BollingerSeries& o, const reference::BollingerSeries& t) {
                                    expect_same_series(o.upper, t.upper, what + " upper");
                                    expect_same_series(o.lower, t.lower, what + " lower");
                                });
            return BollingerBands{p, k};
        }
        case 4: {
            const uint32_t p = period(gen, 40);
            series(compute_deviation_rate(b.closes, p), reference::compute_deviation_rate(closes, p), "deviation");
            return DeviationRate{p, threshold(gen, -10, -1), threshold(gen, 1, 10)};
        }
        case 5: return BuyAndHold{};
        case 6: return PeriodicBuy{period(gen, 30)};
        case 7: {
            const uint32_t f = period(gen, 15), s = f + period(gen, 20), g = period(gen, 12);
            expect_same_outcome(compute_macd(b.closes, f, s, g), reference::compute_macd(closes, f, s, g), what + " MACD",
                                [&](const MacdSeries& o, const reference::MacdSeries& t) {
                                    expect_same_series(o.macd, t.macd, what + " macd");
                                    expect_same_series(o.signal, t.signal, what + " signal");
                                    expect_same_series(o.histogram, t.histogram, what + " histogram");
                                });
            return Macd{f, s, g};
        }
        default: {
            const uint32_t k = period(gen, 20), d = period(gen, 6);
            expect_same_outcome(compute_stochastic(b.highs, b.lows, b.closes, k, d),
                                reference::compute_stochastic(highs, lows, closes, k, d), what + " stochastic",
                                [&](const StochasticSeries& o, const reference::StochasticSeries& t) {
                                    expect_same_series(o.k, t.k, what + " %K");
                                    expect_same_series(o.d, t.d, what + " %D");
                                });
            return Stochastic{k, d, threshold(gen, 1, 45), threshold(gen, 55, 99)};
        }
    }
}

EngineConfig run_config(const StrategyParams& strategy) {
    EngineConfig c;
    c.strategies = {strategy};
    c.combining_mode = CombiningMode::Unanimous;
    c.position_sizing = PositionSizing{SizingType::AllIn, std::nullopt, std::nullopt};
    c.initial_cash = *Decimal::parse("10000000");
    c.commission = CommissionConfig{*Decimal::parse("0.001"), *Decimal::parse("100")};
    c.slippage = SlippageConfig{*Decimal::parse("0.0005")};
    c.stop_loss_pct = *Decimal::parse("0.05");
    c.take_profit_pct = *Decimal::parse("0.1");
    c.lot_size = 1;
    c.backtest_id = 1;
    c.instrument_id = 1;
    return c;
}

// The metrics of a whole run against the earlier metrics of its trades and
// equity curve.
void compare_metrics(const std::vector<PriceBar>& bars, const StrategyParams& strategy, const std::string& what) {
    const auto out = run_backtest_engine(bars, run_config(strategy), CancelFlag{});
    if (!out.ok()) return;  // an overflow in the run itself: its indicators were compared above
    std::vector<RefDecimal> profits;
    for (const Trade& t : out->trades) profits.push_back(to_ref(t.net_profit));
    const auto theirs = reference::compute_metrics(profits, to_ref(out->equity_curve), to_ref(run_config(strategy).initial_cash),
                                                   bars.front().date, bars.back().date);
    ASSERT_TRUE(theirs.ok()) << what;
    const auto& t = theirs.value();
    const std::pair<const Decimal*, const RefDecimal*> fields[] = {
        {&out->total_return, &t.total_return}, {&out->cagr, &t.cagr},
        {&out->max_drawdown, &t.max_drawdown}, {&out->win_rate, &t.win_rate},
        {&out->sharpe_ratio, &t.sharpe_ratio}, {&out->profit_factor, &t.profit_factor},
        {&out->avg_profit, &t.avg_profit},     {&out->avg_loss, &t.avg_loss},
    };
    for (const auto& [o, r] : fields) ASSERT_TRUE(same(*o, *r)) << what << ": " << text(*o) << " vs " << text(*r);
    ASSERT_EQ(out->trade_count, t.trade_count) << what;
}

TEST(ArithmeticDifferential, EveryStrategyKindOnRandomSeries) {
    const int count = series_per_kind();
    for (size_t kind = 0; kind < kStrategyKindNames.size(); ++kind) {
        Operands gen(1000 + kind);
        for (int i = 0; i < count; ++i) {
            const Bars b = random_bars(gen);
            const std::string what = std::string(kStrategyKindNames[kind]) + " series " + std::to_string(i);
            const StrategyParams strategy = compare_indicators(kind, gen, b, what);
            if (HasFatalFailure()) return;
            compare_metrics(b.bars, strategy, what);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace kovalo::engine

namespace kovalo::engine {
namespace {

// Series that the price walks above do not produce: signed values, runs of
// zeros (averages of zero, which leave the deviation rate absent), equal
// values at different scales, and magnitudes on both sides of the point
// where values aligned to a common scale stop fitting 128 bits. Every
// indicator against the earlier code.
TEST(ArithmeticDifferential, IndicatorsOnSignedZeroAndWideSeries) {
    Operands gen(4242);
    const int count = std::max(100, series_per_kind() / 4);
    for (int i = 0; i < count; ++i) {
        const size_t n = 1 + gen.below(80);
        const uint32_t shape = static_cast<uint32_t>(gen.below(4));
        std::vector<Decimal> values;
        for (size_t j = 0; j < n; ++j) {
            Decimal v;
            switch (shape) {
                case 0: v = Decimal::from_i64(static_cast<int64_t>(gen.below(5)) - 2); break;  // -2 ... 2
                case 1: v = *Decimal::from_parts(gen.below(3) * 10, static_cast<uint32_t>(gen.below(3)), gen.below(2) == 0); break;
                case 2: v = gen.decimal(); break;  // any mantissa, scale and sign
                default: {
                    // Near 2^120 / 10^k at scale 0 beside a scale-k value.
                    const uint32_t k = static_cast<uint32_t>(1 + gen.below(28));
                    const u128 edge = (u128{1} << 120) / gen.pow10(k);
                    const u128 m = std::min<u128>(kMax, edge + gen.bits(3) - 4);
                    v = gen.below(2) == 0 ? *Decimal::from_parts(m, 0, gen.below(2) == 0)
                                          : *Decimal::from_parts(1 + gen.below(9), k, false);
                }
            }
            values.push_back(v);
        }
        const std::vector<RefDecimal> ref = to_ref(values);
        const uint32_t p = static_cast<uint32_t>(gen.below(12));
        const std::string what = "series " + std::to_string(i) + " period " + std::to_string(p);
        auto series = [&](const auto& ours, const auto& theirs, const char* name) {
            expect_same_outcome(ours, theirs, what + " " + name,
                                [&](const Series& o, const reference::Series& t) { expect_same_series(o, t, what + name); });
        };
        series(compute_sma(values, p), reference::compute_sma(ref, p), "SMA");
        series(compute_ema(values, p), reference::compute_ema(ref, p), "EMA");
        series(compute_rolling_max(values, p), reference::compute_rolling_max(ref, p), "max");
        series(compute_rolling_min(values, p), reference::compute_rolling_min(ref, p), "min");
        series(compute_rsi(values, p), reference::compute_rsi(ref, p), "RSI");
        series(compute_deviation_rate(values, p), reference::compute_deviation_rate(ref, p), "deviation");
        const uint32_t q = static_cast<uint32_t>(gen.below(6));
        expect_same_outcome(compute_macd(values, p, p + q, q + 1), reference::compute_macd(ref, p, p + q, q + 1),
                            what + " MACD", [&](const MacdSeries& o, const reference::MacdSeries& t) {
                                expect_same_series(o.macd, t.macd, what + " macd");
                                expect_same_series(o.signal, t.signal, what + " signal");
                                expect_same_series(o.histogram, t.histogram, what + " histogram");
                            });
        expect_same_outcome(compute_stochastic(values, values, values, p, q), reference::compute_stochastic(ref, ref, ref, p, q),
                            what + " stochastic", [&](const StochasticSeries& o, const reference::StochasticSeries& t) {
                                expect_same_series(o.k, t.k, what + " %K");
                                expect_same_series(o.d, t.d, what + " %D");
                            });
        if (HasFatalFailure()) return;
    }
}

// Bollinger windows whose deviations lie around 2^48 and whose sums of
// squares lie around 2^96 once aligned: where the integer sum of squares
// gives way to the decimal steps, at prices of one scale and of mixed
// scales, with averages of the same and of finer scales.
TEST(ArithmeticDifferential, BollingerSquaresAtTheirIntegerEdges) {
    Operands gen(9090);
    const int count = std::max(300, series_per_kind() / 2);
    for (int i = 0; i < count; ++i) {
        const uint32_t scale = static_cast<uint32_t>(gen.below(3));
        const bool mixed = gen.below(2) == 0;
        const u128 base = gen.bits(20) + 1;
        // A step of about 2^46 ... 2^49 units of the window's scale.
        const u128 step = (u128{1} << (44 + gen.below(3))) + gen.bits(46);
        std::vector<Decimal> closes;
        const size_t n = 3 + gen.below(10);
        for (size_t j = 0; j < n; ++j) {
            const u128 m = base * 1000 + step * gen.below(3);
            Decimal v = *Decimal::from_parts(m, scale, false);
            if (mixed) v = v.normalized();
            closes.push_back(v);
        }
        const std::vector<RefDecimal> ref = to_ref(closes);
        const uint32_t p = static_cast<uint32_t>(2 + gen.below(3));
        const Decimal k = Decimal::from_u64(2);
        const std::string what = "series " + std::to_string(i);
        expect_same_outcome(compute_bollinger_bands(closes, p, k), reference::compute_bollinger_bands(ref, p, to_ref(k)),
                            what + " bands", [&](const BollingerSeries& o, const reference::BollingerSeries& t) {
                                expect_same_series(o.upper, t.upper, what + " upper");
                                expect_same_series(o.lower, t.lower, what + " lower");
                            });
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace kovalo::engine
