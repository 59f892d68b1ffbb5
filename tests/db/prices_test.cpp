// The daily price repository on a real, keyed database file: upserts in
// place, all-or-nothing bulk writes, and the replacement of adjusted prices.
#include "db/prices.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/db_fixture.h"
#include "support/values.h"

namespace kovalo::db {
namespace {

using test::dec;

// Day 0 is 2020-01-01, so day 2 is 2020-01-03. 2020 has 366 days, which puts day 400 in the next
// year, at 2021-02-04.
Date day_n(int n) { return add_days(Date{std::chrono::year(2020), std::chrono::month(1), std::chrono::day(1)}, n); }

class PricesTest : public test::DbFixture {
protected:
    void SetUp() override {
        // The base class goes first, as the two rows added next need its database. Price rows
        // refer to both ids through foreign keys.
        DbFixture::SetUp();
        instrument_ = add_instrument("7203");
        source_ = add_data_source("sbi_hyper_sbi2");
    }

    // Only date, close and volume vary. The close need not fit the other fixed prices: tests use
    // values such as 3 as labels to tell rows apart.
    NewDailyPriceRaw raw(int day, const char* close, int64_t volume = 1000) const {
        return {instrument_, day_n(day), dec("100"), dec("110.5"), dec("90"), dec(close), volume, source_};
    }

    // One row per day from day 0 on, so no two rows share a date and n rows given are n rows
    // stored.
    std::vector<NewDailyPriceRaw> raw_rows(int n) const {
        std::vector<NewDailyPriceRaw> rows;
        for (int i = 0; i < n; ++i) rows.push_back(raw(i, "105"));
        return rows;
    }

    // Prices are half of those in raw() and the default volume is double, so a value taken from
    // the wrong table would be noticed.
    NewDailyPriceAdjusted adjusted(int day, const char* close, int64_t volume = 2000) const {
        return {instrument_, day_n(day), dec("50"), dec("55.25"), dec("45"), dec(close), volume};
    }

    int64_t instrument_ = 0;
    int64_t source_ = 0;
};

TEST_F(PricesTest, RawRowsReadBackAscendingByDateWhateverTheWriteOrder) {
    // The closes number the rows by date: days 2, 20, 40 and 400 carry 1 to 4, while the write
    // order is 3, 1, 4, 2.
    std::vector<NewDailyPriceRaw> rows = {raw(40, "3"), raw(2, "1"), raw(400, "4"), raw(20, "2")};
    auto n = upsert_raw_prices(conn(), rows);
    ASSERT_TRUE(n.ok()) << format_app_error(n.error());
    EXPECT_EQ(*n, 4u);
    auto read = select_raw_prices(conn(), instrument_);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->size(), 4u);
    std::vector<std::string> closes;
    for (const auto& p : *read) closes.push_back(p.close.to_string());
    EXPECT_EQ(closes, (std::vector<std::string>{"1", "2", "3", "4"}));
    const DailyPriceRaw& first = read->front();
    EXPECT_EQ(first.instrument_id, instrument_);
    EXPECT_EQ(first.date, day_n(2));
    EXPECT_EQ(first.high.to_string(), "110.5");
    EXPECT_EQ(first.volume, 1000);
    EXPECT_EQ(first.source_id, source_);
    // Dates are stored as year-month-day text, whose alphabetical order is also the order in time,
    // so ORDER BY date works on it.
    EXPECT_EQ(query_text("SELECT date FROM daily_prices_raw ORDER BY date LIMIT 1"), "2020-01-03");

    // An instrument without prices gives an empty list, not an error.
    EXPECT_TRUE(select_raw_prices(conn(), instrument_ + 1)->empty());
}

TEST_F(PricesTest, ADateTheInstrumentHasIsUpdatedInPlace) {
    ASSERT_TRUE(upsert_raw_prices(conn(), std::vector{raw(1, "105")}).ok());
    const auto id = query_int("SELECT id FROM daily_prices_raw");
    // Set far back because both writes may fall within the same second; a fresh timestamp could
    // then not be told from one left unchanged.
    exec("UPDATE daily_prices_raw SET imported_at = '2000-01-01 00:00:00'");

    const int64_t other_source = add_data_source("yahoo_finance_vip");
    NewDailyPriceRaw again = raw(1, "106.25", 5);
    // The source is not part of what identifies a row: the same instrument and date from another
    // source replaces the row and does not add a second.
    again.source_id = other_source;
    ASSERT_TRUE(upsert_raw_prices(conn(), std::vector{again}).ok());

    auto read = select_raw_prices(conn(), instrument_);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->size(), 1u);
    // The kept id tells an update from a delete and insert, which would normally give the row a
    // new one.
    EXPECT_EQ(read->front().id, id);
    EXPECT_EQ(read->front().close.to_string(), "106.25");
    EXPECT_EQ(read->front().volume, 5);
    EXPECT_EQ(read->front().source_id, other_source);
    EXPECT_GT(read->front().imported_at, parse_db_timestamp("2000-01-01 00:00:00").value());
}

TEST_F(PricesTest, AnEmptyBatchWritesNothing) {
    auto n = upsert_raw_prices(conn(), {});
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0u);
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_raw"), 0);
}

