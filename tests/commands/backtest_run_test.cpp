// run_backtest through the real dispatcher on a real database file: what a
// run stores, what it answers, its benchmark and warm-up warning, and how it
// ends when the prices or the engine refuse it.
#include "commands/backtest.h"

#include <gtest/gtest.h>

#include <string>

#include "backtest_fixture_test.h"
#include "commands/backtest_prices.h"

namespace kovalo::commands {
namespace {

using test::json;

// Start of every warm-up warning the cases expect. The part for each indicator follows it
// directly, with no separator, so the expected text is this header plus for example "RSI(14):
// ...".
constexpr const char* kWarmupHeader =
    "EMAベース指標のウォームアップが不足しています。シグナルの精度が低下する可能性があります。";

// Runs here go through the dispatcher and leave real rows, so the tests can compare the answer
// with what SQL finds in the tables.
class RunBacktest : public test::BacktestCommandsTest {
protected:
    // An instrument with `n` swinging bars from 2023-01-02 (all of 2023 holds
    // about 260 weekdays).
    int64_t instrument_with_bars(const std::string& code, int n) {
        // The bars start on Monday 2023-01-02, so n up to 260 stays inside the default request's
        // range: 260 weekdays are 52 full weeks and end on 2023-12-29.
        const int64_t id = add_instrument(code);
        add_prices(id, test::swinging_closes(n));
        return id;
    }

    // Reads one column of one run as text. NULL comes back as the marker "<NULL>", which keeps it
    // apart from a stored empty string. The column name is pasted into the SQL, so pass only a
    // literal column name.
    std::string row_text(int64_t id, const char* column) {
        return query_text("SELECT " + std::string(column) + " FROM backtests WHERE id = " + std::to_string(id))
            .value_or("<NULL>");
    }
};

// Checks the stored row rather than the answer. The instrument has no prices, so each run is
// refused, but only after its row was inserted, and that row shows how the settings were written.
TEST_F(RunBacktest, StoresEveryKindOfSettingInItsTextForm) {
    const int64_t instrument = add_instrument("7203");
    struct Case {
        const char* what;
        json patch;
        const char* commission;
        const char* slippage;
        const char* sizing;
        const char* order_type;  // null: the column is NULL
    };
    // Expected texts are compared character by character, so key order and decimal scale both
    // count: "0.0010" must not become "0.001", while the numeric minimum 0 is stored as the string
    // "0". A setting the patch leaves out must show its default.
    const Case cases[] = {
        {"defaults", json::object(), R"({"rate":"0.001","minimum":"0"})", R"({"rate":"0.001"})",
         R"({"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null})", nullptr},
        {"fixed shares, limit order, scales kept",
         {{"commission", {{"rate", "0.0010"}, {"minimum", 0}}},
          {"slippage", {{"rate", "0.00050"}}},
          {"position_sizing", {{"sizing_type", "FixedShares"}, {"fixed_shares", 100}, {"fixed_amount", nullptr}}},
          {"order_type", {{"type", "Limit"}, {"offset_pct", "0.01"}}}},
         R"({"rate":"0.0010","minimum":"0"})", R"({"rate":"0.00050"})",
         R"({"sizing_type":"FixedShares","fixed_shares":100,"fixed_amount":null})",
         R"({"type":"Limit","offset_pct":"0.01"})"},
        {"fixed amount, stop order",
         {{"commission", {{"rate", 0.002}, {"minimum", "100"}}},
          {"position_sizing", {{"sizing_type", "FixedAmount"}, {"fixed_amount", "500000.00"}}},
          {"order_type", {{"type", "Stop"}, {"offset_pct", "0.020"}}}},
         R"({"rate":"0.002","minimum":"100"})", R"({"rate":"0.001"})",
         R"({"sizing_type":"FixedAmount","fixed_shares":null,"fixed_amount":"500000.00"})",
         R"({"type":"Stop","offset_pct":"0.020"})"},
        {"explicit market order", {{"order_type", {{"type", "Market"}}}}, R"({"rate":"0.001","minimum":"0"})",
         R"({"rate":"0.001"})", R"({"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null})", nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh default request, and update() replaces whole top-level
        // values. A patched commission therefore has to give both rate and minimum, because
        // nothing is merged inside the object.
        json req = test::backtest_request(instrument);
        req.update(c.patch);
        // No prices: the run is refused after its row was stored.
        EXPECT_FALSE(run(req).ok) << c.what;
        // Rows of earlier cases stay in the table, so the highest id is the run just refused. On
        // an empty table MAX gives NULL, the id becomes 0, and the comparisons below fail instead
        // of reading another row.
        const int64_t id = query_int("SELECT MAX(id) FROM backtests").value_or(0);
        EXPECT_EQ(row_text(id, "commission_json"), c.commission) << c.what;
        EXPECT_EQ(row_text(id, "slippage_json"), c.slippage) << c.what;
        EXPECT_EQ(row_text(id, "position_sizing_json"), c.sizing) << c.what;
        // A market order is stored as NULL whether it was left out or asked for explicitly.
        EXPECT_EQ(row_text(id, "order_type_json"), c.order_type ? c.order_type : "<NULL>") << c.what;
    }

