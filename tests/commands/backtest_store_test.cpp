// Storing a finished run on a real database file: the benchmark arithmetic,
// the length check, and that the results row never stands without its trades.
#include "commands/backtest_store.h"

#include <gtest/gtest.h>

#include <array>

#include "backtest_fixture_test.h"
#include "db/backtests.h"
#include "support/db_fixture.h"

namespace kovalo::commands {
namespace {

using test::dec;
using test::json;

// Builds flat bars: open, high, low and close are all the day's close, and the volume is a fixed
// 100. The benchmark tests below vary only closes and dates.
std::vector<engine::PriceBar> bars_of(const std::vector<test::DayClose>& days) {
    std::vector<engine::PriceBar> bars;
    for (const auto& d : days) bars.push_back({d.date, d.close, d.close, d.close, d.close, 100});
    return bars;
}

// Each curve value is initial cash * close / first close: 1000000 * 105.5 / 100 = 1055000.0. The
// return is (110 - 100) / 100 = 0.1.
TEST(ComputeBenchmark, ReturnAndCurveFromTheFirstClose) {
    const auto bars = bars_of(test::weekday_closes(3, [](int i) { return std::array{dec("100"), dec("105.5"), dec("110")}[i]; }));
    auto b = compute_benchmark(bars, dec("1000000"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->benchmark_return.to_string(), "0.1");
    ASSERT_EQ(b->curve.size(), 3u);
    EXPECT_EQ(b->curve[0].to_string(), "1000000");
    EXPECT_EQ(b->curve[1].to_string(), "1055000.0");  // the close's scale carries through
    EXPECT_EQ(b->curve[2].to_string(), "1100000");
    EXPECT_EQ(b->dates, (std::vector<std::string>{"2023-01-02", "2023-01-03", "2023-01-04"}));

    // Quotients keep the digits the division gives.
    const auto thirds = bars_of(test::weekday_closes(2, [](int i) { return i == 0 ? dec("3") : dec("4"); }));
    EXPECT_EQ(compute_benchmark(thirds, dec("1000"))->benchmark_return.to_string(), "0.3333333333333333333333333333");
}

// Each of these inputs gives no benchmark at all, neither a partial curve nor an error.
TEST(ComputeBenchmark, NoneWithoutTwoBarsAZeroFirstCloseOrAnOverflow) {
    EXPECT_FALSE(compute_benchmark({}, dec("1000")));
    EXPECT_FALSE(compute_benchmark(bars_of(test::weekday_closes(1, [](int) { return dec("100"); })), dec("1000")));
    // A zero of any scale.
    EXPECT_FALSE(compute_benchmark(bars_of(test::weekday_closes(2, [](int i) { return i ? dec("5") : dec("0.00"); })),
                                   dec("1000")));
    // The closes themselves can be represented. It is the curve value that overflows, at about 7 *
    // 10^19 times 10^10 over a first close of 1.
    const auto huge = bars_of(test::weekday_closes(2, [](int i) { return i ? dec("70000000000000000000") : dec("1"); }));
    EXPECT_FALSE(compute_benchmark(huge, dec("10000000000")));
}

// Values are written as strings, so scale and sign survive, and an empty series is "[]" rather
// than empty text.
TEST(SeriesTexts, CompactArraysOfStrings) {
    EXPECT_EQ(equity_curve_text({dec("1000000"), dec("999.50"), dec("-0.001")}), R"(["1000000","999.50","-0.001"])");
    EXPECT_EQ(equity_curve_text({}), "[]");
    EXPECT_EQ(equity_dates_text({"2023-01-02", "2023-01-03"}), R"(["2023-01-02","2023-01-03"])");
}

// Legs are written in the order given, with the price as a string and the quantity as a number.
// Only two or more fills give a text; one or none gives no value.
TEST(SeriesTexts, LegsOfAPositionBuiltInSeveralFills) {
    const engine::TradeLeg first{dec("1500"), 100, test::ymd(2024, 1, 4)};
    const engine::TradeLeg second{dec("1480.5"), 100, test::ymd(2024, 1, 6)};
    EXPECT_EQ(legs_json_text({first, second}), R"([{"date":"2024-01-04","price":"1500","quantity":100},)"
                                               R"({"date":"2024-01-06","price":"1480.5","quantity":100}])");
    EXPECT_EQ(legs_json_text({engine::TradeLeg{dec("300"), 3, test::ymd(2024, 1, 2)},
                              engine::TradeLeg{dec("90"), 1, test::ymd(2024, 1, 4)}}),
              R"([{"date":"2024-01-02","price":"300","quantity":3},{"date":"2024-01-04","price":"90","quantity":1}])");
    EXPECT_EQ(legs_json_text({first}), std::nullopt) << "a single fill stores no legs";
    EXPECT_EQ(legs_json_text({}), std::nullopt);
}

// Calls store_backtest_run directly with hand-made engine output, so each test can pick a trade
// list or curve length that a real run would not easily give.
class StoreBacktestRun : public test::BacktestCommandsTest {
protected:
    // Leaves one run in the state in which its results get stored: inserted and set to running.
    // The five bars fix the length the equity curve must have.
    void SetUp() override {
        instrument_ = add_instrument("7203");
        auto stored = with_conn([&](db::Connection& c) -> Result<db::Backtest, db::AppError> {
            KV_TRY(db::Backtest b, db::insert_backtest(c, test::sample_new_backtest(instrument_)));
            KV_TRY_VOID(db::update_backtest_status(c, b.id, db::BacktestStatus::Running));
            return b;
        });
        ASSERT_TRUE(stored.ok());
        id_ = stored->id;
        bars_ = bars_of(test::swinging_closes(5));
    }

    // Trade i opens on bar i and closes on bar i + 1, so with five bars i may be 0 to 3. Even
    // numbers are long, odd ones short. The profit fits the prices: (1010.5 - 1000) * 100 = 1050.
    engine::Trade trade(int i, int64_t instrument_id) const {
        engine::Trade t;
        t.backtest_id = id_;
        t.instrument_id = instrument_id;
        t.entry_date = bars_[static_cast<size_t>(i)].date;
        t.exit_date = bars_[static_cast<size_t>(i) + 1].date;
        t.entry_price = dec("1000");
        t.exit_price = dec("1010.5");
        t.quantity = 100;
        t.net_profit = dec("1050");
        t.direction = i % 2 ? "short" : "long";
        return t;
    }

    // The curve length is the caller's choice, so it can be made to disagree with the bars. The
    // values rise by 10 from 1000000, and the total return of 0.25 is fixed, not derived from
    // them.
    engine::BacktestOutput output(std::vector<engine::Trade> trades, size_t equity_values) const {
        engine::BacktestOutput o;
        o.backtest_id = id_;
        o.trades = std::move(trades);
        // Counted from o.trades, because the parameter has already been moved from.
        o.trade_count = static_cast<uint32_t>(o.trades.size());
        for (size_t i = 0; i < equity_values; ++i) o.equity_curve.push_back(Decimal::from_i64(1000000 + 10 * static_cast<int64_t>(i)));
        o.total_return = dec("0.25");
        return o;
    }

    // Leaves the benchmark and the warm-up warning unset. The method "split_only" differs from the
    // "none" the row starts with, so a test can see whether it was written.
    FinishedRun finished() const {
        FinishedRun r;
        r.backtest_id = id_;
        r.bars = bars_;
        r.initial_cash = dec("1000000");
        r.from_date = test::ymd(2023, 1, 1);
        r.to_date = test::ymd(2023, 12, 31);
        r.market_code = "JP";
        r.adjustment_method = "split_only";
        return r;
    }

    Result<BacktestDetail, db::AppError> store(engine::BacktestOutput o, FinishedRun r) {
        return with_conn([&](db::Connection& c) { return store_backtest_run(c, std::move(o), std::move(r)); });
    }

    std::string status() {
        return query_text("SELECT status FROM backtests WHERE id = " + std::to_string(id_)).value_or("<none>");
    }

    int64_t instrument_ = 0;
    int64_t id_ = 0;
    std::vector<engine::PriceBar> bars_;
};

// Storing writes the results, the trades, the completed status and the adjustment method together,
// and answers the detail it has just stored.
TEST_F(StoreBacktestRun, WritesResultsTradesStatusAndMethodAndAnswersTheDetail) {
    auto d = store(output({trade(0, instrument_), trade(2, instrument_)}, 5), finished());
    ASSERT_TRUE(d.ok()) << db::format_app_error(d.error());
    EXPECT_EQ(d->backtest.status, db::BacktestStatus::Completed);
    EXPECT_TRUE(d->backtest.completed_at);
    EXPECT_EQ(d->backtest.adjustment_method, "split_only");
    EXPECT_EQ(d->result.total_return.to_string(), "0.25");
    EXPECT_EQ(d->result.equity_curve_json, R"(["1000000","1000010","1000020","1000030","1000040"])");
    EXPECT_EQ(d->result.equity_curve_dates_json,
              R"(["2023-01-02","2023-01-03","2023-01-04","2023-01-05","2023-01-06"])");
    ASSERT_EQ(d->trades.size(), 2u);
    EXPECT_EQ(d->trades[1].direction, "long");
    EXPECT_EQ(d->trades[0].exit_price->to_string(), "1010.5");
    EXPECT_FALSE(d->result.warmup_warning);
    EXPECT_FALSE(d->result.benchmark_return);

    // The stored run reads back as the same detail.
    EXPECT_EQ(test::ok_text(detail(id_)), compact_json_text(backtest_detail_json(*d)));
}

TEST_F(StoreBacktestRun, ARunWithoutTradesStoresItsResultsAlone) {
    auto d = store(output({}, 5), finished());
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(query_int("SELECT trade_count FROM backtest_results"), 0);
    EXPECT_EQ(count("backtest_trades"), 0);
    EXPECT_EQ(status(), "completed");
}

// Results, trades, status and method are written as one unit: a failure at the third of four
// trades takes back everything before it. The run stays running rather than failed, with its old
// method.
TEST_F(StoreBacktestRun, ATradeThatCannotBeStoredLeavesNoResultBehind) {
    // The third trade names an instrument that does not exist: its insert
    // fails on the foreign key, after the results row and two trades.
    std::vector<engine::Trade> trades;
    for (int i = 0; i < 4; ++i) trades.push_back(trade(i, i == 2 ? 987654 : instrument_));
    auto d = store(output(std::move(trades), 5), finished());
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().kind, db::AppError::Kind::Database);
    EXPECT_EQ(count("backtest_results"), 0);
    EXPECT_EQ(count("backtest_trades"), 0);
    EXPECT_EQ(status(), "running");
    EXPECT_EQ(query_text("SELECT adjustment_method FROM backtests"), "none");
    // So the detail does not pass a half-stored run for its result.
    EXPECT_EQ(test::err_text(detail(id_)), "Result for backtest " + std::to_string(id_) + " not found");

    // The connection is usable and the run can still be stored.
    ASSERT_TRUE(store(output({trade(0, instrument_)}, 5), finished()).ok());
    EXPECT_EQ(count("backtest_trades"), 1);
}

// A run can have only one set of results. The second attempt brings two trades, so a count of one
// shows that none of them was added to the first set.
TEST_F(StoreBacktestRun, ASecondStoreOfTheSameRunFailsAndKeepsTheFirst) {
    ASSERT_TRUE(store(output({trade(0, instrument_)}, 5), finished()).ok());
    auto again = store(output({trade(0, instrument_), trade(1, instrument_)}, 5), finished());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(count("backtest_results"), 1);
    EXPECT_EQ(count("backtest_trades"), 1);
}

// The curve and the bar dates are matched by position, so 4 values against 5 bars cannot be
// stored. Unlike a failed insert, this marks the run as failed and sets its completion time.
TEST_F(StoreBacktestRun, AnEquityCurveOfTheWrongLengthFailsTheRun) {
    auto d = store(output({trade(0, instrument_)}, 4), finished());
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(db::format_app_error(d.error()), "Data conversion error: Equity curve length (4) does not match dates length (5)");
    EXPECT_EQ(status(), "failed");
    EXPECT_EQ(query_int("SELECT completed_at IS NOT NULL FROM backtests"), 1);
    EXPECT_EQ(count("backtest_results"), 0);
    EXPECT_EQ(count("backtest_trades"), 0);

    // A run that is gone answers its not-found error instead.
    exec("DELETE FROM backtests");
    // The lengths still disagree, but marking the run as failed now finds no row, and that error
    // replaces the length message.
    auto gone = store(output({}, 4), finished());
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(db::format_app_error(gone.error()), "Not found: Backtest with id " + std::to_string(id_) + " not found");
}

// Here the lengths match, so storing gets past that check and fails because the run is gone, with
// no results or trades left behind.
TEST_F(StoreBacktestRun, ARunDeletedMeanwhileStoresNothing) {
    exec("DELETE FROM backtests");
    auto d = store(output({trade(0, instrument_)}, 5), finished());
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(count("backtest_results"), 0);
    EXPECT_EQ(count("backtest_trades"), 0);
}

// Storing loads the benchmark's prices itself from the id and the date range. Closes of 100, 105
// and 110 give a return of 0.1, and the excess is 0.25 - 0.1 = 0.15. The benchmark keeps its three
// points beside the run's five.
TEST_F(StoreBacktestRun, KeepsTheWarmupWarningAndTheBenchmark) {
    const int64_t benchmark = add_instrument("1306");
    add_prices(benchmark, test::weekday_closes(3, [](int i) { return Decimal::from_i64(100 + 5 * i); }));
    FinishedRun r = finished();
    r.benchmark_instrument_id = benchmark;
    r.warmup_warning = "warm-up";
    auto d = store(output({}, 5), std::move(r));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->result.benchmark_return->to_string(), "0.1");
    EXPECT_EQ(d->result.excess_return->to_string(), "0.15");
    EXPECT_EQ(d->result.benchmark_equity_curve_json, R"(["1000000","1050000","1100000"])");
    EXPECT_EQ(d->result.benchmark_equity_dates_json, R"(["2023-01-02","2023-01-03","2023-01-04"])");
    // The warning is passed on word for word, both in the stored result and at the top of the
    // detail.
    EXPECT_EQ(d->result.warmup_warning, "warm-up");
    EXPECT_EQ(d->warmup_warning, "warm-up");
    EXPECT_EQ(d->benchmark_equity_curve->size(), 3u);
}

}  // namespace
}  // namespace kovalo::commands
