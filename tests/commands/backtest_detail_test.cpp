// get_backtest_detail through the dispatcher: the JSON form with its
// optional keys left out, the status and not-found answers, and how damaged
// stored series are treated.
#include "commands/backtest_detail.h"

#include <gtest/gtest.h>

#include "backtest_fixture_test.h"

namespace kovalo::commands {
namespace {

using test::json;

// Returns the top-level keys in the order they stand in the text. The default nlohmann::json sorts
// its keys, so a wrong order would go unnoticed there.
std::vector<std::string> keys_of(const std::string& object_text) {
    // The order of the keys is part of the form, so read it with an
    // order-keeping parser.
    const nlohmann::ordered_json object = nlohmann::ordered_json::parse(object_text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.items()) keys.push_back(k);
    return keys;
}

// Every test starts from one finished run of its own. Most then change the stored rows with SQL
// and ask for the detail again, so they check how stored data is read rather than how the run
// computes it.
class BacktestDetailCommand : public test::BacktestCommandsTest {
protected:
    void SetUp() override {
        instrument_ = add_instrument("7203");
        // The prices must be stored before the run below, which trades on them.
        add_prices(instrument_, test::swinging_closes(120));
        id_ = run_ok(test::backtest_request(instrument_));
    }

    std::string where() const { return " WHERE backtest_id = " + std::to_string(id_); }

