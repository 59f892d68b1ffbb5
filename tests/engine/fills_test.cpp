// Order prices, the fill test, position sizing and the costs of a fill.
#include "engine/fills.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "engine/simulation_fixtures.h"

namespace kovalo::engine {
namespace {

using testing::B;
using testing::D;
using testing::H;
using testing::S;

// Table-driven checks of how an order becomes a fill. A signal side and order type give an order
// price, that price is tested against a bar, and separate tables cover the quantity bought and the
// costs charged. Rows keep decimals as text, and the test bodies turn them into decimals just
// before calling the engine. In the fill and sizing tables an empty expectation means a valid
// outcome with no fill or no position, which is distinct from the error results checked by the
// standalone sizing tests.
OrderType limit(std::string_view offset) { return LimitOrder{D(offset)}; }
OrderType stop(std::string_view offset) { return StopOrder{D(offset)}; }

// --- order prices -------------------------------------------------------------

struct OrderPriceCase {
    // Becomes the test name suffix, so it must be unique within its table and hold just letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    Signal side;
    OrderType order_type;
    const char* expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type; without it a failure prints the row as raw bytes.
void PrintTo(const OrderPriceCase& c, std::ostream* os) { *os << c.name; }

class OrderPrice : public ::testing::TestWithParam<OrderPriceCase> {};

TEST_P(OrderPrice, FollowsTheSideAndKindFromTheReference) {
    const OrderPriceCase& c = GetParam();
    auto price = compute_order_price(c.side, D("1000"), c.order_type);
    ASSERT_TRUE(price.ok());
    EXPECT_EQ(*price, D(c.expected));
}

// With the reference at 1000 and an offset of 0.02, the price moves by 20. A limit buy and a stop
// sell go down to 980, a limit sell and a stop buy go up to 1020.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderPrice,
    ::testing::Values(OrderPriceCase{"limit_buy_below", B, limit("0.02"), "980"},
                      OrderPriceCase{"limit_sell_above", S, limit("0.02"), "1020"},
                      OrderPriceCase{"stop_buy_above", B, stop("0.02"), "1020"},
                      OrderPriceCase{"stop_sell_below", S, stop("0.02"), "980"},
                      OrderPriceCase{"market_keeps_reference", B, MarketOrder{}, "1000"},
                      OrderPriceCase{"zero_offset_keeps_reference", B, limit("0"), "1000"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- fills --------------------------------------------------------------------

struct FillCase {
    const char* name;
    Signal side;
    OrderType order_type;
    const char* order_price;
    PriceBar bar;
    std::optional<const char*> expected;
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class OrderFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(OrderFill, FillsAtTheOpenOnAGapElseAtTheOrderPrice) {
    const FillCase& c = GetParam();
    // The order price comes from the row, not from the offset inside the order type, so the fill
    // rule is tested apart from compute_order_price.
    const std::optional<Decimal> fill = resolve_order_fill(c.side, c.bar, D(c.order_price), c.order_type);
    if (!c.expected) {
        // The streamed text is evaluated only when the expectation fails, which is exactly when
        // there is a fill to dereference.
        EXPECT_FALSE(fill.has_value()) << "filled at " << fill->to_string();
        return;
    }
    ASSERT_TRUE(fill.has_value());
    EXPECT_EQ(*fill, D(*c.expected));
}

using testing::bar;
// Bars are given as index, open, high, low, close. A limit buy at 97 fills at 96 if the bar opens
// there, at 97 if the open is 98 and the low reaches 97, and not at all if the low stops at 97.5.
// Touching a limit price is enough on both sides. Market rows carry an order price of 1 to show
// that it is ignored in favour of the open.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderFill,
    ::testing::Values(
        FillCase{"limit_buy_through_price", B, limit("0.03"), "97", bar(0, "98", "99", "95", "96"), "97"},
        FillCase{"limit_buy_gap_below", B, limit("0.03"), "97", bar(0, "96", "99", "95", "96"), "96"},
        FillCase{"limit_buy_low_exactly_at_price", B, limit("0.03"), "97", bar(0, "98", "99", "97", "98"), "97"},
        FillCase{"limit_buy_low_above_price", B, limit("0.03"), "97", bar(0, "98", "99", "97.5", "98"),
                 std::nullopt},
        FillCase{"stop_sell_gap_below", S, stop("0.1"), "900", bar(0, "880", "890", "870", "885"), "880"},
        FillCase{"stop_sell_through_price", S, stop("0.1"), "900", bar(0, "950", "960", "899", "905"), "900"},
        FillCase{"stop_sell_low_above_price", S, stop("0.1"), "900", bar(0, "950", "960", "901", "905"),
                 std::nullopt},
        FillCase{"limit_sell_gap_above", S, limit("0.05"), "105", bar(0, "106", "107", "104", "105"), "106"},
        FillCase{"limit_sell_through_price", S, limit("0.05"), "105", bar(0, "100", "105", "99", "104"), "105"},
        FillCase{"limit_sell_high_below_price", S, limit("0.05"), "105", bar(0, "100", "104.9", "99", "104"),
                 std::nullopt},
        FillCase{"stop_buy_gap_above", B, stop("0.05"), "105", bar(0, "108", "109", "107", "108"), "108"},
        FillCase{"stop_buy_through_price", B, stop("0.05"), "105", bar(0, "100", "106", "99", "104"), "105"},
        FillCase{"stop_buy_high_below_price", B, stop("0.05"), "105", bar(0, "100", "104", "99", "104"),
                 std::nullopt},
        FillCase{"close_plays_no_part", B, limit("0.03"), "97", bar(0, "98", "99", "97.5", "90"), std::nullopt},
        FillCase{"market_buy_at_open", B, MarketOrder{}, "1", bar(0, "98", "99", "95", "96"), "98"},
        FillCase{"market_sell_at_open", S, MarketOrder{}, "1", bar(0, "98", "99", "95", "96"), "98"},
        FillCase{"limit_hold_never_fills", H, limit("0.03"), "97", bar(0, "90", "99", "80", "96"),
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- sizing -------------------------------------------------------------------

struct SizingCase {
    const char* name;
    const char* cash;
    const char* price;
    PositionSizing sizing;
    const char* commission_rate;
    const char* commission_minimum;
    const char* slippage_rate;
    uint32_t lot_size;
    // Empty means the call succeeds but buys nothing; errors are not expressed in this table.
    std::optional<int64_t> expected;
};
void PrintTo(const SizingCase& c, std::ostream* os) { *os << c.name; }

PositionSizing fixed_shares(std::optional<int64_t> n) { return {SizingType::FixedShares, n, std::nullopt}; }
PositionSizing fixed_amount(std::optional<const char*> a) {
    // The explicit optional gives both branches of the conditional a common type, and an absent
    // amount stays absent instead of becoming zero.
    return {SizingType::FixedAmount, std::nullopt, a ? std::optional<Decimal>(D(*a)) : std::nullopt};
}
const PositionSizing kAllIn{SizingType::AllIn, std::nullopt, std::nullopt};

class PositionSize : public ::testing::TestWithParam<SizingCase> {};

TEST_P(PositionSize, TakesWholeLotsTheCashPaysFor) {
    const SizingCase& c = GetParam();
    auto size = compute_position_size(D(c.cash), D(c.price), c.sizing,
                                      CommissionConfig{D(c.commission_rate), D(c.commission_minimum)},
                                      SlippageConfig{D(c.slippage_rate)}, c.lot_size);
    ASSERT_TRUE(size.ok()) << size.error().display();
    // Compares optional with optional, so one line covers both a quantity and the absence of one.
    EXPECT_EQ(*size, c.expected);
}

// All-in divides cash by the unit price with rates included: 1000000 / (1000 × 1.001) is 999.0009,
// cut to 999 and then to 900 in lots of 100. A minimum commission is not part of that estimate, so
// lots are dropped until the full cost fits: 200500 suggests 200 shares, but 200000 + 1000 is too
// much, while 100 shares cost 101000. A fixed share count is never reduced for lack of cash; it
// gives its whole lots or nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionSize,
    ::testing::Values(
        SizingCase{"fixed_rounds_down_to_lots", "1000000", "100", fixed_shares(150), "0", "0", "0", 100, 100},
        SizingCase{"fixed_below_one_lot", "1000000", "100", fixed_shares(50), "0", "0", "0", 100, std::nullopt},
        SizingCase{"fixed_lot_zero_counts_as_one", "1000000", "100", fixed_shares(150), "0", "0", "0", 0, 150},
        SizingCase{"fixed_not_reduced_when_unaffordable", "10000", "100", fixed_shares(101), "0", "0", "0", 1,
                   std::nullopt},
        SizingCase{"fixed_costs_count_against_cash", "10000", "100", fixed_shares(100), "0", "1", "0", 1,
                   std::nullopt},
        SizingCase{"fixed_exactly_affordable", "10001", "100", fixed_shares(100), "0", "1", "0", 1, 100},
        SizingCase{"fixed_absent_buys_nothing", "10000", "100", fixed_shares(std::nullopt), "0", "0", "0", 1,
                   std::nullopt},
        SizingCase{"fixed_negative_buys_nothing", "10000", "100", fixed_shares(-150), "0", "0", "0", 100,
                   std::nullopt},
        SizingCase{"all_in_estimate_then_lots", "1000000", "1000", kAllIn, "0.001", "0", "0", 100, 900},
        SizingCase{"all_in_slippage_in_unit", "10000", "100", kAllIn, "0", "0", "0.01", 1, 99},
        SizingCase{"all_in_minimum_settles_on_fewer_lots", "200500", "1000", kAllIn, "0", "1000", "0", 100, 100},
        SizingCase{"all_in_minimum_leaves_no_lot", "100500", "1000", kAllIn, "0", "1000", "0", 100,
                   std::nullopt},
        SizingCase{"all_in_estimate_below_one_lot", "50000", "1000", kAllIn, "0", "0", "0", 100, std::nullopt},
        SizingCase{"all_in_negative_cash", "-5000", "100", kAllIn, "0", "0", "0", 1, std::nullopt},
        SizingCase{"amount_bounds_the_estimate", "10000", "100", fixed_amount("5000"), "0", "0", "0", 1, 50},
        SizingCase{"amount_above_cash_buys_what_cash_allows", "10000", "100", fixed_amount("1000000"), "0", "0",
                   "0", 1, 100},
        SizingCase{"amount_absent_buys_nothing", "10000", "100", fixed_amount(std::nullopt), "0", "0", "0", 1,
                   std::nullopt},
        SizingCase{"estimate_beyond_int64_buys_nothing", "10000000000000", "0.0000001", kAllIn, "0", "0", "0", 1,
                   std::nullopt},
        SizingCase{"zero_price_all_in", "10000", "0", kAllIn, "0", "0", "0", 1, std::nullopt},
        SizingCase{"zero_price_fixed", "10000", "0", fixed_shares(10), "0", "0", "0", 1, std::nullopt},
        SizingCase{"negative_price_amount", "10000", "-1", fixed_amount("100"), "0", "0", "0", 1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PositionSize, AllInWithLotsNearTheInt64LimitDoesNotWrap) {
    // The estimate just fits int64; lot × mid must never exceed it.
    auto size = compute_position_size(D("9000000000000000000"), D("1"), kAllIn, CommissionConfig{D("0"), D("0")},
                                      SlippageConfig{D("0")}, 4294967295u);
    ASSERT_TRUE(size.ok()) << size.error().display();
    ASSERT_TRUE(size->has_value());
    // Together the three checks pin down one value: a whole number of lots, no more than the cash
    // buys at price 1, and less than one lot short of it.
    EXPECT_EQ(**size % 4294967295LL, 0);
    EXPECT_LE(**size, 9000000000000000000LL);
    EXPECT_GT(**size, 9000000000000000000LL - 4294967295LL);
}

TEST(PositionSize, RatesSummingToMinusOneAreACalculationError) {
    // The two rates add up to -1, so the factor 1 + commission + slippage in the divisor is zero.
    // That is reported as an error, unlike a zero price, which just buys nothing.
    auto size = compute_position_size(D("10000"), D("100"), kAllIn, CommissionConfig{D("-0.5"), D("0")},
                                      SlippageConfig{D("-0.5")}, 1);
    ASSERT_FALSE(size.ok());
    EXPECT_EQ(size.error().kind, EngineError::Kind::CalculationError);
    EXPECT_EQ(size.error().display(), "Calculation error: division by zero in position sizing");
}

TEST(PositionSize, AnEntryCostBeyondTheDecimalRangeIsACalculationError) {
    // The value is 10^22 × 10^12 = 10^34, past the decimal maximum of about 7.9 × 10^28. The
    // overflow must surface as an error and not pass for an order the cash cannot pay.
    auto size = compute_position_size(D("10000"), D("10000000000000000000000"), fixed_shares(1000000000000),
                                      CommissionConfig{D("0"), D("0")}, SlippageConfig{D("0")}, 1);
    ASSERT_FALSE(size.ok());
    EXPECT_EQ(size.error().display(), "Calculation error: multiplication overflow in entry cost");
}

// --- costs --------------------------------------------------------------------

struct CostCase {
    const char* name;
    int64_t quantity;
    const char* price;
    const char* rate;
    const char* minimum;
    const char* slippage_rate;
    const char* commission;  // text: the scale is checked too
    const char* slippage;
    const char* entry_cost;
};
void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

class FillCosts : public ::testing::TestWithParam<CostCase> {};

TEST_P(FillCosts, CommissionWithItsMinimumAndSlippageOnTheValue) {
    const CostCase& c = GetParam();
    const CommissionConfig commission{D(c.rate), D(c.minimum)};
    const SlippageConfig slippage{D(c.slippage_rate)};
    auto fee = compute_commission(c.quantity, D(c.price), commission);
    auto slip = compute_slippage(c.quantity, D(c.price), slippage);
    auto cost = compute_entry_cost(c.quantity, D(c.price), commission, slippage);
    ASSERT_TRUE(fee.ok() && slip.ok() && cost.ok());
    EXPECT_EQ(fee->to_string(), c.commission);
    EXPECT_EQ(slip->to_string(), c.slippage);
    // Compared by value, unlike the two texts above, so trailing zeros in the total do not matter.
    EXPECT_EQ(*cost, D(c.entry_cost));
}

// In the first row 100 × 500 × 0.001 is 50, so the minimum of 100 wins and keeps its own scale. At
// a tie the computed amount stays, which shows as 100.000 instead of 100. Entry cost is value plus
// both costs: 50000 + 100 + 25 = 50125.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillCosts,
    ::testing::Values(
        CostCase{"minimum_applies", 100, "500", "0.001", "100", "0.0005", "100", "25.0000", "50125"},
        CostCase{"rate_above_minimum", 100, "2000", "0.001", "100", "0.0005", "200.000", "100.0000", "200300"},
        CostCase{"tie_keeps_computed_amount", 100, "1000", "0.001", "100", "0", "100.000", "0", "100100"},
        CostCase{"no_costs", 100, "12.5", "0", "0", "0", "0.0", "0.0", "1250"},
        CostCase{"fractional_price", 3, "0.01", "0.1", "0", "0.1", "0.003", "0.003", "0.036"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kovalo::engine
