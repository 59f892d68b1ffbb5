// The bar loop, run on hand-made bars and signal lists whose trades and
// equity values were worked out by hand. Each run pins part of the order of
// steps within a bar.
#include "engine/simulation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/simulation_fixtures.h"

namespace kovalo::engine {
namespace {

using namespace testing;  // NOLINT: the fixtures' builders

// ASSERT macros need a function returning void, so a failed run is recorded with EXPECT and an
// empty output goes back. Callers therefore assert the number of trades before they index into
// them.
SimulationOutput simulate(const std::vector<PriceBar>& bars, const std::vector<Signal>& signals,
                          const EngineConfig& config) {
    auto out = run_simulation(bars, signals, config, CancelFlag{});
    EXPECT_TRUE(out.ok()) << out.error().display();
    return out.ok() ? std::move(out).value() : SimulationOutput{};
}

// The Buy of bar 0 fills at bar 1's open of 102, leaving 10000 - 1020 = 8980 in cash. The closes
// of 105 and 110 mark the ten shares to 10030 and 10080. The Sell of bar 2 fills at 108 and makes
// the cash 10060, which stays flat afterwards.
TEST(Simulation, ASignalFillsAtTheNextOpenAndEquityMarksAtTheClose) {
    const std::vector<PriceBar> bars = {flat_bar(0, "100"), bar(1, "102", "106", "101", "105"),
                                        bar(2, "110", "111", "108", "110"), bar(3, "108", "109", "100", "104"),
                                        bar(4, "104", "105", "103", "104")};
    const SimulationOutput out = simulate(bars, {B, H, S, H, H}, plain_config());

    ASSERT_EQ(out.trades.size(), 1u);
    expect_trade(out.trades[0], {1, 3, "102", "108", 10, "60", "long"});
    EXPECT_EQ(out.trades[0].backtest_id, 7);
    EXPECT_EQ(out.trades[0].instrument_id, 42);
    EXPECT_EQ(out.trades[0].legs, (std::vector<TradeLeg>{{D("102"), 10, day(1)}}));
    EXPECT_EQ(out.equity_curve, decimals({"10000", "10030", "10080", "10060", "10060"}));
}

// A signal fills at the next bar's open, and the last bar has none. The final Buy must leave
// neither a trade nor a change in equity.
TEST(Simulation, ASignalOnTheLastBarIsNeverActedOn) {
    const std::vector<PriceBar> bars = {flat_bar(0, "100"), flat_bar(1, "101"), flat_bar(2, "102")};
    const SimulationOutput out = simulate(bars, {H, H, B}, plain_config());
    EXPECT_TRUE(out.trades.empty());
    EXPECT_EQ(out.equity_curve, decimals({"10000", "10000", "10000"}));
}

// The buy costs 10000 plus 10 commission and 10 slippage, leaving 89980. The commission is 0.1 %
// of the value, as that exceeds the minimum of 5. The close at 110 brings 11000 less 11 and 11,
// which gives 100958. The Buy on the last bar is not acted on.
TEST(Simulation, TheForcedCloseChargesItsCostsIntoTheLastEquityValue) {
    // Bought at the last bar's open, closed at its close: one trade on one day.
    EngineConfig config = plain_config("100000", 100);
    config.commission = CommissionConfig{D("0.001"), D("5")};
    config.slippage = SlippageConfig{D("0.001")};
    const std::vector<PriceBar> bars = {flat_bar(0, "100"), flat_bar(1, "100"), bar(2, "100", "112", "99", "110")};
    const SimulationOutput out = simulate(bars, {H, B, B}, config);

    ASSERT_EQ(out.trades.size(), 1u);
    // (110 - 100) × 100 less exit costs 11 + 11 and entry costs 10 + 10.
    expect_trade(out.trades[0], {2, 2, "100", "110", 100, "958", "long"});
    // Marked at the close the last bar would be 100980; the exit costs 22.
    EXPECT_EQ(out.equity_curve, decimals({"100000", "100000", "100958"}));
}

// --- stop-loss and take-profit ---------------------------------------------

struct ExitCase {
    const char* name;
    bool is_short;
    // An empty level means that this kind of exit is switched off, and an empty expected value
    // below means that the position stays open.
    std::optional<const char*> stop_loss;
    std::optional<const char*> take_profit;
    PriceBar bar;
    std::optional<const char*> expected;
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitPrice : public ::testing::TestWithParam<ExitCase> {};

// Calls find_exit_price directly on a hand-built position, without the bar loop. A level that the
// bar only passes through exits at the level, while an open already beyond it exits at the open: a
// long with its stop at 90 leaves at 85 when the bar opens there. When a bar reaches both levels,
// as with low 85 and high 125, the order within the day is unknown and the stop is taken.
TEST_P(ExitPrice, StopLossFirstAndAtTheOpenOnAGap) {
    const ExitCase& c = GetParam();
    Position position;
    position.average_price = D("100");
    position.quantity = 10;
    position.is_short = c.is_short;
    auto pct = [](std::optional<const char*> t) { return t ? std::optional<Decimal>(D(*t)) : std::nullopt; };
    auto exit = find_exit_price(position, c.bar, pct(c.stop_loss), pct(c.take_profit));
    // There are two layers to the result: the outer one tells whether the calculation succeeded,
    // the inner optional whether the bar causes an exit.
    ASSERT_TRUE(exit.ok());
    if (!c.expected) {
        EXPECT_FALSE(exit->has_value()) << "exited at " << (*exit)->to_string();
        // Leaves early because there is no price to compare, and the checks below would read an
        // empty optional.
        return;
    }
    ASSERT_TRUE(exit->has_value());
    EXPECT_EQ(**exit, D(*c.expected));
}

// Average 100: a long stops at 90 and takes profit at 120, a short stops at
// 110 and takes profit at 80.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitPrice,
    ::testing::Values(ExitCase{"long_stop_gap", false, "0.1", "0.2", bar(0, "85", "88", "80", "86"), "85"},
                      ExitCase{"long_stop_through", false, "0.1", "0.2", bar(0, "95", "96", "89", "92"), "90"},
                      ExitCase{"long_profit_gap", false, "0.1", "0.2", bar(0, "125", "130", "124", "126"), "125"},
                      ExitCase{"long_profit_through", false, "0.1", "0.2", bar(0, "110", "121", "109", "115"),
                               "120"},
                      ExitCase{"long_both_levels_stops", false, "0.1", "0.2", bar(0, "100", "125", "85", "100"),
                               "90"},
                      ExitCase{"long_inside_levels", false, "0.1", "0.2", bar(0, "100", "119", "91", "100"),
                               std::nullopt},
                      ExitCase{"long_profit_only", false, std::nullopt, "0.2", bar(0, "100", "119", "50", "60"),
                               std::nullopt},
                      ExitCase{"long_stop_only", false, "0.1", std::nullopt, bar(0, "100", "200", "95", "150"),
                               std::nullopt},
                      ExitCase{"short_stop_gap", true, "0.1", "0.2", bar(0, "115", "118", "112", "116"), "115"},
                      ExitCase{"short_stop_through", true, "0.1", "0.2", bar(0, "100", "111", "99", "105"), "110"},
                      ExitCase{"short_profit_gap", true, "0.1", "0.2", bar(0, "75", "78", "70", "76"), "75"},
                      ExitCase{"short_profit_through", true, "0.1", "0.2", bar(0, "100", "101", "79", "85"), "80"},
                      ExitCase{"short_both_levels_stops", true, "0.1", "0.2", bar(0, "100", "111", "79", "100"),
                               "110"},
                      ExitCase{"short_inside_levels", true, "0.1", "0.2", bar(0, "100", "109", "81", "100"),
                               std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The stop ends the first position on bar 3 while a buy order is pending. That bar must neither
// test the order, nor drop it, nor act on the signal before it. Cash goes from 9110 after the
// first fill to 9911 after the exit at 80.1, and the second trade adds 2.
TEST(Simulation, AnExitBarIgnoresTheSignalAndLeavesThePendingOrderAlone) {
    EngineConfig config = plain_config();
    config.order_type = LimitOrder{D("0.1")};
    // The second order's own bar is bar 2, and one validity day allows one more test. It still
    // fills on bar 4, so the exit bar 3 does not use that day up.
    config.order_validity_days = 1;
    // The stop is measured from the fill at 89, not from the limit of 90, hence 89 × 0.9 = 80.1.
    config.stop_loss_pct = D("0.1");
    const std::vector<PriceBar> bars = {
        flat_bar(0, "100"),                   // Buy: limit at 90
        bar(1, "89", "95", "88", "92"),       // gaps under 90, fills at 89; Buy: limit at 82.8
        bar(2, "95", "96", "94", "95"),       // misses 82.8: pending, one more bar
        bar(3, "85", "86", "80", "82"),       // low under the stop 80.1: exit there
        bar(4, "84", "91", "82", "83"),       // the untouched pending order fills at 82.8
        flat_bar(5, "83"),
    };
    // The Sell of bar 2 is ignored on the exit bar (a limit sell would rest
    // at 104.5 and replace the pending buy); the Sell of bar 3 is ignored
    // because the pending order filled (its limit sell at 90.2 would fill).
    const SimulationOutput out = simulate(bars, {B, B, S, S, H, H}, config);

    ASSERT_EQ(out.trades.size(), 2u);
    expect_trade(out.trades[0], {1, 3, "89", "80.1", 10, "-89", "long"});
    expect_trade(out.trades[1], {4, 5, "82.8", "83", 10, "2", "long"});
    EXPECT_EQ(out.equity_curve, decimals({"10000", "10030", "10060", "9911", "9913", "9913"}));
}

// --- order validity -----------------------------------------------------------

struct ValidityCase {
    const char* name;
    // Counts the bars after the order's own bar, so 0 still gives the order one chance.
    uint32_t validity_days;
    int touch_bar;  // the first bar whose low reaches the limit price
    bool fills;
};
void PrintTo(const ValidityCase& c, std::ostream* os) { *os << c.name; }

class OrderValidity : public ::testing::TestWithParam<ValidityCase> {};

// The Buy of bar 0 is first tested on bar 1, so with v validity days it lives on bars 1 to 1 + v.
// Two days reach bar 3: a touch there fills, and a touch on bar 4 comes too late.
TEST_P(OrderValidity, AnOrderIsTestedOnItsOwnBarAndTheValidityDaysAfter) {
    const ValidityCase& c = GetParam();
    EngineConfig config = plain_config();
    config.order_type = LimitOrder{D("0.1")};
    config.order_validity_days = c.validity_days;
    std::vector<PriceBar> bars = {flat_bar(0, "100")};  // Buy: limit at 90
    for (int i = 1; i <= 5; ++i) {
        // The other bars have a low of 91, just above the limit of 90. The touching bar opens at
        // 95 and dips to 85, so the fill is at the limit and not at the open.
        bars.push_back(i == c.touch_bar ? bar(i, "95", "96", "85", "95") : bar(i, "95", "96", "91", "95"));
    }
    const SimulationOutput out = simulate(bars, {B, H, H, H, H, H}, config);
    if (!c.fills) {
        EXPECT_TRUE(out.trades.empty());
        // Without a fill there is no trade to inspect.
        return;
    }
    ASSERT_EQ(out.trades.size(), 1u);
    // The position is never sold by a signal, so it is closed at bar 5's close: (95 - 90) × 10 =
    // 50.
    expect_trade(out.trades[0], {c.touch_bar, 5, "90", "95", 10, "50", "long"});
}

// For 0 and 2 days the cases come in pairs, one touch on the last allowed bar and one on the bar
// after, so a count that is off by one fails in either direction.
INSTANTIATE_TEST_SUITE_P(Cases, OrderValidity,
                         ::testing::Values(ValidityCase{"zero_days_own_bar", 0, 1, true},
                                           ValidityCase{"zero_days_dropped_after_own_bar", 0, 2, false},
                                           ValidityCase{"two_days_last_allowed_bar", 2, 3, true},
                                           ValidityCase{"two_days_gone_after", 2, 4, false},
                                           ValidityCase{"three_days", 3, 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only one order can be pending, and the newer one wins even though its limit is worse placed to
// fill.
TEST(Simulation, ANewUnfilledOrderReplacesThePendingOne) {
    EngineConfig config = plain_config();
    config.order_type = LimitOrder{D("0.1")};
    // Three days would keep the first order alive through bar 4. Its absence on bar 3 is therefore
    // due to the replacement and not to expiry.
    config.order_validity_days = 3;
    const std::vector<PriceBar> bars = {
        flat_bar(0, "100"),              // Buy: limit at 90
        bar(1, "95", "96", "91", "95"),  // misses 90; Buy: limit at 85.5
        bar(2, "95", "96", "91", "95"),  // both miss; 85.5 replaces 90
        bar(3, "95", "96", "88", "95"),  // would fill the replaced order at 90
        bar(4, "95", "96", "85", "95"),  // fills at 85.5
        flat_bar(5, "95"),
    };
    const SimulationOutput out = simulate(bars, {B, B, H, H, H, H}, config);
    ASSERT_EQ(out.trades.size(), 1u);
    expect_trade(out.trades[0], {4, 5, "85.5", "95", 10, "95", "long"});
}

// The stop buy rests 5 % above the close, at 105. Bar 1 opens at 108, already past it, so 105 can
// no longer be had and the fill is at 108. The forced close at 109 leaves 1 × 10.
TEST(Simulation, AStopBuyThatGapsFillsAtTheOpen) {
    EngineConfig config = plain_config();
    config.order_type = StopOrder{D("0.05")};
    const std::vector<PriceBar> bars = {flat_bar(0, "100"), bar(1, "108", "110", "107", "109"), flat_bar(2, "109")};
    const SimulationOutput out = simulate(bars, {B, H, H}, config);
    ASSERT_EQ(out.trades.size(), 1u);
    expect_trade(out.trades[0], {1, 2, "108", "109", 10, "10", "long"});
}

// --- short positions ------------------------------------------------------------

TEST(Simulation, AShortPaysTheCommissionMinimumAndSlippageOnBothFills) {
    EngineConfig config = plain_config("100000", 100);
    config.allow_short = true;
    config.commission = CommissionConfig{D("0.001"), D("100")};
    config.slippage = SlippageConfig{D("0.001")};
    const std::vector<PriceBar> bars = {flat_bar(0, "500"), bar(1, "500", "525", "495", "520"),
                                        bar(2, "515", "530", "510", "525"), bar(3, "480", "485", "470", "475")};
    // The second Sell does not add to the short; the Buy closes it.
    const SimulationOutput out = simulate(bars, {S, S, B, H}, config);

    ASSERT_EQ(out.trades.size(), 1u);
    // (500 - 480) × 100 less the minimum 100 twice and slippage 50 and 48.
    expect_trade(out.trades[0], {1, 3, "500", "480", 100, "1702", "short"});
    // A single leg confirms that the second Sell added nothing to the position.
    EXPECT_EQ(out.trades[0].legs.size(), 1u);
    // cash 149850 after the sale; equity falls as the close rises.
    EXPECT_EQ(out.equity_curve, decimals({"100000", "97850", "97350", "101702"}));
}

// plain_config does not turn shorting on. A Sell without a position must then be dropped without
// an error and without touching cash.
TEST(Simulation, ASellWhenFlatWithoutShortingDoesNothing) {
    const std::vector<PriceBar> bars = {flat_bar(0, "500"), flat_bar(1, "510"), flat_bar(2, "520")};
    const SimulationOutput out = simulate(bars, {S, S, H}, plain_config());
    EXPECT_TRUE(out.trades.empty());
    EXPECT_EQ(out.equity_curve, decimals({"10000", "10000", "10000"}));
}

// For a short the stop lies above the entry, at 100 × 1.05 = 105. Bar 2 opens at 101 and reaches
// 106, so the exit is at the level. The sale raised cash to 11000 and buying back takes 1050,
// which leaves 9950.
TEST(Simulation, AShortStopsOutAboveItsEntry) {
    EngineConfig config = plain_config();
    config.allow_short = true;
    config.stop_loss_pct = D("0.05");
    const std::vector<PriceBar> bars = {flat_bar(0, "100"), flat_bar(1, "100"), bar(2, "101", "106", "100", "104"),
                                        flat_bar(3, "104")};
    const SimulationOutput out = simulate(bars, {S, H, H, H}, config);
    ASSERT_EQ(out.trades.size(), 1u);
    expect_trade(out.trades[0], {1, 2, "100", "105", 10, "-50", "short"});
    EXPECT_EQ(out.equity_curve, decimals({"10000", "10000", "9950", "9950"}));
}

// --- positions in several legs -------------------------------------------------

TEST(Simulation, TwoFillsMakeOneTradeWithItsLegsAndWeightedEntry) {
    EngineConfig config = plain_config("1000000", 100);
    const std::vector<PriceBar> bars = {
        flat_bar(0, "1500"), flat_bar(1, "1500"), flat_bar(2, "1500"), bar(3, "1500", "1510", "1490", "1495"),
        bar(4, "1490", "1495", "1480", "1485"), bar(5, "1480.5", "1490", "1475", "1488"),
        bar(6, "1500", "1510", "1495", "1505"), flat_bar(7, "1505"),
    };
    const SimulationOutput out = simulate(bars, {H, H, B, H, B, S, H, H}, config);

    ASSERT_EQ(out.trades.size(), 1u);
    expect_trade(out.trades[0], {3, 6, "1490.25", "1500", 200, "1950", "long"});
    EXPECT_EQ(out.trades[0].legs, (std::vector<TradeLeg>{{D("1500"), 100, day(3)}, {D("1480.5"), 100, day(5)}}));
    // After the second buy cash is 701950, so bar 5 is marked at 701950 + 200 × 1488 = 999550.
    EXPECT_EQ(out.equity_curve,
              decimals({"1000000", "1000000", "1000000", "999500", "998500", "999550", "1001950", "1001950"}));
}

// The size of each buy comes from the cash left at that moment, rounded down to whole shares. A
// buy that rounds to zero must be skipped and must not add an empty leg.
TEST(Simulation, AllInAddsToALongOnlyWhenTheLeftoverCashBuysMore) {
    EngineConfig config = plain_config("1000");
    config.position_sizing = PositionSizing{SizingType::AllIn, std::nullopt, std::nullopt};
    // 3 shares at 300 leave 100: another Buy at 300 adds nothing.
    {
        const std::vector<PriceBar> bars = {flat_bar(0, "300"), flat_bar(1, "300"), flat_bar(2, "300"),
                                            flat_bar(3, "300")};
        // The Buys of bars 1 and 2 both find 100 in cash against a price of 300.
        const SimulationOutput out = simulate(bars, {B, B, B, H}, config);
        ASSERT_EQ(out.trades.size(), 1u);
        expect_trade(out.trades[0], {1, 3, "300", "300", 3, "0", "long"});
        EXPECT_EQ(out.trades[0].legs.size(), 1u);
    }
    // At 90 the leftover 100 buys one more share.
    {
        const std::vector<PriceBar> bars = {flat_bar(0, "300"), flat_bar(1, "300"), flat_bar(2, "300"),
                                            flat_bar(3, "90"), flat_bar(4, "90")};
        // The Buy of bar 1 still adds nothing at 300. The Buy of bar 2 fills at 90 and leaves 10
        // in cash, so equity is 10 + 4 × 90 = 370.
        const SimulationOutput out = simulate(bars, {B, B, B, H, H}, config);
        ASSERT_EQ(out.trades.size(), 1u);
        // Average (900 + 90) / 4.
        expect_trade(out.trades[0], {1, 4, "247.5", "90", 4, "-630", "long"});
        EXPECT_EQ(out.trades[0].legs, (std::vector<TradeLeg>{{D("300"), 3, day(1)}, {D("90"), 1, day(3)}}));
        EXPECT_EQ(out.equity_curve, decimals({"1000", "1000", "1000", "370", "370"}));
    }
}

// Bar 3 tells the two levels apart: its low of 89 is below 90 but above 86.4, so a stop still tied
// to the first leg would exit there. Bar 4 opens at 88 and falls to 86, which exits at 86.4 for a
// loss of 9.6 × 20 = 192.
TEST(Simulation, TheStopLevelFollowsTheAverageAfterAnAddition) {
    // Legs at 100 and 92 average 96; a 10 % stop moves from 90 to 86.4.
    EngineConfig config = plain_config("100000");
    config.stop_loss_pct = D("0.1");
    const std::vector<PriceBar> bars = {flat_bar(0, "100"), flat_bar(1, "100"), bar(2, "92", "93", "91", "92"),
                                        bar(3, "92", "93", "89", "90"),  // under the old stop only
                                        bar(4, "88", "89", "86", "87"), flat_bar(5, "87")};
    const SimulationOutput out = simulate(bars, {B, B, H, H, H, H}, config);
    ASSERT_EQ(out.trades.size(), 1u);
    expect_trade(out.trades[0], {1, 4, "96", "86.4", 20, "-192", "long"});
}

// --- failures ---------------------------------------------------------------------

TEST(Simulation, ADecimalOverflowEndsTheRunWithoutOutput) {
    // The cash is 2^96 - 1, the largest value a Decimal can hold, so any sale overflows it.
    EngineConfig config = plain_config("79228162514264337593543950335", 1);
    // Opening a short is the quickest way to add to cash: the Sell of bar 0 sells one share at 10
    // on bar 1, and that addition has no room left.
    config.allow_short = true;
    const std::vector<PriceBar> bars = {flat_bar(0, "10"), flat_bar(1, "10"), flat_bar(2, "10")};
    auto out = run_simulation(bars, {S, H, H}, config, CancelFlag{});
    // The overflow must come back as an error that names the operation, without a partial equity
    // curve or a clamped balance.
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().display(), "Calculation error: addition overflow in cash");
}

// The loop reads bars and signals by the same index, so a list of another length is refused at the
// start. The text equals the one EngineRun expects for the same mistake.
TEST(Simulation, RefusesASignalListOfAnotherLength) {
    auto out = run_simulation({flat_bar(0, "10"), flat_bar(1, "10")}, {H}, plain_config(), CancelFlag{});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().display(), "Invalid parameter: prices and signals must have the same length");
}

}  // namespace
}  // namespace kovalo::engine