    // Covers the remaining fields in one request. Instrument 77 was not added, yet the row must be
    // stored with it as benchmark: had the insert been refused, MAX(id) would find the previous
    // case's row and the name check would fail.
    json req = test::backtest_request(instrument);
    req.update({{"name", "  全部  "},
                {"initial_cash", "1000000.50"},
                {"take_profit_pct", "0.10"},
                {"stop_loss_pct", 0.05},
                {"lot_size", 100},
                {"order_validity_days", 3},
                {"allow_short", true},
                {"benchmark_instrument_id", 77},
                {"strategy_composition", test::composition({test::rsi(14), test::macd(12, 26, 9)}, "Majority")}});
    EXPECT_FALSE(run(req).ok);
    const int64_t id = query_int("SELECT MAX(id) FROM backtests").value_or(0);
    // The spaces around the name are trimmed before it is stored.
    EXPECT_EQ(row_text(id, "name"), "全部");
    // Two strategies in the composition are stored under the type "combined".
    EXPECT_EQ(row_text(id, "strategy_type"), "combined");
    // Periods are written as JSON numbers, but the oversold and overbought levels as strings,
    // which keeps their decimal text exact.
    EXPECT_EQ(row_text(id, "params_json"),
              R"({"strategies":[{"type":"RsiReversal","period":14,"oversold":"30","overbought":"70"},)"
              R"({"type":"Macd","fast_period":12,"slow_period":26,"signal_period":9}],"combining_mode":"Majority"})");
    // Decimals given as strings keep their trailing zeros ("1000000.50", "0.10"), and the JSON
    // number 0.05 arrives as "0.05".
    EXPECT_EQ(row_text(id, "initial_cash"), "1000000.50");
    EXPECT_EQ(row_text(id, "take_profit_pct"), "0.10");
    EXPECT_EQ(row_text(id, "stop_loss_pct"), "0.05");
    EXPECT_EQ(row_text(id, "from_date") + " " + row_text(id, "to_date"), "2023-01-01 2023-12-31");
    EXPECT_EQ(row_text(id, "engine_version"), "1.0.0");
    // Tags and memo were not set and must be empty text, not NULL: a NULL would show up as
    // "<NULL>" beside the bar.
    EXPECT_EQ(row_text(id, "tags") + "|" + row_text(id, "memo"), "|");
    // Packs three integer columns into one number: 100 * 1000 + 3 * 10 + 1 = 100031. A NULL in one
    // of them would make the whole sum NULL and fail the check.
    EXPECT_EQ(query_int("SELECT lot_size * 1000 + order_validity_days * 10 + allow_short FROM backtests WHERE id = " +
                        std::to_string(id)),
              100031);
}

