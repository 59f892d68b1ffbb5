// The enumerations' stored texts, and what a stored value that
// cannot be read gives: each kind of damage written into a real database
// file, read back through the repositories, with the resulting message.
#include "db/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db/backtests.h"
#include "db/corporate_actions.h"
#include "db/data_sources.h"
#include "db/instruments.h"
#include "db/prices.h"
#include "support/db_fixture.h"
#include "support/values.h"

namespace kovalo::db {
namespace {

using test::ymd;

// Checks how enumerations, decimals, dates and timestamps pass between their stored texts and
// typed values. The first tests call the parsers directly. ColumnReaderTest sends a text through a
// one-column SELECT and holds the column reader to the general parser's answer. StoredValueTest
// fills its tables, overwrites columns with raw SQL and reads them back through the select
// functions. Its rows depend on one another: the price, the action and the backtest need the
// instrument's id, the price also the source's, and the result the backtest's.
TEST(Enumerations, OrdinalsAndStoredTexts) {
    const std::pair<const char*, const char*> instrument[] = {
        {"stock", "Stock"}, {"etf", "Etf"}, {"reit", "Reit"}, {"other", "Other"}};
    // The bound comes from kAllInstrumentTypes while the row comes from the table above, so a new
    // type needs a row here at the same position.
    for (size_t i = 0; i < kAllInstrumentTypes.size(); ++i) {
        // The numeric value of the enumerator must equal its place in the array, so reordering
        // only one of the two fails here.
        EXPECT_EQ(static_cast<size_t>(kAllInstrumentTypes[i]), i);
        EXPECT_EQ(instrument_type_stored_text(kAllInstrumentTypes[i]), instrument[i].first);
        EXPECT_EQ(*parse_instrument_type(instrument[i].first), kAllInstrumentTypes[i]);
    }
    const std::pair<const char*, const char*> action[] = {
        {"split", "Split"}, {"reverse_split", "ReverseSplit"}, {"dividend", "Dividend"}};
    // Only the order of kAllActionTypes and the texts in both directions are checked here; the
    // numeric values of the enumerators are left open, as they are for the statuses below.
    for (size_t i = 0; i < kAllActionTypes.size(); ++i) {
        EXPECT_EQ(action_type_stored_text(kAllActionTypes[i]), action[i].first);
        EXPECT_EQ(*parse_action_type(action[i].first), kAllActionTypes[i]);
    }
    const std::pair<const char*, const char*> status[] = {{"pending", "Pending"},
                                                          {"running", "Running"},
                                                          {"completed", "Completed"},
                                                          {"failed", "Failed"},
                                                          {"cancelled", "Cancelled"}};
    for (size_t i = 0; i < kAllBacktestStatuses.size(); ++i) {
        EXPECT_EQ(backtest_status_stored_text(kAllBacktestStatuses[i]), status[i].first);
        EXPECT_EQ(*parse_backtest_status(status[i].first), kAllBacktestStatuses[i]);
    }
    const std::pair<const char*, const char*> strategy[] = {
        {"moving_average_cross", "MovingAverageCross"}, {"breakout", "Breakout"},
        {"rsi_reversal", "RsiReversal"},                {"bollinger_bands", "BollingerBands"},
        {"combined", "Combined"},                       {"deviation_rate", "DeviationRate"},
        {"buy_and_hold", "BuyAndHold"},                 {"periodic_buy", "PeriodicBuy"},
        {"macd", "Macd"},                               {"stochastic", "Stochastic"},
        {"donchian_breakout", "DonchianBreakout"}};
    for (size_t i = 0; i < kAllStrategyTypes.size(); ++i) {
        // Position, number and text are tied together: "moving_average_cross" must be 0,
        // "breakout" 1 and "donchian_breakout" 10.
        EXPECT_EQ(static_cast<size_t>(kAllStrategyTypes[i]), i);
        EXPECT_EQ(strategy_type_stored_text(kAllStrategyTypes[i]), strategy[i].first);
        EXPECT_EQ(*parse_strategy_type_text(strategy[i].first), kAllStrategyTypes[i]);
    }
}

// The parsers compare the whole text as it stands and repeat it unchanged in the error, so an
// empty text leaves nothing after the colon.
TEST(Enumerations, UnknownTextsAreRefusedCaseSensitively) {
    EXPECT_EQ(parse_instrument_type("Stock").error(), "Unknown instrument type: Stock");
    EXPECT_EQ(parse_instrument_type("").error(), "Unknown instrument type: ");
    EXPECT_EQ(parse_action_type("stock split").error(), "Unknown action type: stock split");
    EXPECT_EQ(parse_backtest_status("PENDING").error(), "Unknown backtest status: PENDING");
    // The trailing space is neither trimmed before the lookup nor dropped from the message.
    EXPECT_EQ(parse_strategy_type_text("combined ").error(), "Unknown strategy type: combined ");
}

// One accepted form is checked in both directions, then four near misses: a T as separator,
// fractional seconds, a zone suffix and a date with no time.
TEST(DbTimestamp, OnlyTheDatabaseFormItselfReads) {
    auto t = parse_db_timestamp("2024-05-01 09:30:00");
    ASSERT_TRUE(t.ok());
    // Formatting gives back the very text that was parsed, so nothing is lost or shifted on the
    // way.
    EXPECT_EQ(format_timestamp(*t), "2024-05-01 09:30:00");
    EXPECT_FALSE(parse_db_timestamp("2024-05-01T09:30:00").ok());
    EXPECT_FALSE(parse_db_timestamp("2024-05-01 09:30:00.123").ok());
    EXPECT_FALSE(parse_db_timestamp("2024-05-01 09:30:00Z").ok());
    EXPECT_FALSE(parse_db_timestamp("2024-05-01").ok());
}

// The column readers take the texts this system writes by a short way; every
// text must still read exactly as the general parsers read it.
class ColumnReaderTest : public test::DbFixture {
protected:
    // Puts a text in front of a column reader without any table. The bound parameter comes back as
    // a Text column with the same characters, whereas a table column's affinity could convert it.
    // The checks are EXPECT and not ASSERT because a fatal assertion may only stand in a function
    // returning void.
    template <class Reader>
    auto read_text_as(std::string_view text, Reader&& reader) {
        auto st = conn().prepare("SELECT ?1");
        EXPECT_TRUE(st.ok());
        EXPECT_TRUE(st->bind(1, text).ok());
        EXPECT_TRUE(st->step_row().ok());
        return reader(*st, 0);
    }
};

TEST_F(ColumnReaderTest, DecimalsReadAsTheDecimalParserReadsThem) {
    // The two long integers straddle the signed 64-bit limit: 1234567890123456789 fits below
    // 9223372036854775807 and 12345678901234567890 does not, so digits gathered in such an integer
    // would overflow on the second. The rest vary sign, leading zeros, scale and malformed forms.
    const char* texts[] = {"0", "-0", "-0.00", "1.50", "007", "1234567890123456789", "12345678901234567890",
                           "0.0000000000000000001", "79228162514264337593543950335", "1.", ".5", "+3.5", "1e3",
                           "", "-", "1.2.3", " 1", "1,5", "0.12345678901234567890123456789"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        auto read = read_text_as(t, read_decimal_column);
        // No verdict is written down for any text: whatever parse_plain says is the expectation,
        // so a new case needs only its text.
        auto want = Decimal::parse_plain(t);
        // Fatal, because the next lines dereference the value or take the error according to what
        // the parser said.
        ASSERT_EQ(read.ok(), want.has_value());
        if (want) EXPECT_TRUE(read->same_representation(*want)) << read->to_string() << " vs " << want->to_string();
        else EXPECT_EQ(read.error().kind, SqlError::Kind::Conversion);
    }
}

TEST_F(ColumnReaderTest, DatesAndTimestampsReadAsTheCalendarParserReadsThem) {
    // Valid days stand beside near misses: 2024-02-29 exists because 2024 is a leap year,
    // 2023-02-29 does not. The others break the month or day range, the zero padding, the
    // separators or the exact length.
    const char* dates[] = {"2024-03-01", "0000-01-01", "9999-12-31", "2024-02-29", "2023-02-29", "2024-13-01",
                           "2024-3-1",   " 2024-03-01", "2024-03-01 ", "20240301",  "2024/03/01", "2024-00-10"};
    for (const char* t : dates) {
        SCOPED_TRACE(t);
        auto read = read_text_as(t, read_date_column);
        auto want = parse_date(t, "%Y-%m-%d");
        ASSERT_EQ(read.ok(), want.ok());
        // A refused date must also carry the same message as parse_date, so it is not enough for
        // the reader merely to fail.
        if (want.ok()) EXPECT_EQ(*read, *want);
        else EXPECT_EQ(read.error().message, date_parse_error_text(want.error()));
    }
    // 23:59:59 is the last second of a day; the next three each take one field a step past its
    // range, to hour 24, minute 60 and second 60. The expected verdict again comes from the parser
    // and not from this list.
    const char* stamps[] = {"2024-05-01 09:30:00", "2024-05-01 23:59:59", "2024-05-01 24:00:00",
                            "2024-05-01 09:60:00", "2024-05-01 09:30:60", "2024-05-01 9:30:00",
                            "2024-05-01T09:30:00", "2024-02-30 09:30:00", "2024-05-01 09:30:00.5"};
    for (const char* t : stamps) {
        SCOPED_TRACE(t);
        auto read = read_text_as(t, read_timestamp_column);
        auto want = parse_db_timestamp(t);
        ASSERT_EQ(read.ok(), want.ok());
        if (want.ok()) EXPECT_EQ(*read, *want);
        else EXPECT_EQ(read.error().message, date_parse_error_text(want.error()));
    }
}

// One row of every table, then each case damages it inside a transaction that
// is rolled back afterwards.
class StoredValueTest : public test::DbFixture {
protected:
    // The base fixture goes first because everything below writes through its connection. After
    // that each insert uses ids obtained by the ones before it, so the order cannot be changed
    // freely.
    void SetUp() override {
        DbFixture::SetUp();
        instrument_ = add_instrument("7203");
        source_ = add_data_source("sbi_hyper_sbi2");
        NewDailyPriceRaw p{instrument_, ymd(2024, 3, 1), *Decimal::parse_plain("100"), *Decimal::parse_plain("110"),
                           *Decimal::parse_plain("90"),  *Decimal::parse_plain("105"), 1000, source_};
        ASSERT_TRUE(upsert_raw_prices(conn(), std::span(&p, 1)).ok());
        ASSERT_TRUE(upsert_corporate_action(conn(), {instrument_, ActionType::Split, ymd(2024, 3, 1),
                                                     *Decimal::parse_plain("2"), std::nullopt, std::nullopt})
                        .ok());
        // The backtest's id is known only after the insert; both the result row below and the
        // later reads use it.
        auto b = insert_backtest(conn(), test::sample_new_backtest(instrument_));
        ASSERT_TRUE(b.ok()) << format_app_error(b.error());
        backtest_ = b->id;
        // The result row is written in plain SQL. Its decimals are quoted so that they go in as
        // texts, while trade_count goes in as a number.
        exec("INSERT INTO backtest_results (backtest_id, total_return, cagr, max_drawdown, win_rate, trade_count, "
             "sharpe_ratio, profit_factor) VALUES (" +
             std::to_string(backtest_) + ", '0.1', '0.05', '0.2', '0.5', 4, '1.2', '1.5')");
    }

