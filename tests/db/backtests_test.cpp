// The backtest repository on a real, keyed database file.
#include "db/backtests.h"

#include <gtest/gtest.h>

#include "support/db_fixture.h"

namespace kovalo::db {
namespace {

// Runs are written and read through the repository functions, and raw SQL is used where a test
// must see the stored column itself or prepare rows. SetUp adds one instrument, whose id the runs
// and trades refer to. The insert and reread helpers unwrap results and report errors, so tests
// can work with plain Backtest values. Several raw statements have no WHERE clause and rely on the
// table holding only the run that the test has just inserted.
class BacktestsTest : public test::DbFixture {
protected:
    // The base SetUp has to be called explicitly, since the override replaces it, and it comes
    // before add_instrument, which works on the fixture's database.
    void SetUp() override {
        DbFixture::SetUp();
        instrument_ = add_instrument("7203");
    }

    // The check is EXPECT because ASSERT cannot be used in a function that returns a value. After
    // a failed insert the test therefore goes on with a default Backtest, and later failures may
    // only be consequences of the first.
    Backtest insert(const NewBacktest& b) {
        auto r = insert_backtest(conn(), b);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : format_app_error(r.error()));
        return r.ok() ? *r : Backtest{};
    }

    // Reads the row afresh by id, so a test sees what was stored and not what an earlier call
    // returned. On failure it hands back a default Backtest, as insert does.
    Backtest reread(int64_t id) {
        auto r = select_backtest(conn(), id);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : format_app_error(r.error()));
        return r.ok() ? *r : Backtest{};
    }

    int64_t instrument_ = 0;
};

TEST_F(BacktestsTest, ANewRunReadsBackPendingWithTheTablesDefaults) {
    NewBacktest in = test::sample_new_backtest(instrument_);
    in.tags = "rsi,daily";
    in.memo = "first try";
    in.stop_loss_pct = *Decimal::parse_plain("0.05");
    in.order_type_json = R"({"type":"Limit","offset_pct":"0.010"})";
    in.allow_short = true;
    Backtest b = insert(in);
    EXPECT_GT(b.id, 0);
    EXPECT_EQ(b.name, "RSI 14");
    EXPECT_EQ(b.instrument_id, instrument_);
    EXPECT_EQ(b.status, BacktestStatus::Pending);
    EXPECT_EQ(b.from_date, in.from_date);
    EXPECT_EQ(b.to_date, in.to_date);
    EXPECT_EQ(b.strategy_type, StrategyType::RsiReversal);
    EXPECT_EQ(b.params_json, in.params_json);
    // Compares mantissa, scale and sign, not just the value: 1.0 and 1.00 are equal amounts but
    // differ here, so a lost trailing zero is caught.
    EXPECT_TRUE(b.initial_cash.same_representation(in.initial_cash));
    EXPECT_EQ(b.commission_json, in.commission_json);
    EXPECT_EQ(b.slippage_json, in.slippage_json);
    EXPECT_EQ(b.engine_version, "1.0.0");
    EXPECT_EQ(b.lot_size, 100);
    EXPECT_EQ(b.order_validity_days, 1);
    EXPECT_EQ(b.tags, "rsi,daily");
    EXPECT_EQ(b.memo, "first try");
    EXPECT_FALSE(b.is_favorite);
    EXPECT_EQ(b.adjustment_method, "none");
    EXPECT_EQ(b.completed_at, std::nullopt);
    EXPECT_EQ(b.position_sizing_json, in.position_sizing_json);
    EXPECT_EQ(b.take_profit_pct, std::nullopt);
    EXPECT_EQ(b.stop_loss_pct->to_string(), "0.05");
    EXPECT_EQ(b.order_type_json, in.order_type_json);
    EXPECT_TRUE(b.allow_short);
    // An absent optional must be SQL NULL, not an empty text or a zero. This and the raw queries
    // below have no WHERE, so they must stay ahead of the second insert.
    EXPECT_EQ(query_int("SELECT take_profit_pct IS NULL FROM backtests"), 1);
    // The stored words are checked in raw SQL because a read through the repository would also
    // pass if writer and reader merely agreed on some other spelling.
    EXPECT_EQ(query_text("SELECT status FROM backtests"), "pending");
    EXPECT_EQ(query_text("SELECT strategy_type FROM backtests"), "rsi_reversal");
    // created_at is the database's own time of the insert.
    EXPECT_EQ(query_int("SELECT abs(strftime('%s', 'now') - strftime('%s', created_at)) < 60 FROM backtests"), 1);

    // Sets only the strategy, so the order type and the short flag show what a run reads back as
    // when they are left alone.
    NewBacktest market = test::sample_new_backtest(instrument_);
    market.strategy_type = StrategyType::Combined;
    Backtest m = insert(market);
    EXPECT_NE(m.id, b.id);
    EXPECT_EQ(m.strategy_type, StrategyType::Combined);
    EXPECT_EQ(m.order_type_json, std::nullopt);
    EXPECT_FALSE(m.allow_short);
    // Compares the record returned by insert with a fresh read, so insert must already report the
    // values the database filled in, such as the id.
    EXPECT_EQ(reread(m.id), m);
}