// The run's answer and a later read of the stored run must be the same text, so a client can treat
// both alike.
TEST_F(RunBacktest, AnswersTheSameDetailThatIsReadLater) {
    const int64_t instrument = instrument_with_bars("7203", 260);
    const int64_t benchmark = add_instrument("1306");
    // Five bars fewer than the instrument has, so the two series differ in length and mixing them
    // up would show.
    add_prices(benchmark, test::swinging_closes(255));
    json req = test::backtest_request(instrument);
    req["benchmark_instrument_id"] = benchmark;
    req["strategy_composition"] = test::composition({test::ma_cross(5, 25), test::rsi(14)}, "Any");
    req["initial_cash"] = "1000000.00";

    const lib::Answer answered = run(req);
    ASSERT_TRUE(answered.ok) << answered.text;
    const json d = json::parse(answered.text);
    const int64_t id = d["backtest"]["id"].get<int64_t>();
    // Compares the raw text, so a difference in key order or decimal scale between the two paths
    // also fails.
    EXPECT_EQ(detail(id).text, answered.text);

    EXPECT_EQ(d["backtest"]["status"], "Completed");
    EXPECT_FALSE(d["backtest"]["completed_at"].is_null());
    EXPECT_EQ(d["market_code"], "JP");
    EXPECT_EQ(d["adjustment_method"], "none");
    // One equity value for each of the 260 bars, with the first date being the first bar's.
    EXPECT_EQ(d["equity_curve"].size(), 260u);
    EXPECT_EQ(d["equity_curve_dates"].front(), "2023-01-02");
    EXPECT_GT(d["trades"].size(), 1u);
    EXPECT_EQ(d["result"]["trade_count"], d["trades"].size());
    // The result carries the series as JSON text and the detail carries it as an array. Dumping
    // the array must give exactly the stored text.
    EXPECT_EQ(d["result"]["equity_curve_json"].get<std::string>(), d["equity_curve"].dump());
    EXPECT_EQ(d["result"]["equity_curve_dates_json"].get<std::string>(), d["equity_curve_dates"].dump());
    // This test makes only one run, so the count over the whole table is that run's trades.
    EXPECT_EQ(count("backtest_trades"), static_cast<int64_t>(d["trades"].size()));
}

// The benchmark is measured on its own bars. It starts a week after the instrument and has 240
// bars against 250, so aligning it with the instrument's days would change its length or dates.
TEST_F(RunBacktest, BenchmarkFollowsItsOwnBarsAndGivesTheExcessReturn) {
    const int64_t instrument = instrument_with_bars("7203", 250);
    const int64_t benchmark = add_instrument("1306", std::nullopt);
    // 240 bars from 100 to 110, on days of its own.
    add_prices(benchmark, test::weekday_closes(
                              240, [](int i) { return i == 239 ? test::dec("110") : Decimal::from_i64(100 + i % 7); },
                              test::ymd(2023, 1, 9)));
    json req = test::backtest_request(instrument);
    req["benchmark_instrument_id"] = benchmark;

    const lib::Answer a = run(req);
    ASSERT_TRUE(a.ok) << a.text;
    const json d = json::parse(a.text);
    const json& r = d["result"];
    EXPECT_EQ(r["benchmark_return"], "0.1");
    // Computes total return minus benchmark return with the same decimal type and compares the
    // text, so no binary rounding enters the expectation.
    const Decimal excess = *test::dec(r["total_return"].get<std::string>()).sub(test::dec("0.1"));
    EXPECT_EQ(r["excess_return"], excess.to_string());

    // The sizes are asserted, not merely expected, because the checks below read front(), [1] and
    // back().
    ASSERT_EQ(d["benchmark_equity_curve"].size(), 240u);
    ASSERT_EQ(d["benchmark_equity_dates"].size(), 240u);
    EXPECT_EQ(d["benchmark_equity_curve"].front(), "1000000");
    EXPECT_EQ(d["benchmark_equity_curve"][1], "1010000");
    EXPECT_EQ(d["benchmark_equity_curve"].back(), "1100000");
    EXPECT_EQ(d["benchmark_equity_dates"].front(), "2023-01-09");
    EXPECT_EQ(r["benchmark_equity_curve_json"].get<std::string>(), d["benchmark_equity_curve"].dump());
    EXPECT_EQ(r["benchmark_equity_dates_json"].get<std::string>(), d["benchmark_equity_dates"].dump());
    EXPECT_EQ(detail(d["backtest"]["id"].get<int64_t>()).text, a.text);
}