TEST_F(PricesTest, AFailureAtRowOneHundredOfAThousandLeavesNoRow) {
    std::vector<NewDailyPriceRaw> rows = raw_rows(1000);
    // Index 99 is the hundredth row, so 99 good rows come before it and must be undone with it.
    rows[99].source_id = 999;  // no such data source: the foreign key refuses it
    auto n = upsert_raw_prices(conn(), rows);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().kind, AppError::Kind::Database);
    EXPECT_EQ(format_app_error(n.error()), "Database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_raw"), 0);
    // The batch has to end the transaction it began even when it fails, or the retry below would
    // run inside the old one.
    EXPECT_FALSE(conn().in_transaction());

    // The connection is usable afterwards and the same rows, mended, go in.
    rows[99].source_id = source_;
    auto again = upsert_raw_prices(conn(), rows);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 1000u);
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_raw"), 1000);
}

TEST_F(PricesTest, ABatchInsideTheCallersTransactionRollsBackOnlyItself) {
    // SQLite cannot nest BEGIN, so a batch called within an open transaction has to undo its own
    // work without ending the caller's.
    auto tx = TransactionGuard::begin(conn());
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(upsert_raw_prices(conn(), std::vector{raw(500, "1")}).ok());
    std::vector<NewDailyPriceRaw> bad = raw_rows(3);
    // The first two rows are good and the third fails. Day 500, written earlier in the same
    // transaction, is the one row left after the commit.
    bad[2].instrument_id = 999;
    ASSERT_FALSE(upsert_raw_prices(conn(), bad).ok());
    EXPECT_TRUE(conn().in_transaction()) << "the caller's transaction stays open";
    ASSERT_TRUE(tx->commit().ok());
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_raw"), 1);
}

TEST_F(PricesTest, ReplacingAdjustedPricesRemovesEveryEarlierRow) {
    std::vector<NewDailyPriceAdjusted> old_rows;
    for (int i = 0; i < 300; ++i) old_rows.push_back(adjusted(i, "10"));
    // Together with days 0 to 9 and 260 to 299 this makes 51 old dates that the new list, days 10
    // to 259, does not cover. Overwriting by date alone would leave them behind, 301 rows in place
    // of 250.
    old_rows.push_back(adjusted(1000, "10"));  // a date not in the new list
    ASSERT_TRUE(replace_adjusted_prices(conn(), instrument_, old_rows).ok());

    // Another instrument's adjusted rows are not touched.
    const int64_t other = add_instrument("6758");
    NewDailyPriceAdjusted theirs = adjusted(5, "7");
    theirs.instrument_id = other;
    ASSERT_TRUE(replace_adjusted_prices(conn(), other, std::vector{theirs}).ok());

    std::vector<NewDailyPriceAdjusted> new_rows;
    for (int i = 0; i < 250; ++i) new_rows.push_back(adjusted(i + 10, "20.50"));
    auto n = replace_adjusted_prices(conn(), instrument_, new_rows);
    ASSERT_TRUE(n.ok()) << format_app_error(n.error());
    EXPECT_EQ(*n, 250u);
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_adjusted WHERE instrument_id = " + std::to_string(instrument_)), 250);
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_adjusted WHERE adj_close = '10'"), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_adjusted WHERE instrument_id = " + std::to_string(other)), 1);

    // read_adjusted_price_row() is given a statement that selects kAdjustedPriceColumns; the two
    // have to be kept in step.
    auto st = conn().prepare("SELECT " + std::string(kAdjustedPriceColumns) +
                             " FROM daily_prices_adjusted WHERE instrument_id = ?1 ORDER BY date");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, instrument_).ok());
    ASSERT_TRUE(st->step_row().ok());
    auto first = read_adjusted_price_row(*st);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->date, day_n(10));
    // The trailing zero survives: prices are stored as decimal text, not as floating-point
    // numbers.
    EXPECT_EQ(first->adj_close.to_string(), "20.50");
    EXPECT_EQ(first->adj_high.to_string(), "55.25");
    EXPECT_EQ(first->adj_volume, 2000);

    // An empty list still clears the instrument's rows, unlike an empty raw upsert, which changes
    // nothing.
    ASSERT_TRUE(replace_adjusted_prices(conn(), instrument_, {}).ok());
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_adjusted WHERE instrument_id = " + std::to_string(instrument_)), 0);
}

TEST_F(PricesTest, ALaterAdjustedRowForTheSameDateOverwritesTheEarlierOne) {
    auto n = replace_adjusted_prices(conn(), instrument_, std::vector{adjusted(3, "1", 1), adjusted(3, "2", 2)});
    ASSERT_TRUE(n.ok());
    // The result counts rows written, not rows left: both writes count although they end in one
    // stored row.
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_adjusted"), 1);
    EXPECT_EQ(query_text("SELECT adj_close FROM daily_prices_adjusted"), "2");
    EXPECT_EQ(query_int("SELECT adj_volume FROM daily_prices_adjusted"), 2);
}

TEST_F(PricesTest, AFailedReplacementKeepsTheEarlierAdjustedRows) {
    ASSERT_TRUE(replace_adjusted_prices(conn(), instrument_, std::vector{adjusted(1, "9"), adjusted(2, "9")}).ok());
    std::vector<NewDailyPriceAdjusted> bad = {adjusted(1, "1"), adjusted(2, "1")};
    // No instrument has this id, so the second row fails after a good first one.
    bad[1].instrument_id = 999;
    auto n = replace_adjusted_prices(conn(), instrument_, bad);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().kind, AppError::Kind::Database);
    // Both old rows are back, and the total of 2 below shows that the good new row did not stay
    // either.
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_adjusted WHERE adj_close = '9'"), 2);
    EXPECT_EQ(query_int("SELECT count(*) FROM daily_prices_adjusted"), 2);
}

}  // namespace
}  // namespace kovalo::db