TEST_F(BacktestsTest, StatusesSetCompletedAtOnlyForCompletedAndFailedRuns) {
    struct Case {
        BacktestStatus status;
        const char* stored;
        bool completed;
    };
    const Case cases[] = {{BacktestStatus::Running, "running", false},
                          {BacktestStatus::Cancelled, "cancelled", false},
                          {BacktestStatus::Completed, "completed", true},
                          {BacktestStatus::Failed, "failed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Backtest b = insert(test::sample_new_backtest(instrument_));
        // Each run is first moved to Running, so the final status is reached from there. For the
        // Running case this means the same status is set twice, which must also succeed.
        ASSERT_TRUE(update_backtest_status(conn(), b.id, BacktestStatus::Running).ok());
        ASSERT_TRUE(update_backtest_status(conn(), b.id, c.status).ok());
        Backtest after = reread(b.id);
        EXPECT_EQ(after.status, c.status);
        EXPECT_EQ(after.completed_at.has_value(), c.completed);
        // The id is needed because the runs of earlier cases are still in the table.
        EXPECT_EQ(query_text("SELECT status FROM backtests WHERE id = " + std::to_string(b.id)), c.stored);
    }
}

TEST_F(BacktestsTest, TheFavouriteFlagFlips) {
    Backtest b = insert(test::sample_new_backtest(instrument_));
    auto first = flip_backtest_favorite(conn(), b.id);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(*first);
    EXPECT_TRUE(reread(b.id).is_favorite);
    auto second = flip_backtest_favorite(conn(), b.id);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(*second);
    EXPECT_FALSE(reread(b.id).is_favorite);

    // The column is a plain integer, so any nonzero value has to count as set. Flipping 7 must
    // give 0, where arithmetic such as 1 - 7 would store -6.
    exec("UPDATE backtests SET is_favorite = 7");
    auto from_seven = flip_backtest_favorite(conn(), b.id);
    ASSERT_TRUE(from_seven.ok());
    EXPECT_FALSE(*from_seven);
    EXPECT_EQ(query_int("SELECT is_favorite FROM backtests"), 0);
}

TEST_F(BacktestsTest, AdjustmentMethodIsStoredAsGiven) {
    Backtest b = insert(test::sample_new_backtest(instrument_));
    ASSERT_TRUE(update_backtest_adjustment_method(conn(), b.id, "split_and_dividend").ok());
    EXPECT_EQ(reread(b.id).adjustment_method, "split_and_dividend");
}

TEST_F(BacktestsTest, EveryOperationOnAMissingRunNamesIt) {
    // Takes the error by value because db_error_message is given it by move. The kind is checked
    // first, while the error is still intact.
    const auto expect_not_found = [](AppError e, const std::string& message) {
        EXPECT_EQ(e.kind, AppError::Kind::NotFound);
        EXPECT_EQ(db_error_message(std::move(e)), message);
    };
    // Nothing has been inserted yet at this point, so id 7 cannot exist.
    expect_not_found(select_backtest(conn(), 7).error(), "Backtest with id 7 not found");
    // An UPDATE that matches no row is not an error in SQL, so the update functions have to notice
    // it themselves and report NotFound.
    expect_not_found(update_backtest_status(conn(), 7, BacktestStatus::Completed).error(),
                     "Backtest with id 7 not found");
    expect_not_found(flip_backtest_favorite(conn(), 7).error(), "Backtest with id 7 not found");
    expect_not_found(update_backtest_adjustment_method(conn(), 7, "none").error(), "Backtest with id 7 not found");
    // A run that exists but has no result: still running, failed or cancelled.
    Backtest b = insert(test::sample_new_backtest(instrument_));
    expect_not_found(select_backtest_result(conn(), b.id).error(),
                     "Result for backtest " + std::to_string(b.id) + " not found");
}

TEST_F(BacktestsTest, TheResultRowReadsBackWithItsOptionalColumns) {
    Backtest b = insert(test::sample_new_backtest(instrument_));
    // excess_return and benchmark_equity_curve_json are left out of the column list, so they
    // become NULL and must read back as nullopt.
    exec("INSERT INTO backtest_results (backtest_id, total_return, cagr, max_drawdown, win_rate, trade_count, "
         "sharpe_ratio, profit_factor, benchmark_return, equity_curve_json, equity_curve_dates_json, avg_profit, "
         "avg_loss, warmup_warning) VALUES (" +
         std::to_string(b.id) +
         ", '0.1250', '0.06', '-0.2', '0.5', 4, '1.2', '1.50', '0.08', '[1000000,1125000]', "
         "'[\"2023-01-04\",\"2024-03-29\"]', '30000', '-12000', 'ウォームアップ')");
    auto r = select_backtest_result(conn(), b.id);
    ASSERT_TRUE(r.ok()) << format_app_error(r.error());
    EXPECT_EQ(r->backtest_id, b.id);
    // The trailing zero must survive: the figures are inserted as text and read back with their
    // scale, so "0.1250" may not turn into "0.125".
    EXPECT_EQ(r->total_return.to_string(), "0.1250");
    EXPECT_EQ(r->max_drawdown.to_string(), "-0.2");
    EXPECT_EQ(r->trade_count, 4);
    EXPECT_EQ(r->profit_factor.to_string(), "1.50");
    EXPECT_EQ(r->avg_loss.to_string(), "-12000");
    EXPECT_EQ(r->benchmark_return->to_string(), "0.08");
    EXPECT_EQ(r->excess_return, std::nullopt);
    EXPECT_EQ(r->equity_curve_json, "[1000000,1125000]");
    EXPECT_EQ(r->benchmark_equity_curve_json, std::nullopt);
    EXPECT_EQ(r->warmup_warning, "ウォームアップ");
}

TEST_F(BacktestsTest, TradesReadBackAscendingByEntryDate) {
    Backtest b = insert(test::sample_new_backtest(instrument_));
    // The other run's trade has the earliest date of all. If the select ignored the run id, that
    // trade would come first and the count would be 3.
    Backtest other = insert(test::sample_new_backtest(instrument_));
    const std::string id = std::to_string(b.id);
    const std::string inst = std::to_string(instrument_);
    // The June trade is inserted before the February one, so returning rows in insertion order
    // would fail the test.
    exec("INSERT INTO backtest_trades (backtest_id, instrument_id, entry_date, exit_date, entry_price, exit_price, "
         "quantity, net_profit, direction, legs_json) VALUES "
         "(" + id + ", " + inst + ", '2023-06-01', NULL, '2500.5', NULL, 100, NULL, 'long', NULL), "
         "(" + id + ", " + inst + ", '2023-02-01', '2023-03-01', '2000', '2100.00', 200, '19800', 'short', "
         "'[{\"date\":\"2023-02-01\",\"price\":\"2000\",\"quantity\":200}]'), "
         "(" + std::to_string(other.id) + ", " + inst + ", '2023-01-01', NULL, '1', NULL, 1, NULL, 'long', NULL)");
    auto trades = select_backtest_trades(conn(), b.id);
    ASSERT_TRUE(trades.ok()) << format_app_error(trades.error());
    // Must be ASSERT, since the elements are indexed below and a shorter list would be read past
    // its end.
    ASSERT_EQ(trades->size(), 2u);
    const BacktestTrade& t0 = (*trades)[0];
    EXPECT_EQ(t0.entry_date, (Date{std::chrono::year(2023), std::chrono::month(2), std::chrono::day(1)}));
    EXPECT_EQ(t0.exit_price->to_string(), "2100.00");
    EXPECT_EQ(t0.quantity, 200);
    EXPECT_EQ(t0.net_profit->to_string(), "19800");
    EXPECT_EQ(t0.direction, "short");
    EXPECT_TRUE(t0.legs_json.has_value());
    // The trade still open: its exit date, exit price and profit are NULL in the row and must
    // arrive as nullopt, not as zero values.
    const BacktestTrade& t1 = (*trades)[1];
    EXPECT_EQ(t1.exit_date, std::nullopt);
    EXPECT_EQ(t1.exit_price, std::nullopt);
    EXPECT_EQ(t1.net_profit, std::nullopt);
    EXPECT_EQ(t1.legs_json, std::nullopt);

    // An unknown run gives an empty list here, not NotFound as select_backtest does, so callers
    // cannot use this call to learn whether a run exists.
    auto none = select_backtest_trades(conn(), 12345);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace kovalo::db