// An unusable benchmark does not fail the run. The four cases are a single bar, a first close of
// zero that cannot be divided by, an instrument without prices, and an id with no instrument.
TEST_F(RunBacktest, WithoutAUsableBenchmarkTheRunIsStoredWithoutOne) {
    const int64_t instrument = instrument_with_bars("7203", 120);
    const int64_t one_bar = add_instrument("1306");
    add_prices(one_bar, test::weekday_closes(1, [](int) { return test::dec("100"); }));
    const int64_t zero_first = add_instrument("1321");
    // The lambda returns its index, so the closes are 0, 1, 2, 3, 4 and the first one is zero.
    add_prices(zero_first, test::weekday_closes(5, [](int i) { return Decimal::from_i64(i); }));
    const int64_t no_prices = add_instrument("1570");
    for (const int64_t benchmark : {one_bar, zero_first, no_prices, int64_t{987654}}) {
        json req = test::backtest_request(instrument);
        req["benchmark_instrument_id"] = benchmark;
        const lib::Answer a = run(req);
        ASSERT_TRUE(a.ok) << a.text;
        const json d = json::parse(a.text);
        // The two return figures are null, while the curve and date keys are left out altogether,
        // both in the result and in the detail.
        EXPECT_TRUE(d["result"]["benchmark_return"].is_null()) << benchmark;
        EXPECT_TRUE(d["result"]["excess_return"].is_null()) << benchmark;
        EXPECT_FALSE(d["result"].contains("benchmark_equity_curve_json")) << benchmark;
        EXPECT_FALSE(d["result"].contains("benchmark_equity_dates_json")) << benchmark;
        EXPECT_FALSE(d.contains("benchmark_equity_curve")) << benchmark;
        EXPECT_FALSE(d.contains("benchmark_equity_dates")) << benchmark;
    }
}