    int64_t instrument_ = 0;
    int64_t id_ = 0;
};

TEST_F(BacktestDetailCommand, KeysInOrderWithAbsentOptionalsLeftOut) {
    const lib::Answer a = detail(id_);
    ASSERT_TRUE(a.ok) << a.text;
    // This run has no benchmark and no warm-up warning, so those top-level keys are missing
    // altogether rather than null.
    EXPECT_EQ(keys_of(a.text), (std::vector<std::string>{"backtest", "result", "trades", "equity_curve",
                                                         "equity_curve_dates", "market_code", "adjustment_method"}));
    const nlohmann::ordered_json d = nlohmann::ordered_json::parse(a.text);
    // The ordered object keeps its key order through dump(), so the nested text can go back
    // through keys_of.
    EXPECT_EQ(keys_of(d["result"].dump()),
              (std::vector<std::string>{"id", "backtest_id", "total_return", "cagr", "max_drawdown", "win_rate",
                                        "trade_count", "sharpe_ratio", "profit_factor", "avg_profit", "avg_loss",
                                        "benchmark_return", "excess_return", "equity_curve_json",
                                        "equity_curve_dates_json"}));
    // Inside the result these two keys stay and hold null, unlike the benchmark series keys, which
    // are left out.
    EXPECT_TRUE(d["result"]["benchmark_return"].is_null());
    EXPECT_TRUE(d["result"]["excess_return"].is_null());
    // Stops the test here if there are no trades, because the next check reads the first one.
    ASSERT_FALSE(d["trades"].empty());
    EXPECT_EQ(keys_of(d["trades"][0].dump()),
              (std::vector<std::string>{"id", "backtest_id", "instrument_id", "entry_date", "exit_date", "entry_price",
                                        "exit_price", "quantity", "net_profit", "direction", "legs_json"}));
    // Only the number of backtest keys is pinned here, so a renamed key would still pass while an
    // added or dropped one fails.
    EXPECT_EQ(keys_of(d["backtest"].dump()).size(), 25u);
    // Compact: no white space between tokens.
    EXPECT_EQ(a.text, d.dump());
}

TEST_F(BacktestDetailCommand, StoredNullsOfATradeAreNulls) {
    // No WHERE is needed, since the run made in SetUp is the only one with trades.
    exec("UPDATE backtest_trades SET exit_date = NULL, exit_price = NULL, net_profit = NULL, legs_json = NULL");
    const json t = json::parse(test::ok_text(detail(id_)))["trades"][0];
    for (const char* key : {"exit_date", "exit_price", "net_profit", "legs_json"}) EXPECT_TRUE(t[key].is_null()) << key;
    exec(R"(UPDATE backtest_trades SET legs_json = '[{"date":"2023-01-04","price":"1500","quantity":100}]')");
    // The legs come back as a string holding the stored text, not as a nested JSON array.
    EXPECT_EQ(json::parse(test::ok_text(detail(id_)))["trades"][0]["legs_json"],
              R"([{"date":"2023-01-04","price":"1500","quantity":100}])");
}

TEST_F(BacktestDetailCommand, RunsWithoutResultsAnswerWhy) {
    EXPECT_EQ(test::err_text(detail(987)), "Backtest with id 987 not found");
    for (const char* status : {"failed", "pending", "cancelled"}) {
        // Only the status changes and the results row stays in place, so the refusal comes from
        // the status alone.
        exec("UPDATE backtests SET status = '" + std::string(status) + "'");
        EXPECT_EQ(test::err_text(detail(id_)),
                  "Backtest 'MA 5/25' has status: " + std::string(status) + ". No results available.");
    }
    // A running run with a results row but no trades answers what is stored.
    exec("UPDATE backtests SET status = 'running'");
    exec("DELETE FROM backtest_trades");
    const lib::Answer running = detail(id_);
    ASSERT_TRUE(running.ok) << running.text;
    EXPECT_TRUE(json::parse(running.text)["trades"].empty());
    // Still running, no results yet.
    exec("DELETE FROM backtest_results");
    // The status is still running, which was answered a moment ago, so this error comes from the
    // missing results row.
    EXPECT_EQ(test::err_text(detail(id_)), "Result for backtest " + std::to_string(id_) + " not found");
}

TEST_F(BacktestDetailCommand, DamagedSeries) {
    // A benchmark series that does not parse is left out; the rest stays.
    exec(R"(UPDATE backtest_results SET benchmark_equity_curve_json = 'not json', benchmark_equity_dates_json = '["x"]')");
    // The curve and its dates are parsed separately, so the bad curve loses its key while the
    // dates are still answered.
    const json d = json::parse(test::ok_text(detail(id_)));
    EXPECT_FALSE(d.contains("benchmark_equity_curve"));
    EXPECT_EQ(d["benchmark_equity_dates"], json::array({"x"}));
    // The result part carries the stored text as it is, even when it cannot be parsed.
    EXPECT_EQ(d["result"]["benchmark_equity_curve_json"], "not json");

    // Dates are any strings, answered unchanged.
    exec(R"(UPDATE backtest_results SET equity_curve_dates_json = ' [ "someday" ] ')");
    EXPECT_EQ(json::parse(test::ok_text(detail(id_)))["equity_curve_dates"], json::array({"someday"}));

    // The run's own curve must parse.
    exec(R"(UPDATE backtest_results SET equity_curve_json = '["1000000", 5')");
    // The array is never closed, so parsing fails and the whole detail is refused with a general
    // text that does not name the series.
    EXPECT_EQ(test::err_text(detail(id_)), "Failed to load data");
    // The curve is made valid again so that the failure can only come from the dates, where 1 is a
    // number and not a string.
    exec(R"(UPDATE backtest_results SET equity_curve_json = '["1000000"]', equity_curve_dates_json = '[1]')");
    EXPECT_EQ(test::err_text(detail(id_)), "Failed to load data");
}

TEST_F(BacktestDetailCommand, AMissingInstrumentLeavesTheMarketCodeNull) {
    // No instrument has this id. The detail must still answer, because the run's results do not
    // depend on finding the market code.
    exec("UPDATE backtests SET instrument_id = 987654");
    const lib::Answer a = detail(id_);
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_TRUE(json::parse(a.text)["market_code"].is_null());
}

TEST(EquitySeriesParsing, ArraysOfDecimalsAndStrings) {
    // Covers white space around the array and a bare number among the strings.
    auto curve = parse_equity_curve_json(" [\"1000000.50\", 2, \"-0.001\"] \n");
    ASSERT_TRUE(curve.ok()) << curve.error();
    ASSERT_EQ(curve->size(), 3u);
    // The trailing zero survives, so the decimal keeps the scale it was written with.
    EXPECT_EQ((*curve)[0].to_string(), "1000000.50");
    EXPECT_EQ((*curve)[1].to_string(), "2");
    EXPECT_TRUE(parse_equity_curve_json("[]")->empty());
    // In turn: empty text, an object instead of an array, a string that is no decimal, a null
    // element, text after the array and a trailing comma.
    for (const char* bad : {"", "{}", "[\"abc\"]", "[null]", "[1] x", "[\"1\"],"})
        EXPECT_FALSE(parse_equity_curve_json(bad).ok()) << bad;
    // Gives an empty result on bad text, without the error that parse_equity_curve_json reports.
    EXPECT_FALSE(read_equity_curve("nope"));
    // One element of the wrong type fails the whole list; the valid date before it is not
    // returned.
    EXPECT_FALSE(parse_equity_dates_json("[\"2023-01-02\", 5]").ok());
    EXPECT_EQ(db::format_app_error(format_equity_curve_error("x")), "Data conversion error: Failed to deserialize equity curve: x");
    EXPECT_EQ(db::format_app_error(format_equity_dates_error("y")), "Data conversion error: Failed to deserialize equity dates: y");
}

}  // namespace
}  // namespace kovalo::commands
