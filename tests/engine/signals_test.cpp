// The engine entry: its checks in order, the combination of several
// strategies' signals, the cancel flag, and the output assembled from the
// simulation and the metrics.
#include "engine/signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/generators.h"
#include "engine/run.h"
#include "engine/simulation_fixtures.h"

namespace kovalo::engine {
namespace {

using namespace testing;  // NOLINT: the fixtures' builders

// The inverse of signals_text for the letters B, S and H. Any other character also becomes Hold,
// so a typo in a test's text does not fail by itself.
std::vector<Signal> parse_signals(std::string_view text) {
    std::vector<Signal> out;
    for (char c : text) out.push_back(c == 'B' ? B : c == 'S' ? S : H);
    return out;
}

// --- combination --------------------------------------------------------------

struct CombineCase {
    const char* name;
    CombiningMode mode;
    // The texts of one case have equal lengths; lists of unequal length have their own test below.
    std::vector<const char*> lists;  // one text per strategy, a letter per bar
    const char* expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of its bytes.
void PrintTo(const CombineCase& c, std::ostream* os) { *os << c.name; }

class CombineSignals : public ::testing::TestWithParam<CombineCase> {};

// In majority_three_needs_two, bar 0 has two buys and a sell and gives B, while bar 3 has one of
// each and a hold and gives H. Under Any, a single sell beats a buy on the same bar: bar 0 of
// any_sell_wins has B and S and gives S.
TEST_P(CombineSignals, CountsBuysAndSellsPerBar) {
    const CombineCase& c = GetParam();
    std::vector<std::vector<Signal>> lists;
    for (const char* l : c.lists) lists.push_back(parse_signals(l));
    EXPECT_EQ(signals_text(combine_signals(lists, c.mode)), c.expected);
}

// Each column of the lists is one bar.
INSTANTIATE_TEST_SUITE_P(
    Cases, CombineSignals,
    ::testing::Values(
        CombineCase{"unanimous_three", CombiningMode::Unanimous, {"BBBSSH", "BBBSSS", "HBBSSS"}, "HBBSSH"},
        CombineCase{"unanimous_two", CombiningMode::Unanimous, {"BSBH", "BSSH"}, "BSHH"},
        CombineCase{"majority_two_needs_both", CombiningMode::Majority, {"BBSSB", "HBHSS"}, "HBHSH"},
        CombineCase{"majority_three_needs_two", CombiningMode::Majority, {"BBSBH", "BBSHH", "SHBSH"}, "BBSHH"},
        CombineCase{"majority_three_two_sells", CombiningMode::Majority, {"S", "S", "B"}, "S"},
        CombineCase{"any_sell_wins", CombiningMode::Any, {"BHHS", "SBHH"}, "SBHS"},
        CombineCase{"any_three", CombiningMode::Any, {"HHB", "HBH", "HHS"}, "HBS"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second list ends after bar 0. On bars 1 and 2 its missing signal counts as Hold, which
// breaks unanimity but leaves the lone buy enough for Any. The result still covers all three bars.
TEST(CombineSignals, AShorterListCountsAsHoldWhereItEnds) {
    const std::vector<std::vector<Signal>> lists = {parse_signals("BBB"), parse_signals("B")};
    EXPECT_EQ(signals_text(combine_signals(lists, CombiningMode::Unanimous)), "BHH");
    EXPECT_EQ(signals_text(combine_signals(lists, CombiningMode::Any)), "BBB");
}

// --- the entry's checks ---------------------------------------------------------

std::vector<PriceBar> rising_bars(int n) {
    // Prices run 100, 101, 102 and so on, one bar a day, so the dates pass the order check until a
    // test changes one.
    std::vector<PriceBar> bars;
    for (int i = 0; i < n; ++i) bars.push_back(flat_bar(i, std::to_string(100 + i)));
    return bars;
}

// Replaces the buy and hold that plain_config puts in the list, so an empty argument really gives
// a run without strategies.
EngineConfig config_with(std::vector<StrategyParams> strategies, CombiningMode mode = CombiningMode::Any) {
    EngineConfig c = plain_config();
    c.strategies = std::move(strategies);
    c.combining_mode = mode;
    return c;
}

std::string display_of(const EngineError& e) { return e.display(); }

struct RefusalCase {
    const char* name;
    std::vector<PriceBar> bars;
    std::vector<StrategyParams> strategies;
    // The full display text, so a case fails when a different check fires first, even though the
    // run is refused either way.
    std::string expected;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class EngineRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EngineRefusal, TheFirstFailingCheckDecides) {
    const RefusalCase& c = GetParam();
    // The flag is present but not set, so a refusal here can only come from the checks and not
    // from a cancellation.
    auto out = run_backtest_engine(c.bars, config_with(c.strategies), std::make_shared<std::atomic<bool>>(false));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().display(), c.expected);
}

// Two neighbouring bars share a date, which shows that the order must be strictly ascending: equal
// dates are refused like falling ones.
std::vector<PriceBar> with_repeated_date() {
    std::vector<PriceBar> bars = rising_bars(5);
    bars[3].date = bars[2].date;
    return bars;
}

std::vector<PriceBar> with_earlier_date() {
    std::vector<PriceBar> bars = rising_bars(5);
    // The last bar falls one day before the first, so only the final pair of neighbours is out of
    // order.
    bars[4].date = day(-1);
    return bars;
}

// Each has one fault that generate_signals refuses: a short period of 0 here, and below a fast
// period of 26 above the slow period of 12. Their error texts serve as the expected values of the
// cases.
const MovingAverageCross kBadCross{0, 25};
const Macd kBadMacd{26, 12, 9};

// Several cases carry two faults to pin the order of the checks: dates come before the strategy
// list, and missing bars before missing strategies. With several bad strategies the first bad one
// in list order is reported, so kBadMacd wins over the kBadCross behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineRefusal,
    ::testing::Values(
        RefusalCase{"repeated_date_before_anything", with_repeated_date(), {}, "Price data is not sorted by date ascending"},
        RefusalCase{"earlier_date", with_earlier_date(), {BuyAndHold{}}, "Price data is not sorted by date ascending"},
        RefusalCase{"no_bars_before_no_strategies", {}, {}, "Insufficient data: need 1 bars, got 0"},
        RefusalCase{"no_strategies", rising_bars(3), {}, "Invalid parameter: At least one strategy is required"},
        RefusalCase{"first_strategy_invalid", rising_bars(3), {kBadCross, kBadMacd},
                    display_of(generate_signals(rising_bars(3), kBadCross).error())},
        RefusalCase{"second_strategy_invalid", rising_bars(3), {BuyAndHold{}, kBadMacd, kBadCross},
                    display_of(generate_signals(rising_bars(3), kBadMacd).error())},
        RefusalCase{"single_strategy_invalid", rising_bars(3), {kBadMacd},
                    display_of(generate_signals(rising_bars(3), kBadMacd).error())}),
    [](const auto& info) { return std::string(info.param.name); });

// This entry point takes ready-made signals, so nothing ensures that there is one per bar. Three
// bars with two signals must be refused before anything is simulated.
TEST(EngineRun, RefusesSignalsOfAnotherLength) {
    auto out = run_backtest_on_signals(rising_bars(3), parse_signals("BH"), plain_config(), CancelFlag{});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().display(), "Invalid parameter: prices and signals must have the same length");
}

// --- runs -------------------------------------------------------------------------

TEST(EngineRun, OneBarCompletesWithTheInitialCashAndZeroMetrics) {
    // The Buy on the only bar has no next open to fill at, so no position is opened and the equity
    // stays at the initial 10000.
    auto out = run_backtest_engine({flat_bar(0, "100")}, config_with({BuyAndHold{}}), CancelFlag{});
    ASSERT_TRUE(out.ok()) << out.error().display();
    EXPECT_TRUE(out->trades.empty());
    EXPECT_EQ(out->equity_curve, decimals({"10000"}));
    EXPECT_EQ(out->backtest_id, 7);
    for (const Decimal* v : {&out->total_return, &out->cagr, &out->max_drawdown, &out->win_rate, &out->sharpe_ratio,
                             &out->profit_factor, &out->avg_profit, &out->avg_loss}) {
        // With no trades and a single equity value, each ratio must come out as zero and not as a
        // failed division.
        EXPECT_EQ(*v, Decimal());
    }
    EXPECT_EQ(out->trade_count, 0u);
    // The benchmark figures stay empty instead of zero, so a reader can tell that they were not
    // computed.
    EXPECT_FALSE(out->benchmark_return.has_value());
    EXPECT_FALSE(out->excess_return.has_value());
}

TEST(EngineRun, TheOutputCarriesTheSimulationAndItsMetrics) {
    const std::vector<PriceBar> bars = {flat_bar(0, "100"), bar(1, "102", "106", "101", "105"),
                                        bar(2, "110", "111", "108", "110"), bar(3, "108", "109", "100", "104"),
                                        bar(4, "104", "105", "103", "104")};
    // The Buy of bar 0 fills at 102 and leaves 8980 in cash; the Sell of bar 2 fills at 108 and
    // brings it to 10060.
    auto out = run_backtest_on_signals(bars, parse_signals("BHSHH"), plain_config(), CancelFlag{});
    ASSERT_TRUE(out.ok()) << out.error().display();
    ASSERT_EQ(out->trades.size(), 1u);
    expect_trade(out->trades[0], {1, 3, "102", "108", 10, "60", "long"});
    EXPECT_EQ(out->equity_curve, decimals({"10000", "10030", "10080", "10060", "10060"}));
    // The profit of 60 over the initial 10000.
    EXPECT_EQ(out->total_return, D("0.006"));
    // The peak is 10080 and the later low 10060. The drawdown is kept as a negative fraction, and
    // the division is made with Decimal so that its rounding matches.
    EXPECT_EQ(out->max_drawdown, *D("-20").div(D("10080")));
    EXPECT_EQ(out->trade_count, 1u);
    EXPECT_EQ(out->win_rate, D("1"));
    // There is no losing trade to divide by, so the profit factor takes the fixed value 9999.
    EXPECT_EQ(out->profit_factor, D("9999"));
    EXPECT_EQ(out->avg_profit, D("60"));
    EXPECT_EQ(out->avg_loss, Decimal());
    // The annualised figures are checked for their sign only, since five days of prices give no
    // round numbers to state.
    EXPECT_TRUE(out->cagr.is_positive());
    EXPECT_TRUE(out->sharpe_ratio.is_positive());
}

// Buy and hold signals on the first bar only, and that list must come through unchanged in each of
// the three modes.
TEST(EngineRun, OneStrategyIgnoresTheCombiningMode) {
    const std::vector<PriceBar> bars = rising_bars(4);
    for (CombiningMode mode : {CombiningMode::Unanimous, CombiningMode::Majority, CombiningMode::Any}) {
        auto signals = compute_run_signals(bars, config_with({BuyAndHold{}}, mode));
        ASSERT_TRUE(signals.ok());
        EXPECT_EQ(signals_text(*signals), "BHHH");
    }
}

TEST(EngineRun, SeveralStrategiesAreCombined) {
    const std::vector<PriceBar> bars = rising_bars(5);
    const std::vector<StrategyParams> strategies = {BuyAndHold{}, PeriodicBuy{2}};
    auto first = generate_signals(bars, strategies[0]);
    auto second = generate_signals(bars, strategies[1]);
    ASSERT_TRUE(first.ok() && second.ok());
    // Majority is left out here: with two lists it needs both of them, as majority_two_needs_both
    // shows, which Unanimous already covers.
    for (CombiningMode mode : {CombiningMode::Unanimous, CombiningMode::Any}) {
        auto signals = compute_run_signals(bars, config_with(strategies, mode));
        ASSERT_TRUE(signals.ok());
        const std::vector<std::vector<Signal>> lists = {*first, *second};
        // The expectation is built from the separately tested generators and combination, so this
        // test covers only how compute_run_signals joins them.
        EXPECT_EQ(signals_text(*signals), signals_text(combine_signals(lists, mode)));
    }
}

// --- cancellation ------------------------------------------------------------------

TEST(EngineCancel, AFlagSetBeforeTheRunCancelsAfterTheChecks) {
    // Set before the call, so the outcome does not depend on timing.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    auto out = run_backtest_engine(rising_bars(3), config_with({BuyAndHold{}}), flag);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, EngineError::Kind::Cancelled);
    EXPECT_EQ(out.error().display(), "Backtest cancelled");

    // The checks still come first.
    auto unsorted = run_backtest_engine(with_repeated_date(), config_with({BuyAndHold{}}), flag);
    // Both reasons to stop apply to this run, and the date error must win over the cancellation.
    ASSERT_FALSE(unsorted.ok());
    EXPECT_EQ(unsorted.error().kind, EngineError::Kind::UnsortedPrices);
}

TEST(EngineCancel, AFlagSetFromAnotherThreadDuringALongRunCancelsIt) {
    // Enough bars, each testing the exit levels of an open position, that
    // the run outlasts the moment the flag is set by far.
    constexpr int kBars = 300000;
    std::vector<PriceBar> bars;
    bars.reserve(kBars);
    // The prices are parsed once and the bars copied in the loop, which avoids parsing decimal
    // text for 300000 bars.
    const PriceBar even = flat_bar(0, "100"), odd = flat_bar(0, "101");
    for (int i = 0; i < kBars; ++i) {
        bars.push_back(i % 2 == 0 ? even : odd);
        // Each copy still carries day 0. Without its own date the run would end at the order check
        // and never reach the bar loop.
        bars.back().date = day(i);
    }
    EngineConfig config = config_with({BuyAndHold{}});
    // The position opens at 101, so its exits lie at 50.5 and 151.5. Prices between 100 and 101
    // never reach them, and the position stays open to the end.
    config.stop_loss_pct = D("0.5");
    config.take_profit_pct = D("0.5");

    auto flag = std::make_shared<std::atomic<bool>>(false);
    bool completed = false;
    std::string error;
    // The lambda holds references to locals of this test, so the thread must be joined before they
    // go out of scope.
    std::thread run([&] {
        auto out = run_backtest_engine(bars, config, flag);
        completed = out.ok();
        if (!out.ok()) error = out.error().display();
    });
    // The length of the wait is not critical at the short end: if the thread has not started yet,
    // the run finds the flag already set and ends with the same error.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Relaxed order is enough because the flag publishes no other data.
    flag->store(true, std::memory_order_relaxed);
    // The join also makes the thread's writes to completed and error visible here; reading them
    // earlier would be a data race.
    run.join();

    EXPECT_FALSE(completed) << "the run finished before the flag was set";
    // completed is also false when a check refuses the run, so the text confirms that it was the
    // cancellation that ended it.
    EXPECT_EQ(error, "Backtest cancelled");
}

}  // namespace
}  // namespace kovalo::engine