// A short warm-up only adds a warning, and the run still completes. The warning is decided per
// indicator, from the bars it recommends against the bars present.
TEST_F(RunBacktest, StoresTheWarmupWarningWhenRsiOrMacdLackBars) {
    struct Case {
        int bars;
        json strategies;
        std::optional<std::string> warning;
    };
    // RSI(14) recommends 42 bars, so 30 warns and 50 does not. MACD with a slow period of 26
    // recommends 87, so the same 50 bars warn. In the last case both are short at 40 bars and are
    // listed in strategy order, joined by a comma, while the moving average cross between them
    // adds nothing.
    const Case cases[] = {
        {30, test::composition({test::rsi(14)}), std::string(kWarmupHeader) + "RSI(14): 42本推奨（現在30本）"},
        {50, test::composition({test::rsi(14)}), std::nullopt},
        {50, test::composition({test::macd(12, 26, 9)}),
         std::string(kWarmupHeader) + "MACD(slow=26): 87本推奨（現在50本）"},
        {40, test::composition({test::rsi(14), test::ma_cross(5, 25), test::macd(12, 26, 9)}),
         std::string(kWarmupHeader) + "RSI(14): 42本推奨（現在40本）, MACD(slow=26): 87本推奨（現在40本）"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new instrument for each case keeps its bar count separate from the earlier ones.
        const int64_t instrument = instrument_with_bars("W" + std::to_string(++n), c.bars);
        json req = test::backtest_request(instrument);
        req["strategy_composition"] = c.strategies;
        const lib::Answer a = run(req);
        ASSERT_TRUE(a.ok) << a.text;
        const json d = json::parse(a.text);
        const int64_t id = d["backtest"]["id"].get<int64_t>();
        // Compares optionals, so a case without a warning requires a NULL column, not an empty
        // string.
        EXPECT_EQ(query_text("SELECT warmup_warning FROM backtest_results WHERE backtest_id = " + std::to_string(id)),
                  c.warning);
        // A warning appears at the top level and inside the result. Without one, both keys are
        // missing rather than null.
        if (c.warning) {
            EXPECT_EQ(d["warmup_warning"], *c.warning);
            EXPECT_EQ(d["result"]["warmup_warning"], *c.warning);
        } else {
            EXPECT_FALSE(d.contains("warmup_warning"));
            EXPECT_FALSE(d["result"].contains("warmup_warning"));
        }
    }
}

// Walks the limit of the default strategy, which needs 26 bars: 0 and 25 are refused, 26 runs. A
// refused run keeps its row, marked failed.
TEST_F(RunBacktest, TooFewBarsMarkTheRunFailed) {
    const int64_t empty = add_instrument("7203");
    const lib::Answer none = run(test::backtest_request(empty));
    // The synchronous run's own text: the background start's adds "in the date range".
    EXPECT_EQ(test::err_text(none), "Insufficient price data: strategy requires at least 26 bars, but only 0 available");
    // These queries have no WHERE clause and rely on this being the only run so far, so they must
    // stay ahead of the runs below.
    EXPECT_EQ(query_text("SELECT status FROM backtests"), "failed");
    EXPECT_EQ(query_int("SELECT completed_at IS NOT NULL FROM backtests"), 1);
    EXPECT_EQ(count("backtest_results"), 0);

    const int64_t short_range = instrument_with_bars("6758", 25);
    EXPECT_EQ(test::err_text(run(test::backtest_request(short_range))),
              "Insufficient price data: strategy requires at least 26 bars, but only 25 available");

    // Exactly the required number is enough, and the curve then has one value for each of the 26
    // bars.
    const int64_t exact = instrument_with_bars("9984", 26);
    const lib::Answer enough = run(test::backtest_request(exact));
    ASSERT_TRUE(enough.ok) << enough.text;
    EXPECT_EQ(json::parse(enough.text)["equity_curve"].size(), 26u);
}

// Sixty bars are enough to get past the bar count check, so the refusal comes from the engine,
// over the period of 0. The run ends as failed with a completion time and no results row.
TEST_F(RunBacktest, AnEngineErrorIsAnsweredAsItsOwnText) {
    const int64_t instrument = instrument_with_bars("7203", 60);
    json req = test::backtest_request(instrument);
    req["strategy_composition"] = test::composition({test::ma_cross(0, 25)});
    // Unwrapped: no "Data conversion error: " in front, unlike the background event.
    EXPECT_EQ(test::err_text(run(req)), "Invalid parameter: MA periods must be > 0");
    EXPECT_EQ(query_text("SELECT status FROM backtests"), "failed");
    EXPECT_EQ(query_int("SELECT completed_at IS NOT NULL FROM backtests"), 1);
    EXPECT_EQ(count("backtest_results"), 0);
}

// These requests are refused before the insert, unlike runs lacking prices, which leave a failed
// row. The single count at the end covers all three.
TEST_F(RunBacktest, RefusedRequestsStoreNothing) {
    const int64_t instrument = instrument_with_bars("7203", 60);
    json bad_date = test::backtest_request(instrument);
    bad_date["to_date"] = "2023-02-30";
    // rfind with position 0 tests for a prefix, so the parser's own wording after the colon is
    // left open.
    EXPECT_EQ(test::err_text(run(bad_date)).rfind("Invalid date '2023-02-30': ", 0), 0u);
    json blank = test::backtest_request(instrument);
    blank["name"] = "   ";
    EXPECT_EQ(test::err_text(run(blank)), "Name must not be empty");
    json no_cash = test::backtest_request(instrument);
    no_cash["initial_cash"] = "0";
    EXPECT_EQ(test::err_text(run(no_cash)), "initial_cash must be positive");
    EXPECT_EQ(count("backtests"), 0);
}

// The trigger fires only on updates of the status column, so the insert succeeds and the first
// change to running is aborted. The row keeps its initial status, and the caller sees only the
// general database message.
TEST_F(RunBacktest, AFailedRunningUpdateLeavesTheRunPending) {
    const int64_t instrument = instrument_with_bars("7203", 60);
    exec("CREATE TRIGGER no_status BEFORE UPDATE OF status ON backtests BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(test::err_text(run(test::backtest_request(instrument))), "A database error occurred");
    EXPECT_EQ(query_text("SELECT status FROM backtests"), "pending");
    EXPECT_EQ(count("backtest_results"), 0);
}

// Two identical requests are not merged: each gets its own id and its own results row.
TEST_F(RunBacktest, EachCallIsANewRun) {
    const int64_t instrument = instrument_with_bars("7203", 60);
    const int64_t first = run_ok(test::backtest_request(instrument));
    const int64_t second = run_ok(test::backtest_request(instrument));
    EXPECT_NE(first, second);
    EXPECT_EQ(count("backtest_results"), 2);
}

// The market code is looked up from the instrument row, and failing to read that row must not fail
// a run whose prices are fine.
TEST_F(RunBacktest, AnInstrumentThatCannotBeReadLeavesTheMarketCodeOut) {
    const int64_t instrument = instrument_with_bars("7203", 60);
    exec("UPDATE instruments SET instrument_type = 'Stock'");  // unreadable row
    const lib::Answer a = run(test::backtest_request(instrument));
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_TRUE(json::parse(a.text)["market_code"].is_null());
}

// --- price loading -------------------------------------------------------------------

class LoadBacktestPrices : public test::BacktestCommandsTest {
protected:
    // Calls the loader directly, without a run around it, so a test can see the bars, the method
    // and a failed load for itself.
    Result<BacktestPrices, db::AppError> load(int64_t instrument, Date from, Date to) {
        return with_conn([&](db::Connection& c) { return load_backtest_prices(c, instrument, from, to); });
    }
};

// Adjusted rows are used only if the range holds some; otherwise the raw ones are. The method
// looks at the instrument's actions whatever their date, but stays "none" when raw bars were used.
TEST_F(LoadBacktestPrices, AdjustedRowsWhenTheRangeHasAnyAndTheMethodFromEveryAction) {
    using db::ActionType;
    struct Case {
        const char* what;
        bool adjusted_in_range;
        std::vector<std::pair<ActionType, Date>> actions;
        const char* method;
        const char* first_close;  // which table the bars came from
    };
    // Raw closes start at 100 and adjusted ones at 50, so the first close tells which table was
    // read. The actions of 2015 and 2030 lie far outside the requested year and still decide the
    // method.
    const Case cases[] = {
        {"adjusted, no action", true, {}, "none", "50"},
        {"adjusted, a reverse split years before", true, {{ActionType::ReverseSplit, test::ymd(2015, 6, 1)}},
         "split_only", "50"},
        {"adjusted, a dividend after the range", true, {{ActionType::Dividend, test::ymd(2030, 1, 1)}},
         "dividend_only", "50"},
        {"adjusted, split and dividend", true,
         {{ActionType::Split, test::ymd(2023, 3, 1)}, {ActionType::Dividend, test::ymd(2023, 4, 1)}},
         "split_and_dividend", "50"},
        {"raw only, split and dividend", false,
         {{ActionType::Split, test::ymd(2023, 3, 1)}, {ActionType::Dividend, test::ymd(2023, 4, 1)}}, "none",
         "100"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const int64_t id = add_instrument("L" + std::to_string(++n));
        add_raw_prices(id, test::weekday_closes(10, [](int i) { return Decimal::from_i64(100 + i); }, test::ymd(2023, 1, 2)));
        // Adjusted rows either inside the range or only before it.
        add_adjusted_prices(id, test::weekday_closes(10, [](int i) { return Decimal::from_i64(50 + i); },
                                                     c.adjusted_in_range ? test::ymd(2023, 1, 2) : test::ymd(2022, 1, 3)));
        for (const auto& [type, date] : c.actions) add_action(id, type, date);
        auto r = load(id, test::ymd(2023, 1, 1), test::ymd(2023, 12, 31));
        ASSERT_TRUE(r.ok()) << c.what;
        EXPECT_EQ(r->adjustment_method, c.method) << c.what;
        // In the adjusted cases both tables hold the same ten days, so a count of 10 also shows
        // that their rows are not mixed.
        ASSERT_EQ(r->bars.size(), 10u) << c.what;
        EXPECT_EQ(r->bars.front().close.to_string(), c.first_close) << c.what;
    }
}

// The range drops one weekday at each end: of ten bars, eight remain, and those on both bounds,
// the 3rd and the 12th, must be among them.
TEST_F(LoadBacktestPrices, BoundsAreInclusiveAndBarsAscending) {
    const int64_t id = add_instrument("7203");
    const auto days = test::weekday_closes(10, [](int i) { return Decimal::from_i64(100 + i); });
    add_raw_prices(id, days);
    add_adjusted_prices(id, days);
    // 2023-01-02 .. 2023-01-13 are the ten weekdays.
    auto r = load(id, test::ymd(2023, 1, 3), test::ymd(2023, 1, 12));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->bars.size(), 8u);
    EXPECT_EQ(r->bars.front().date, test::ymd(2023, 1, 3));
    EXPECT_EQ(r->bars.back().date, test::ymd(2023, 1, 12));
    for (size_t i = 1; i < r->bars.size(); ++i) EXPECT_LT(r->bars[i - 1].date, r->bars[i].date);
    EXPECT_EQ(r->bars.front().volume, 20000);  // the adjusted volume

    // An id without an instrument is not an error to the loader. It gives no bars and the method
    // "none", and refusing the run is left to the caller.
    auto none = load(987, test::ymd(2023, 1, 1), test::ymd(2023, 12, 31));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->bars.empty());
    EXPECT_EQ(none->adjustment_method, "none");
}

// One bad close inside the range fails the whole load instead of being skipped. With 40 bars the
// run would otherwise have enough, so the error can only come from that row.
TEST_F(LoadBacktestPrices, AnUnreadableRowFailsTheLoadAndTheRunAnswersTheStoreMessage) {
    const int64_t id = add_instrument("7203");
    add_prices(id, test::weekday_closes(40, [](int i) { return Decimal::from_i64(100 + i); }));
    exec("UPDATE daily_prices_adjusted SET adj_close = 'abc' WHERE date = '2023-01-05'");
    EXPECT_FALSE(load(id, test::ymd(2023, 1, 1), test::ymd(2023, 12, 31)).ok());
    EXPECT_EQ(test::err_text(run(test::backtest_request(id))), "A database error occurred");
    // Stored and set running before the load failed; nothing cleans it up.
    EXPECT_EQ(query_text("SELECT status FROM backtests"), "running");
    EXPECT_EQ(test::err_text(audit(test::backtest_request(id))), "A database error occurred");
}

// Prices stored with a plus sign, without a leading digit or with a leading zero must load exactly
// as select_adjusted_prices_between reads them, since both read the same table.
TEST_F(LoadBacktestPrices, RowsInAnotherFormReadAsTheGeneralReaderReadsThem) {
    const int64_t id = add_instrument("7203");
    add_prices(id, test::weekday_closes(40, [](int i) { return Decimal::from_i64(100 + i); }));
    exec("UPDATE daily_prices_adjusted SET adj_close = '+101.50', adj_open = '.5' WHERE date = '2023-01-05'");
    exec("UPDATE daily_prices_adjusted SET adj_high = '0120' WHERE date = '2023-01-06'");
    const auto loaded = load(id, test::ymd(2023, 1, 1), test::ymd(2023, 12, 31));
    ASSERT_TRUE(loaded.ok());
    const auto rows = with_conn([&](db::Connection& c) {
        return db::select_adjusted_prices_between(c, id, test::ymd(2023, 1, 1), test::ymd(2023, 12, 31));
    });
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(loaded->bars.size(), rows->size());
    for (size_t i = 0; i < rows->size(); ++i) {
        const db::DailyPriceAdjusted& r = (*rows)[i];
        const engine::PriceBar& b = loaded->bars[i];
        EXPECT_EQ(b.date, r.date);
        // same_representation compares the scale as well as the value, so 101.5 in place of 101.50
        // would fail here though the two are equal.
        EXPECT_TRUE(b.open.same_representation(r.adj_open) && b.high.same_representation(r.adj_high) &&
                    b.low.same_representation(r.adj_low) && b.close.same_representation(r.adj_close))
            << format_date(r.date);
        EXPECT_EQ(b.volume, r.adj_volume);
    }
    // Index 3 is Thursday the 5th and index 4 Friday the 6th. The plus sign and the leading zero
    // are gone, but the trailing zero of 101.50 stays.
    EXPECT_EQ(loaded->bars[3].close.to_string(), "101.50");
    EXPECT_EQ(loaded->bars[4].high.to_string(), "120");
}

}  // namespace
}  // namespace kovalo::commands
