// Run metrics over hand-made trade lists and equity curves.
#include "engine/metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/simulation_fixtures.h"

namespace kovalo::engine {
namespace {

using testing::D;
using testing::day;
using testing::decimals;

// Only the profit varies between these trades; the direction is fixed and the other members keep
// their defaults, so a test using this list depends on the profits alone.
std::vector<Trade> trades_with_profits(std::initializer_list<const char*> profits) {
    std::vector<Trade> out;
    for (const char* p : profits) {
        Trade t;
        t.net_profit = D(p);
        t.direction = "long";
        out.push_back(t);
    }
    return out;
}

// The run lasts from day 0 to last_day, which is what the growth rate is measured over. A
// calculation error is reported here and replaced by default metrics, so a caller can go on
// comparing members.
RunMetrics metrics_of(const std::vector<Trade>& trades, const std::vector<Decimal>& curve,
                      const char* initial_cash = "100", int last_day = 1) {
    auto m = compute_metrics(trades, curve, D(initial_cash), day(0), day(last_day));
    EXPECT_TRUE(m.ok()) << m.error().display();
    return m.ok() ? *m : RunMetrics{};
}

TEST(RunMetrics, AFlatRunWithoutTradesIsAllZero) {
    const RunMetrics m = metrics_of({}, decimals({"100", "100", "100", "100"}), "100", 3);
    // Pointers let one loop check all the decimal members; the trade count has another type and is
    // checked on its own.
    for (const Decimal* v : {&m.total_return, &m.cagr, &m.max_drawdown, &m.win_rate, &m.sharpe_ratio,
                             &m.profit_factor, &m.avg_profit, &m.avg_loss}) {
        EXPECT_EQ(*v, Decimal());
    }
    EXPECT_EQ(m.trade_count, 0u);
}

TEST(RunMetrics, ReturnAndCagrFromTheFinalEquity) {
    const RunMetrics m = metrics_of({}, decimals({"100", "125"}), "100", 730);
    EXPECT_EQ(m.total_return, D("0.25"));
    // A year is 365.25 days, so 730 days are slightly less than two years and the rate is slightly
    // above the square root of 1.25 minus 1. The literal 0.1181 below checks the result without
    // this formula.
    const double expected = std::pow(1.25, 1.0 / (730 / 365.25)) - 1.0;
    EXPECT_NEAR(m.cagr.to_double(), expected, 1e-15);
    EXPECT_NEAR(m.cagr.to_double(), 0.1181, 1e-4);
}

// A yearly rate needs a positive time span and a positive final equity, otherwise the power has no
// usable value. The total return is still reported: from 100 to -50 it is -150 / 100 = -1.5.
TEST(RunMetrics, CagrIsZeroWithoutGrowthDaysOrPositiveEquity) {
    EXPECT_EQ(metrics_of({}, decimals({"100", "125"}), "100", 0).cagr, Decimal());  // one day only
    const RunMetrics wiped_out = metrics_of({}, decimals({"100", "0"}), "100", 365);
    EXPECT_EQ(wiped_out.cagr, Decimal());
    EXPECT_EQ(wiped_out.total_return, D("-1"));
    const RunMetrics below_zero = metrics_of({}, decimals({"100", "-50"}), "100", 365);
    EXPECT_EQ(below_zero.cagr, Decimal());
    EXPECT_EQ(below_zero.total_return, D("-1.5"));
}

TEST(RunMetrics, ZeroInitialCashGivesNoReturnInsteadOfDividingByIt) {
    const RunMetrics m = metrics_of({}, decimals({"0", "50"}), "0", 365);
    EXPECT_EQ(m.total_return, Decimal());
    EXPECT_EQ(m.cagr, Decimal());
}

TEST(RunMetrics, AnEmptyCurveMeansTheFinalEquityIsTheInitialCash) {
    const RunMetrics m = metrics_of({}, {}, "100", 365);
    EXPECT_EQ(m.total_return, Decimal());
    EXPECT_EQ(m.max_drawdown, Decimal());
}

TEST(RunMetrics, MaxDrawdownIsTheDeepestFallBelowTheRunningPeak) {
    struct Case {
        std::vector<Decimal> curve;
        const char* expected;
    };
    // Each drawdown is (value - peak) / peak at the peak so far: 90 after 120 gives -30 / 120 =
    // -0.25.
    const Case cases[] = {
        {decimals({"100", "120", "90", "130"}), "-0.25"},  // a later new peak does not undo it
        {decimals({"100", "80", "60"}), "-0.4"},          // the first value is the peak
        {decimals({"100", "0", "50", "100"}), "-1"},
        {decimals({"-10", "-5", "-20"}), "0"},  // no positive peak, nothing to measure against
        {decimals({"100"}), "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(metrics_of({}, c.curve).max_drawdown, D(c.expected)) << c.expected;
    }
}

// The win rate divides by all three trades, but the averages divide only by the trades of their
// own side. The profit factor is 100 / 50 = 2.
TEST(RunMetrics, TradeStatisticsCountZeroProfitTradesOnlyInTheCount) {
    const RunMetrics m = metrics_of(trades_with_profits({"100", "-50", "0"}), decimals({"100"}));
    EXPECT_EQ(m.trade_count, 3u);
    EXPECT_EQ(m.win_rate.to_string(), "0.3333333333333333333333333333");
    EXPECT_EQ(m.profit_factor, D("2"));
    EXPECT_EQ(m.avg_profit, D("100"));
    EXPECT_EQ(m.avg_loss, D("-50"));
}

TEST(RunMetrics, ProfitFactorWithoutLossesOrWithoutProfits) {
    const RunMetrics wins = metrics_of(trades_with_profits({"10", "30"}), decimals({"100"}));
    // Profits without any loss have no finite ratio, so the factor is fixed at 9999. Without
    // profits it is 0, also when the only trade breaks even.
    EXPECT_EQ(wins.profit_factor, D("9999"));
    EXPECT_EQ(wins.avg_profit, D("20"));
    EXPECT_EQ(wins.avg_loss, Decimal());
    EXPECT_EQ(wins.win_rate, D("1"));

    const RunMetrics losses = metrics_of(trades_with_profits({"-10", "-20.5"}), decimals({"100"}));
    EXPECT_EQ(losses.profit_factor, Decimal());
    EXPECT_EQ(losses.avg_profit, Decimal());
    EXPECT_EQ(losses.avg_loss, D("-15.25"));
    EXPECT_EQ(losses.win_rate, Decimal());

    const RunMetrics evens = metrics_of(trades_with_profits({"0"}), decimals({"100"}));
    EXPECT_EQ(evens.profit_factor, Decimal());
    EXPECT_EQ(evens.trade_count, 1u);
}

TEST(RunMetrics, SharpeRatioOfTheBarReturnsAnnualised) {
    // Returns 0.1, -0.1, 0.1: mean 1/30, sample sd sqrt(12)/30, so the ratio
    // is sqrt(252 / 12) = sqrt(21).
    const RunMetrics m = metrics_of({}, decimals({"100", "110", "99", "108.9"}));
    EXPECT_NEAR(m.sharpe_ratio.to_double(), std::sqrt(21.0), 1e-12);

    // Two values give a single return, too few for a sample deviation. The next curve returns 0.1
    // twice, so its deviation is zero. The last one returns -1, 0 and 1, whose mean is zero.
    EXPECT_EQ(metrics_of({}, decimals({"100", "150"})).sharpe_ratio, Decimal());         // fewer than 3 values
    EXPECT_EQ(metrics_of({}, decimals({"100", "110", "121"})).sharpe_ratio, Decimal());  // no spread
    // A zero previous equity counts as a zero return instead of dividing.
    EXPECT_EQ(metrics_of({}, decimals({"100", "0", "50", "100"})).sharpe_ratio, Decimal());
}

TEST(RunMetrics, ASumBeyondTheDecimalRangeIsACalculationError) {
    // The largest decimal plus 1 overflows while the profits are summed, and the whole call fails
    // instead of returning partial metrics.
    auto m = compute_metrics(trades_with_profits({"79228162514264337593543950335", "1"}), decimals({"100"}), D("100"),
                             day(0), day(1));
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().display(), "Calculation error: addition overflow in trade statistics");
}

}  // namespace
}  // namespace kovalo::engine
