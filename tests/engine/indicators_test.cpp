// Indicator series: hand-computed values with the digits the decimal
// arithmetic gives them (rounded at the 96-bit edge), the first present index
// of each series, the placement of derived series, and the failure paths.
#include "engine/indicators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kovalo::engine {
namespace {

// Equal to 2^96 - 1. Doubling it, or adding it to itself, leaves the decimal range, and the
// failure cases at the end rely on that.
const std::string kMax = "79228162514264337593543950335";  // the largest 96-bit mantissa

// A text that does not parse is reported as a test failure and replaced by zero, so the test goes
// on and can still fail on its values. ASSERT_TRUE would not compile here, because it returns
// nothing from a function that must return a Decimal.
Decimal dec(const std::string& text) {
    auto d = Decimal::parse(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(Decimal());
}

// Order and length are kept even when a text is bad, so index i of the result still belongs to
// text i.
std::vector<Decimal> decs(const std::vector<std::string>& texts) {
    std::vector<Decimal> out;
    for (const auto& t : texts) out.push_back(dec(t));
    return out;
}

// A series as texts at their smallest scale, "-" for absent: compares values
// (1.50 and 1.5 alike) while a failure shows every digit.
std::vector<std::string> texts(const Series& s) {
    std::vector<std::string> out;
    // One text is added per entry, absent ones included. The list is as long as the series, and a
    // comparison also catches a wrong length or a shifted first value.
    for (const auto& v : s) out.push_back(v ? v->normalized().to_string() : "-");
    return out;
}

// A failed calculation is reported with its message and becomes the one-entry list "<error>". No
// expected list holds that text, so the caller's comparison fails too.
std::vector<std::string> texts(const Result<Series, EngineError>& r) {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? texts(r.value()) : std::vector<std::string>{"<error>"};
}

using Texts = std::vector<std::string>;

// One row for the indicators that take a single list and a period: SMA, EMA, RSI and deviation
// rate. The expected list has one entry per input value, with "-" where the series has none.
struct SeriesCase {
    const char* name;
    Texts input;
    uint32_t period;
    Texts expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Without it, a failure would dump the bytes of the struct.
void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

// --- SMA -------------------------------------------------------------------

class SmaTest : public ::testing::TestWithParam<SeriesCase> {};

// The whole series is compared at once, so the leading absent entries are checked together with
// the values.
TEST_P(SmaTest, Values) {
    const auto& c = GetParam();
    EXPECT_EQ(texts(compute_sma(decs(c.input), c.period)), c.expected);
}

// With period 2 over 1, 2, 3, 4 the first window is (1 + 2) / 2 = 1.5 at index 1. Quotients keep
// 28 places here, so 1/3 ends in 3 and 2/3 rounds up to end in 7. Period 0 must give absent
// entries instead of dividing by zero. Period 4294967295 is the top of uint32_t: adding 1 to it in
// 32 bits gives 0, so index arithmetic on the period has to be wider or arranged to avoid the sum.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmaTest,
    ::testing::Values(
        SeriesCase{"period_2", {"1", "2", "3", "4"}, 2, {"-", "1.5", "2.5", "3.5"}},
        SeriesCase{"first_present_at_period_minus_one", {"1", "2", "3", "4"}, 4, {"-", "-", "-", "2.5"}},
        SeriesCase{"period_above_count_all_absent", {"1", "2", "3", "4"}, 5, {"-", "-", "-", "-"}},
        SeriesCase{"period_1_is_the_values", {"3", "1.25", "-2"}, 1, {"3", "1.25", "-2"}},
        SeriesCase{"period_0_defines_nothing", {"3", "1"}, 0, {"-", "-"}},
        SeriesCase{"largest_period_costs_nothing", {"3", "1"}, 4294967295u, {"-", "-"}},
        SeriesCase{"quotient_rounded_to_full_precision", {"1", "0", "0", "2"}, 3,
                   {"-", "-", "0.3333333333333333333333333333", "0.6666666666666666666666666667"}},
        SeriesCase{"empty", {}, 3, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- EMA -------------------------------------------------------------------

class EmaTest : public ::testing::TestWithParam<SeriesCase> {};

// The first value, at index period - 1, is the plain average of the first period values; later
// ones are value × alpha + previous × (1 - alpha) with alpha = 2 / (period + 1). Period 1 makes
// alpha 1, which returns the input. In the period 2 case the last step is 4 × alpha =
// 2.6666666666666666666666666668 plus 0.8333333333333333333333333333, which gives the expected
// 3.5000000000000000000000000001. The stray last digit is part of the expected result, so
// reordering the arithmetic can break this test.
TEST_P(EmaTest, Values) {
    const auto& c = GetParam();
    EXPECT_EQ(texts(compute_ema(decs(c.input), c.period)), c.expected);
}

// alpha = 2/3 = 0.6666666666666666666666666667 and 1 - alpha =
// 0.3333333333333333333333333333, so 3 × alpha + 1.5 × (1 - alpha) =
// 2.0000000000000000000000000001 + 0.5000000000000000000000000000 (the
// product 0.49999999999999999999999999995 rounds to even at 28 places).
INSTANTIATE_TEST_SUITE_P(
    Cases, EmaTest,
    ::testing::Values(
        SeriesCase{"period_2_seeded_by_the_average", {"1", "2", "3", "4"}, 2,
                   {"-", "1.5", "2.5000000000000000000000000001", "3.5000000000000000000000000001"}},
        SeriesCase{"fewer_values_than_period_all_absent", {"1", "2", "3", "4"}, 5, {"-", "-", "-", "-"}},
        SeriesCase{"period_equal_to_count_only_the_seed", {"1", "2", "6"}, 3, {"-", "-", "3"}},
        SeriesCase{"period_1_is_the_values", {"3", "1.25", "-2"}, 1, {"3", "1.25", "-2"}},
        SeriesCase{"constant_stays_constant", {"5", "5", "5", "5"}, 2, {"-", "5", "5", "5"}},
        SeriesCase{"largest_period_costs_nothing", {"3", "1"}, 4294967295u, {"-", "-"}},
        SeriesCase{"empty", {}, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- rolling max / min ------------------------------------------------------

struct ExtremeCase {
    const char* name;
    Texts input;
    uint32_t period;
    // Both expected series belong to the same input and period, so every row checks the two
    // directions of comparison against each other's data.
    Texts max;
    Texts min;
};

void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << c.name; }

class RollingExtremeTest : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(RollingExtremeTest, Values) {
    const auto& c = GetParam();
    EXPECT_EQ(texts(compute_rolling_max(decs(c.input), c.period)), c.max);
    EXPECT_EQ(texts(compute_rolling_min(decs(c.input), c.period)), c.min);
}

// Over 9, 1, 2, 3, 0 with period 3, index 2 sees 9, 1, 2 and reads 9. At index 3 the 9 has left
// the window, so the maximum drops to 3, and at index 4 the new 0 becomes the minimum at once. The
// row with 2.0, 2 and 2.00 mixes scales of one value; the texts are normalized, so it does not fix
// which of the equal entries is returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, RollingExtremeTest,
    ::testing::Values(
        ExtremeCase{"period_2", {"3", "1", "2"}, 2, {"-", "3", "2"}, {"-", "1", "1"}},
        ExtremeCase{"period_1_is_the_values", {"3", "1", "2"}, 1, {"3", "1", "2"}, {"3", "1", "2"}},
        ExtremeCase{"old_extreme_leaves_the_window", {"9", "1", "2", "3", "0"}, 3,
                    {"-", "-", "9", "3", "3"}, {"-", "-", "1", "1", "0"}},
        ExtremeCase{"equal_values_by_value", {"2.0", "2", "2.00", "1"}, 2,
                    {"-", "2", "2", "2"}, {"-", "2", "2", "1"}},
        ExtremeCase{"period_above_count", {"3", "1"}, 3, {"-", "-"}, {"-", "-"}},
        ExtremeCase{"largest_period_costs_nothing", {"3", "1"}, 4294967295u, {"-", "-"}, {"-", "-"}},
        ExtremeCase{"period_0_defines_nothing", {"3"}, 0, {"-"}, {"-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The monotonic queue must pick what a rescan of every window picks.
TEST(RollingExtreme, MatchesAScanOfEveryWindow) {
    // The fixed seed repeats the same walk on every run with a given standard library. Another
    // library may map the draws differently, which does no harm because the expected values are
    // scanned from the same data.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> step(-300, 300);
    std::vector<Decimal> values;
    // Counted in hundredths: with scale 2 below, 100000 is the price 1000.00.
    int64_t cents = 100000;
    for (int i = 0; i < 400; ++i) {
        // Integer division truncates toward zero, so a draw of 149 becomes 100 and any draw from
        // -49 to 49 becomes 0. The price then repeats, which gives the queue equal neighbours to
        // handle.
        cents += step(rng) / 50 * 50;  // coarse steps, so equal values recur
        values.push_back(Decimal::from_parts(static_cast<Decimal::Mantissa>(cents), 2, false).value());
    }
    // Period 1 makes each window a single value. Periods 399 and 400 over 400 values leave only
    // two entries and one entry present.
    for (uint32_t period : {1u, 2u, 3u, 7u, 20u, 399u, 400u}) {
        auto max = compute_rolling_max(values, period);
        auto min = compute_rolling_min(values, period);
        ASSERT_TRUE(max.ok() && min.ok());
        for (size_t i = 0; i < values.size(); ++i) {
            // Written as a sum because the indexes are unsigned: i - period would wrap to a huge
            // number for the early entries.
            if (i + 1 < period) {
                EXPECT_FALSE((*max)[i] || (*min)[i]) << "period " << period << " index " << i;
                continue;
            }
            // The window is the period values ending at i, so period 7 at index 10 covers indexes
            // 4 to 10. The subtraction cannot wrap, since smaller indexes were skipped above.
            Decimal hi = values[i + 1 - period], lo = hi;
            for (size_t j = i + 1 - period; j <= i; ++j) {
                hi = std::max(hi, values[j]);
                lo = std::min(lo, values[j]);
            }
            // Checked with ASSERT because the next lines dereference both optionals, and reading
            // an empty one is undefined behaviour.
            ASSERT_TRUE((*max)[i] && (*min)[i]);
            EXPECT_EQ(*(*max)[i], hi) << "period " << period << " index " << i;
            EXPECT_EQ(*(*min)[i], lo) << "period " << period << " index " << i;
        }
    }
}

// --- RSI ---------------------------------------------------------------------

class RsiTest : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(RsiTest, Values) {
    const auto& c = GetParam();
    // The exact row 10, 13, 12, 11 has changes +3, -1, -1: averages 1.5 and 0.5 give a ratio of 3
    // and RSI 75, then 0.75 and 0.75 give 50. With no loss at all the result is 100 rather than a
    // division by zero, even for constant prices that have no gain either.
    EXPECT_EQ(texts(compute_rsi(decs(c.input), c.period)), c.expected);
}

// Mixed: changes +1, -0.5, +1, -0.5 with period 2. The first averages are
// 0.5 and 0.25 (RSI 100 - 100/3); then 0.75 and 0.125 (RSI 100 - 100/7, whose
// subtraction rounds to 26 places); then 0.375 and 0.3125 (RSI 100 - 100/2.2).
INSTANTIATE_TEST_SUITE_P(
    Cases, RsiTest,
    ::testing::Values(
        SeriesCase{"rising_reads_100_from_period", {"1", "2", "3", "4", "5"}, 3, {"-", "-", "-", "100", "100"}},
        SeriesCase{"constant_reads_100", {"7", "7", "7", "7"}, 2, {"-", "-", "100", "100"}},
        SeriesCase{"falling_reads_0", {"5", "4", "3", "2", "1"}, 2, {"-", "-", "0", "0", "0"}},
        SeriesCase{"period_equal_to_count_all_absent", {"1", "2", "3"}, 3, {"-", "-", "-"}},
        // Averages 2/3 and 1/3, each rounded, so gain / loss is a little above 2.
        SeriesCase{"one_close_more_than_period", {"1", "2", "3", "2"}, 3,
                   {"-", "-", "-", "66.66666666666666666666666667"}},
        SeriesCase{"wilder_smoothing", {"10", "11", "10.5", "11.5", "11"}, 2,
                   {"-", "-", "66.666666666666666666666666667", "85.71428571428571428571428571",
                    "54.545454545454545454545454545"}},
        SeriesCase{"exact_thresholds", {"10", "13", "12", "11"}, 2, {"-", "-", "75", "50"}},
        SeriesCase{"largest_period_costs_nothing", {"1", "2"}, 4294967295u, {"-", "-"}},
        SeriesCase{"single_close", {"1"}, 1, {"-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- square root -----------------------------------------------------------------

TEST(NewtonSqrt, Values) {
    struct Case {
        const char* v;
        const char* root;
    };
    // The roots are given to the last digit kept. For the largest value, 2^96 - 1, the true root
    // lies about 1.8e-15 below 2^48 = 281474976710656. With 15 digits before the point that gap is
    // too small to represent, so the result rounds to the whole number. The last row is the same
    // mantissa at scale 28, and its root is the same digits moved 14 places.
    const Case cases[] = {
        {"0", "0"},
        {"1", "1"},
        {"4", "2"},
        {"0.0001", "0.01"},
        {"2", "1.4142135623730950488016887242"},
        // v/2 rounds to zero (ties to even), so the iteration starts from v.
        {"0.0000000000000000000000000001", "0.00000000000001"},
        // The largest value: no step overflows.
        {kMax.c_str(), "281474976710656"},
        // Variances of price windows, and values at both ends of the range:
        // every iterate is a full-precision quotient, sum and halving.
        {"1299.096391", "36.042979774152968885940043484"},
        {"1383.294316", "37.192664814449636313653008407"},
        {"912.12345678", "30.201381703160536029217679998"},
        {"0.00012025", "0.0109658560997306544082740358"},
        {"15.2525", "3.9054449170357018364008749606"},
        {"3.25", "1.8027756377319946465596106338"},
        {"0.0000000000000000000000000002", "0.000000000000014142135623731"},
        {"123456789012.3456789", "351364.18288201442530936541726"},
        {"7.9228162514264337593543950335", "2.81474976710656"},
    };
    for (const auto& c : cases) {
        auto r = newton_sqrt(dec(c.v));
        ASSERT_TRUE(r.ok()) << c.v;
        // An exact text comparison, not a tolerance. A different starting value, stopping rule or
        // order of operations that moves even the last digit fails here; only trailing zeros are
        // ignored.
        EXPECT_EQ(r->normalized().to_string(), c.root) << c.v;
    }
}

// --- Bollinger bands ---------------------------------------------------------------

struct BandsCase {
    const char* name;
    Texts closes;
    uint32_t period;
    // Kept as text and parsed by dec, so 1.5 reaches the calculation as an exact decimal.
    const char* multiplier;
    Texts upper;
    Texts lower;
};

void PrintTo(const BandsCase& c, std::ostream* os) { *os << c.name; }

class BollingerTest : public ::testing::TestWithParam<BandsCase> {};

// The bands are the window's average plus and minus multiplier × standard deviation, so they share
// the average's first index, period - 1.
TEST_P(BollingerTest, Values) {
    const auto& c = GetParam();
    auto r = compute_bollinger_bands(decs(c.closes), c.period, dec(c.multiplier));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(texts(r->upper), c.upper);
    EXPECT_EQ(texts(r->lower), c.lower);
}

// Windows 10, 12 and 12, 10 have mean 11 and deviation 1, so 1.5 deviations give 12.5 and 9.5. The
// last window, 12 and 14, has mean 13 and moves the bands to 14.5 and 11.5. The eight-value row
// tells population from sample variance: dividing 32 by 7 instead of 8 would not give a deviation
// of exactly 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, BollingerTest,
    ::testing::Values(
        BandsCase{"constant_bands_equal_the_average", {"5", "5", "5"}, 2, "2", {"-", "5", "5"}, {"-", "5", "5"}},
        // mean 2, population variance (1 + 1) / 2 = 1.
        BandsCase{"two_values", {"1", "3"}, 2, "2", {"-", "4"}, {"-", "0"}},
        // mean 5, variance 32 / 8 = 4, sd 2.
        BandsCase{"population_variance",
                  {"2", "4", "4", "4", "5", "5", "7", "9"}, 8, "1",
                  {"-", "-", "-", "-", "-", "-", "-", "7"}, {"-", "-", "-", "-", "-", "-", "-", "3"}},
        BandsCase{"each_window_around_its_own_mean", {"10", "12", "10", "12", "14"}, 2, "1.5",
                  {"-", "12.5", "12.5", "12.5", "14.5"}, {"-", "9.5", "9.5", "9.5", "11.5"}},
        BandsCase{"period_above_count", {"1", "2"}, 3, "2", {"-", "-"}, {"-", "-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- deviation rate ------------------------------------------------------------------

class DeviationRateTest : public ::testing::TestWithParam<SeriesCase> {};

// Each entry is (value - average) / average × 100 over the window ending there. For 100, 90 the
// average is 95 and the result is -5 / 95, about -5.26. The window -1, 1 averages zero, which
// leaves that entry absent without failing the series: the next window still gets its value.
TEST_P(DeviationRateTest, Values) {
    const auto& c = GetParam();
    EXPECT_EQ(texts(compute_deviation_rate(decs(c.input), c.period)), c.expected);
}

// (2 - 1.5) / 1.5 = 0.3333333333333333333333333333, × 100 rounds to 26
// places; multiplying first would give 33.333333333333333333333333333.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviationRateTest,
    ::testing::Values(
        SeriesCase{"percent_of_the_average", {"100", "100", "90", "100"}, 2,
                   {"-", "0", "-5.26315789473684210526315789", "5.26315789473684210526315789"}},
        SeriesCase{"zero_average_absent_and_division_before_percent", {"-1", "1", "2"}, 2,
                   {"-", "-", "33.33333333333333333333333333"}},
        SeriesCase{"period_above_count", {"1", "2"}, 3, {"-", "-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- MACD ------------------------------------------------------------------------

TEST(Macd, SignalLineStandsOverThePresentMacdValues) {
    // Periods 2, 3, 2 over 6 closes: MACD from index 2 (the slow EMA's first),
    // the signal line's first entry g - 1 = 1 place after it.
    auto r = compute_macd(decs({"1", "2", "3", "4", "5", "6"}), 2, 3, 2);
    ASSERT_TRUE(r.ok());
    // At index 2 the fast EMA is 2.5000000000000000000000000001, as in the EMA cases, and the slow
    // EMA is its seed (1 + 2 + 3) / 3 = 2. The trailing 1 is therefore inherited from the fast
    // EMA's rounding.
    const std::string half = "0.5000000000000000000000000001";
    EXPECT_EQ(texts(r->macd), (Texts{"-", "-", half, half, half, half}));
    EXPECT_EQ(texts(r->signal), (Texts{"-", "-", "-", half, half, half}));
    EXPECT_EQ(texts(r->histogram), (Texts{"-", "-", "-", "0", "0", "0"}));
}

// Rebuilds all three lines from compute_ema and compares them exactly, so the MACD calculation has
// to round the same way as the EMA it is defined by.
TEST(Macd, SignalLineIsTheEmaOfTheMacdValues) {
    const auto closes = decs({"10", "11", "13", "12", "15", "14", "13", "16", "18", "17"});
    auto r = compute_macd(closes, 2, 4, 3);
    ASSERT_TRUE(r.ok());
    auto fast = compute_ema(closes, 2);
    auto slow = compute_ema(closes, 4);
    ASSERT_TRUE(fast.ok() && slow.ok());
    std::vector<Decimal> line;
    // Starts at 3 because the slow EMA of period 4 has its first value there; the fast one is
    // present since index 1.
    for (size_t i = 3; i < closes.size(); ++i) {
        ASSERT_TRUE((*r).macd[i]) << i;
        EXPECT_EQ(*(*r).macd[i], (*(*fast)[i]).sub(*(*slow)[i]).value()) << i;
        line.push_back(*(*r).macd[i]);
    }
    // The signal line is an EMA over the present MACD values alone. Index 0 of this list is close
    // 3, so the leading absent entries never enter the seed as zeros.
    auto signal = compute_ema(line, 3);
    ASSERT_TRUE(signal.ok());
    for (size_t i = 0; i < closes.size(); ++i) {
        // The list starts at close 3 and an EMA of period 3 needs two more values, so the first
        // signal and histogram entries are at 3 + 2 = 5.
        const bool present = i >= 5;
        ASSERT_EQ((*r).signal[i].has_value(), present) << i;
        ASSERT_EQ((*r).histogram[i].has_value(), present) << i;
        if (!present) continue;
        // Subtracting 3 maps a close index back to the compacted list: close 5 reads entry 2, the
        // first one present.
        EXPECT_EQ(*(*r).signal[i], *(*signal)[i - 3]) << i;
        EXPECT_EQ(*(*r).histogram[i], (*(*r).macd[i]).sub(*(*r).signal[i]).value()) << i;
    }
}

// The fast EMA alone would have values from index 1, but the slow one needs four closes. Too
// little data is a success with three full-length absent lines, not an error.
TEST(Macd, TooFewClosesAllAbsent) {
    auto r = compute_macd(decs({"1", "2", "3"}), 2, 4, 2);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(texts(r->macd), (Texts{"-", "-", "-"}));
    EXPECT_EQ(texts(r->signal), (Texts{"-", "-", "-"}));
    EXPECT_EQ(texts(r->histogram), (Texts{"-", "-", "-"}));
}

// --- stochastic ----------------------------------------------------------------------

struct StochasticCase {
    const char* name;
    // The three lists run in parallel, one entry per bar.
    Texts highs, lows, closes;
    uint32_t k_period, d_period;
    Texts k, d;
};

void PrintTo(const StochasticCase& c, std::ostream* os) { *os << c.name; }

class StochasticTest : public ::testing::TestWithParam<StochasticCase> {};

TEST_P(StochasticTest, Values) {
    const auto& c = GetParam();
    auto r = compute_stochastic(decs(c.highs), decs(c.lows), decs(c.closes), c.k_period, c.d_period);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(texts(r->k), c.k);
    EXPECT_EQ(texts(r->d), c.d);
}

// In the first row, bars 0 and 1 span 8 to 12 and the close 11 reads (11 - 8) / 4 = 75%. The next
// windows span 7 to 12 and 7 to 11, giving 1 / 5 = 20% and 2 / 4 = 50%, so %D is 47.5 and then 35.
// When the highest high equals the lowest low there is no range to divide by, and %K reads 50. In
// the rounding row the two rounded percentages add up to exactly 100, so their average is exactly
// 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, StochasticTest,
    ::testing::Values(
        // %K over the highest high and lowest low of two bars; %D the average
        // of two %K values, first at index k + d - 2.
        StochasticCase{"window_extremes",
                       {"10", "12", "11", "9"}, {"8", "9", "7", "7"}, {"9", "11", "8", "9"}, 2, 2,
                       {"-", "75", "20", "50"}, {"-", "-", "47.5", "35"}},
        StochasticCase{"zero_range_reads_50",
                       {"10", "10", "10"}, {"10", "10", "10"}, {"10", "10", "10"}, 2, 1,
                       {"-", "50", "50"}, {"-", "50", "50"}},
        StochasticCase{"percent_rounding",
                       {"3", "3"}, {"0", "0"}, {"1", "2"}, 1, 2,
                       {"33.33333333333333333333333333", "66.66666666666666666666666667"},
                       {"-", "50"}},
        StochasticCase{"too_few_bars",
                       {"10", "12"}, {"8", "9"}, {"9", "11"}, 3, 1,
                       {"-", "-"}, {"-", "-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The lows have one entry where the other lists have two, so an index valid for the highs would
// run past their end. The mismatch is an InvalidParameter error, a different kind from the
// arithmetic failures below.
TEST(Stochastic, ListsOfDifferentLengthAreRefused) {
    auto r = compute_stochastic(decs({"1", "2"}), decs({"1"}), decs({"1", "2"}), 1, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, EngineError::Kind::InvalidParameter);
}

// --- decimal steps outside the 96-bit range ---------------------------------------------

TEST(IndicatorFailures, EndInCalculationErrorNamingTheOperation) {
    const std::string max = kMax;
    const std::string neg_max = "-" + kMax;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture: they may use kMax but not
        // the local max. Returning Result<bool> gives one type to indicators whose own results
        // differ.
        Result<bool, EngineError> (*run)(const std::vector<Decimal>&);
        Texts input;
        const char* message;
    };
    const Case cases[] = {
        {"sma_sum",
         [](const std::vector<Decimal>& v) -> Result<bool, EngineError> {
             // The computed value is dropped; only an error matters. It has to leave the lambda
             // here, because the next line reports success.
             KV_TRY_VOID(compute_sma(v, 2));
             return true;
         },
         {max, max}, "addition overflow in SMA"},
        {"ema_seed",
         [](const std::vector<Decimal>& v) -> Result<bool, EngineError> {
             KV_TRY_VOID(compute_ema(v, 2));
             return true;
         },
         {max, max}, "addition overflow in EMA"},
        {"rsi_change",
         [](const std::vector<Decimal>& v) -> Result<bool, EngineError> {
             // Period 1 over two closes needs just one change, and that change is twice the
             // largest value.
             KV_TRY_VOID(compute_rsi(v, 1));
             return true;
         },
         {neg_max, max}, "subtraction overflow in RSI"},
        // A gain of the largest size against a loss of 2e-28: gain / loss
        // leaves the range.
        {"rsi_ratio",
         [](const std::vector<Decimal>& v) -> Result<bool, EngineError> {
             // The gain averages about 4e28 and the loss 1e-28, so the ratio would be near 4e56
             // while the range ends near 7.9e28.
             KV_TRY_VOID(compute_rsi(v, 2));
             return true;
         },
         {"-79228162514264337593543950334", "1", "0.9999999999999999999999999998"}, "division overflow in RSI"},
        {"bollinger_square",
         [](const std::vector<Decimal>& v) -> Result<bool, EngineError> {
             // The mean is 5e19 and so is each deviation. The sum still fits, but the square,
             // 2.5e39, does not.
             KV_TRY_VOID(compute_bollinger_bands(v, 2, Decimal::from_i64(2)));
             return true;
         },
         {"0", "100000000000000000000"}, "multiplication overflow in Bollinger bands"},
        {"bollinger_width",
         [](const std::vector<Decimal>& v) -> Result<bool, EngineError> {
             // For 0 and 4 the deviation is 2 and every square is small, so the failure comes from
             // multiplier × deviation.
             KV_TRY_VOID(compute_bollinger_bands(v, 2, dec(kMax)));
             return true;
         },
         {"0", "4"}, "multiplication overflow in Bollinger bands"},
        // The average is 1e-28, so (close - average) / average is about 1e28
        // and the ×100 leaves the range.
        {"deviation_percent",
         [](const std::vector<Decimal>& v) -> Result<bool, EngineError> {
             // The quotient near 1e28 still fits, so the division passes and it is the product,
             // near 1e30, that fails.
             KV_TRY_VOID(compute_deviation_rate(v, 2));
             return true;
         },
         {"-1", "1.0000000000000000000000000002"}, "multiplication overflow in deviation rate"},
        {"macd_through_ema",
         [](const std::vector<Decimal>& v) -> Result<bool, EngineError> {
             // The slow EMA's seed adds the two largest values. The message names EMA, not MACD,
             // because the inner error is passed on unchanged.
             KV_TRY_VOID(compute_macd(v, 1, 2, 1));
             return true;
         },
         {max, max}, "addition overflow in EMA"},
        {"stochastic_range",
         [](const std::vector<Decimal>& v) -> Result<bool, EngineError> {
             // With the highs at the largest value and the lows at its negative, highest high -
             // lowest low is twice the range.
             const std::vector<Decimal> lows(v.size(), dec("-" + kMax));
             KV_TRY_VOID(compute_stochastic(v, lows, v, 1, 1));
             return true;
         },
         {max, max}, "subtraction overflow in stochastic"},
    };
    for (const auto& c : cases) {
        auto r = c.run(decs(c.input));
        // ASSERT stops at the first case that succeeds, since the lines after it read the error.
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().kind, EngineError::Kind::CalculationError) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
    }
}

}  // namespace
}  // namespace kovalo::engine
