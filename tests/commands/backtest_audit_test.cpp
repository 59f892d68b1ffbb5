// audit_backtest through the dispatcher: the findings over the bars stored for
// the request, the pre-check refusals, and that nothing is stored.
#include <gtest/gtest.h>

#include "backtest_fixture_test.h"

namespace kovalo::commands {
namespace {

using test::json;

// Tests share one path: a helper stores an instrument with its bars, quiet() builds a request for
// it, and answer() returns the audit's text. Comparing that whole text pins key order and spacing
// along with the values.
class AuditBacktest : public test::BacktestCommandsTest {
protected:
    // Each call makes a new instrument, and every bar has the same close, so the last close is the
    // one passed in whatever the number of bars.
    int64_t instrument_with(int bars, const char* close = "1000") {
        const int64_t id = add_instrument("A" + std::to_string(++n_));
        add_prices(id, test::weekday_closes(bars, [close](int) { return test::dec(close); }));
        return id;
    }

    // No cost or period finding: one year at low rates.
    static json quiet(int64_t instrument) { return test::backtest_request(instrument); }

    std::string answer(const json& req) { return test::ok_text(audit(req)); }

    // Goes up before use, so codes run A1, A2 and so on. GoogleTest builds a new fixture object
    // per test, so the count starts again each time.
    int n_ = 0;
};

TEST_F(AuditBacktest, DataFindingsFromTheStoredBars) {
    EXPECT_EQ(answer(quiet(instrument_with(60))), R"({"findings":[],"can_execute":true})");
    // 40 bars meet the minimum of 26, so this is only a warning and can_execute stays true.
    EXPECT_EQ(answer(quiet(instrument_with(40))),
              R"({"findings":[{"severity":"Warning","category":"data","message_key":"audit.lowDataCount",)"
              R"("params":{"min_bars":"26","price_count":"40"}}],"can_execute":true})");
    // 20 is below 26, which turns the finding into an error and can_execute to false.
    EXPECT_EQ(answer(quiet(instrument_with(20))),
              R"({"findings":[{"severity":"Error","category":"data","message_key":"audit.insufficientData",)"
              R"("params":{"min_bars":"26","price_count":"20"}}],"can_execute":false})");
    // No prices at all is a finding, not a failure.
    EXPECT_EQ(answer(quiet(add_instrument("EMPTY"))),
              R"({"findings":[{"severity":"Error","category":"data","message_key":"audit.insufficientData",)"
              R"("params":{"min_bars":"26","price_count":"0"}}],"can_execute":false})");
    EXPECT_EQ(count("backtests"), 0);
}

TEST_F(AuditBacktest, TheLastCloseIsTheReferencePrice) {
    json req = quiet(instrument_with(60, "2500"));
    // 100 shares at the last close of 2500 cost 250000, more than this cash, so not even the fixed
    // order can be paid for.
    req["initial_cash"] = "200000";
    req["position_sizing"] = {{"sizing_type", "FixedShares"}, {"fixed_shares", 100}, {"fixed_amount", nullptr}};
    EXPECT_EQ(answer(req),
              R"({"findings":[{"severity":"Error","category":"sizing","message_key":"audit.cannotAfford",)"
              R"("params":{"fixed_shares":"100","lot_size":"1"}}],"can_execute":false})");

    // Without bars there is no reference price, so no sizing finding.
    req["instrument_id"] = add_instrument("EMPTY");
    // The unaffordable sizing is still in the request, so a sizing finding would make the count 2.
    EXPECT_EQ(json::parse(answer(req))["findings"].size(), 1u);
}

TEST_F(AuditBacktest, RunsWithoutTheStoredRunsValidation) {
    json req = quiet(instrument_with(60));
    req["name"] = "";
    req["initial_cash"] = "0";
    req["take_profit_pct"] = "0";
    req["position_sizing"] = {{"sizing_type", "FixedAmount"}, {"fixed_amount", "1000"}};
    req["commission"] = {{"rate", "0.01"}, {"minimum", "0"}};
    // All 60 bars stay stored, but the early end date leaves too few of them inside the period.
    // That gives both the data finding and the short period one.
    req["to_date"] = "2023-01-20";
    const json a = json::parse(answer(req));
    std::vector<std::string> keys;
    for (const json& f : a["findings"]) keys.push_back(f["message_key"]);
    // Comparing the whole list pins the order of the findings and shows that the empty name and
    // the zero take profit add none. The fixed amount of 1000 exceeds the cash of 0.
    EXPECT_EQ(keys, (std::vector<std::string>{"audit.insufficientData", "audit.highCommission",
                                              "audit.fixedAmountExceedsCash", "audit.shortPeriod"}));
    // Index 1 is audit.highCommission in the order checked above. Its params carry the rate alone,
    // without the minimum.
    EXPECT_EQ(a["findings"][1]["params"], json({{"rate", "0.01"}}));
    EXPECT_EQ(count("backtests"), 0);
}

TEST_F(AuditBacktest, PrechecksAnswerTheirTexts) {
    const int64_t instrument = instrument_with(60);
    json reversed = quiet(instrument);
    reversed["from_date"] = "2023-06-01";
    reversed["to_date"] = "2023-05-01";
    EXPECT_EQ(test::err_text(audit(reversed)), "from_date (2023-06-01) must be before to_date (2023-05-01)");
    json four = quiet(instrument);
    // Four strategies is one past the upper limit of 3 named in the expected text.
    four["strategy_composition"] = test::composition(
        {test::ma_cross(5, 25), test::rsi(14), test::macd(12, 26, 9), test::ma_cross(10, 50)});
    EXPECT_EQ(test::err_text(audit(four)), "Strategy composition requires 1-3 strategies, got 4");
    json bad = quiet(instrument);
    bad["from_date"] = "2023-1-x";
    EXPECT_EQ(test::err_text(audit(bad)), "Invalid date '2023-1-x': input contains invalid characters");
}

}  // namespace
}  // namespace kovalo::commands