    // Reduces results with different value types to one type, so that every reader fits the same
    // std::function in the case table. Nullopt means that the read succeeded. The result is taken
    // by value so that its error can be moved out.
    template <class T>
    static std::optional<AppError> failure_of(Result<T, AppError> r) {
        if (r.ok()) return std::nullopt;
        return std::move(r).error();
    }

    int64_t instrument_ = 0;
    int64_t source_ = 0;
    int64_t backtest_ = 0;
};

// Runs a table of damages, each with the reader that should trip over it and the exact error
// expected. The messages contain zero-based column positions, so changing the order of a
// repository's select list changes the texts expected here.
TEST_F(StoredValueTest, EachKindOfUnreadableValueFailsAsADatabaseErrorNamingItsColumn) {
    struct Case {
        const char* shows;
        // SQL that spoils the stored row; empty when the reader supplies the bad value itself.
        std::string damage;
        std::function<std::optional<AppError>()> read;
        // Conversion means text that cannot be parsed, TypeMismatch a value of the wrong storage
        // class, and IntegerOutOfRange an integer too wide for its field.
        SqlError::Kind kind;
        std::string display;
    };
    // These capture by reference and run only when a case calls them, after its damage has been
    // written.
    auto instrument = [&] { return failure_of(select_instrument(conn(), instrument_)); };
    auto backtest = [&] { return failure_of(select_backtest(conn(), backtest_)); };
    auto prices = [&] { return failure_of(select_raw_prices(conn(), instrument_)); };
    auto actions = [&] { return failure_of(select_corporate_actions(conn(), instrument_)); };
    auto source = [&] { return failure_of(select_data_source(conn(), source_)); };
    auto result = [&] { return failure_of(select_backtest_result(conn(), backtest_)); };
    // NOT NULL columns cannot hold NULL, so a query of the caller's own
    // brings one in the place of a required column.
    auto null_is_active = [&]() -> std::optional<AppError> {
        // The columns must stand in the order the row mapper reads them. Counting from zero,
        // instrument_type is 7, listed_at 8, delisted_at 9 and is_active 10, which is the index
        // the expected message names. The alias supplies the column name in that message.
        auto st = conn().prepare("SELECT id, code, name, market_code, market_name, sector_code, sector_name, "
                                 "instrument_type, listed_at, delisted_at, NULL AS is_active FROM instruments");
        if (!st.ok()) return AppError(st.error());
        return failure_of(next_instrument_search_row(*st));
    };
    // The integer cases sit just outside 32 bits or far beyond: -2147483649 is one below the
    // smallest value, and 3000000000 is above 2147483647. The flag 4294967296 is 2 to the power
    // 32, whose low 32 bits are all zero, so cutting it short would quietly read as false.
    const Case cases[] = {
        {"a date that is no calendar day", "UPDATE instruments SET listed_at = '2024-02-30'", instrument,
         SqlError::Kind::Conversion, "Database error: Conversion error from type Text at index: 8, input is out of range"},
        {"a date with text after it", "UPDATE daily_prices_raw SET date = '2024-03-01 00:00:00'", prices,
         SqlError::Kind::Conversion, "Database error: Conversion error from type Text at index: 2, trailing input"},
        // TEXT columns turn numbers into text, so only a blob keeps another class.
        {"a date stored as a blob", "UPDATE corporate_actions SET effective_date = X'32303234'", actions,
         SqlError::Kind::TypeMismatch, "Database error: Invalid column type Blob at index: 3, name: effective_date"},
        {"a timestamp with a T", "UPDATE backtests SET created_at = '2024-05-01T09:30:00'", backtest,
         SqlError::Kind::Conversion,
         "Database error: Conversion error from type Text at index: 18, input contains invalid characters"},
        {"a timestamp with fractional seconds", "UPDATE backtests SET completed_at = '2024-05-01 09:30:00.123'",
         backtest, SqlError::Kind::Conversion,
         "Database error: Conversion error from type Text at index: 19, trailing input"},
        {"a decimal with a comma", "UPDATE daily_prices_raw SET close = '1,5'", prices, SqlError::Kind::Conversion,
         "Database error: Conversion error from type Text at index: 6, invalid decimal text: 1,5"},
        {"an empty decimal", "UPDATE backtests SET initial_cash = ''", backtest, SqlError::Kind::Conversion,
         "Database error: Conversion error from type Text at index: 8, invalid decimal text: "},
        {"a decimal stored as a blob", "UPDATE backtest_results SET cagr = X'30'", result,
         SqlError::Kind::TypeMismatch, "Database error: Invalid column type Blob at index: 3, name: cagr"},
        {"an instrument type by its JSON name", "UPDATE instruments SET instrument_type = 'Stock'", instrument,
         SqlError::Kind::Conversion,
         "Database error: Conversion error from type Text at index: 7, Unknown instrument type: Stock"},
        {"a source type by its JSON name", "UPDATE data_sources SET source_type = 'SbiHyperSbi2'", source,
         SqlError::Kind::Conversion,
         "Database error: Conversion error from type Text at index: 1, Unknown source type: SbiHyperSbi2"},
        {"an unknown action type", "UPDATE corporate_actions SET action_type = 'Split'", actions,
         SqlError::Kind::Conversion,
         "Database error: Conversion error from type Text at index: 2, Unknown action type: Split"},
        {"an unknown status", "UPDATE backtests SET status = 'done'", backtest, SqlError::Kind::Conversion,
         "Database error: Conversion error from type Text at index: 3, Unknown backtest status: done"},
        {"an unknown strategy type", "UPDATE backtests SET strategy_type = 'Combined'", backtest,
         SqlError::Kind::Conversion,
         "Database error: Conversion error from type Text at index: 6, Unknown strategy type: Combined"},
        {"NULL in a required column", "", null_is_active, SqlError::Kind::TypeMismatch,
         "Database error: Invalid column type Null at index: 10, name: is_active"},
        {"a text where a number belongs", "UPDATE instruments SET is_active = 'yes'", instrument,
         SqlError::Kind::TypeMismatch, "Database error: Invalid column type Text at index: 10, name: is_active"},
        {"a priority beyond 32 bits", "UPDATE data_sources SET priority = 3000000000", source,
         SqlError::Kind::IntegerOutOfRange, "Database error: Integer 3000000000 out of range at index 4"},
        {"a trade count beyond 32 bits", "UPDATE backtest_results SET trade_count = -2147483649", result,
         SqlError::Kind::IntegerOutOfRange, "Database error: Integer -2147483649 out of range at index 6"},
        {"a favourite flag beyond 32 bits", "UPDATE backtests SET is_favorite = 4294967296", backtest,
         SqlError::Kind::IntegerOutOfRange, "Database error: Integer 4294967296 out of range at index 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // The guard is never committed, so leaving the loop body rolls the damage back and the
        // next case starts from readable rows. That also holds when an assertion returns early.
        auto tx = TransactionGuard::begin(conn());
        ASSERT_TRUE(tx.ok());
        // The statements have no WHERE and therefore change every row of their table, which is
        // harmless only because of the rollback.
        if (!c.damage.empty()) exec(c.damage);
        // Reads on the same connection, inside the open transaction, and so sees the uncommitted
        // damage.
        std::optional<AppError> e = c.read();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind, AppError::Kind::Database);
        EXPECT_EQ(e->sql.kind, c.kind);
        EXPECT_EQ(format_app_error(*e), c.display);
        // The general message carries no column, index or stored value, unlike the detailed text
        // just compared. This check comes last because it moves the error away.
        EXPECT_EQ(db_error_message(std::move(*e)), "A database error occurred");
    }
    // Every damage was rolled back: the rows read again.
    EXPECT_TRUE(select_instrument(conn(), instrument_).ok());
    // The backtest row took several of the damages above, in different columns, so it is read
    // again as well.
    EXPECT_TRUE(select_backtest(conn(), backtest_).ok());
}

// The counterpart of the range failures above: unusual integers that fit their field must read. A
// flag is true for any non-zero value within 32 bits, so 2, 7 and -1 all count, and lot_size takes
// 3000000000, a value that priority refuses.
TEST_F(StoredValueTest, WideValuesWhereTheFieldAllowsThemRead) {
    exec("UPDATE instruments SET is_active = 2");
    exec("UPDATE backtests SET lot_size = 3000000000, is_favorite = 7, allow_short = -1");
    // Sets a known creation time, so that the formatted value can be compared exactly below.
    exec("UPDATE backtests SET created_at = '2024-05-01 09:30:00'");
    auto in = select_instrument(conn(), instrument_);
    ASSERT_TRUE(in.ok());
    EXPECT_TRUE(in->is_active);
    auto b = select_backtest(conn(), backtest_);
    ASSERT_TRUE(b.ok()) << format_app_error(b.error());
    EXPECT_EQ(b->lot_size, 3000000000);
    EXPECT_TRUE(b->is_favorite);
    EXPECT_TRUE(b->allow_short);
    EXPECT_EQ(format_timestamp(b->created_at), "2024-05-01 09:30:00");
}

// Writes decimals whose trailing zeros matter, then checks them both as read by the repository and
// as stored in the column.
TEST_F(StoredValueTest, DecimalsKeepTheirScaleThroughTheStore) {
    const char* texts[] = {"1.50", "0", "0.0010", "-12.300", "79228162514264337593543950335"};
    std::vector<NewDailyPriceRaw> rows;
    for (int i = 0; i < 5; ++i) {
        Decimal d = *Decimal::parse_plain(texts[i]);
        // Each text gets its own day, 1 to 5 April 2024, and fills all four price fields.
        rows.push_back({instrument_, ymd(2024, 4, static_cast<unsigned>(i + 1)), d, d, d, d, 0, source_});
    }
    ASSERT_TRUE(upsert_raw_prices(conn(), rows).ok());
    auto read = select_raw_prices(conn(), instrument_);
    ASSERT_TRUE(read.ok());
    // Five rows from this test and the one of 1 March from SetUp.
    ASSERT_EQ(read->size(), 6u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(texts[i]);
        // The added one skips the March row, which relies on the rows coming back in date order:
        // for i = 2 this is element 3, the row of 3 April with "0.0010".
        const DailyPriceRaw& p = (*read)[static_cast<size_t>(i) + 1];
        EXPECT_TRUE(p.open.same_representation(*Decimal::parse_plain(texts[i])));
        EXPECT_EQ(p.close.to_string(), texts[i]);
        // Asks the column directly, which shows that the stored text itself kept its scale and was
        // not restored by the reader. The literal 0 before the day works because the days have one
        // digit.
        EXPECT_EQ(query_text("SELECT close FROM daily_prices_raw WHERE date = '2024-04-0" + std::to_string(i + 1) + "'"),
                  texts[i]);
    }
}

// Looks at one bad row in two ways: a row-by-row reader delivers what comes before it and then
// fails, while a list function gives an error and no partial list.
TEST_F(StoredValueTest, ListsWithOneUnreadableRowFailAsAWhole) {
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(insert_backtest(conn(), test::sample_new_backtest(instrument_)).ok());
    // With the backtest from SetUp there are ten rows, and OFFSET 4 picks the fifth by id. No
    // status has the text 'paused'.
    exec("UPDATE backtests SET status = 'paused' WHERE id = (SELECT id FROM backtests ORDER BY id LIMIT 1 OFFSET 4)");
    // Using kBacktestColumns keeps the select list in the order next_backtest_row expects. The
    // ordering by id matches the subquery above, so the damaged row arrives fifth.
    auto st = conn().prepare("SELECT " + std::string(kBacktestColumns) + " FROM backtests ORDER BY id");
    ASSERT_TRUE(st.ok());
    int read = 0;
    std::optional<AppError> failure;
    // Each call has three outcomes: an error, false at the end of the rows, or true for a row that
    // was read.
    for (;;) {
        auto next = next_backtest_row(*st);
        if (!next.ok()) {
            failure = std::move(next).error();
            break;
        }
        if (!*next) break;
        ++read;
    }
    // The four rows before the damaged one were delivered, and the loop stopped there without
    // trying the five after it.
    EXPECT_EQ(read, 4);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(format_app_error(*failure),
              "Database error: Conversion error from type Text at index: 3, Unknown backtest status: paused");

    add_data_source("yahoo_finance_vip");
    add_data_source("custom_csv");
    // Only the custom_csv row is spoiled; the two other sources added by this fixture and test
    // stay readable, yet the whole list must fail.
    exec("UPDATE data_sources SET source_type = 'SbiHyperSbi2' WHERE source_type = 'custom_csv'");
    auto sources = select_data_sources(conn());
    ASSERT_FALSE(sources.ok());
    EXPECT_EQ(sources.error().sql.kind, SqlError::Kind::Conversion);
}

}  // namespace
}  // namespace kovalo::db
