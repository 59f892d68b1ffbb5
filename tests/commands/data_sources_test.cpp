// The data source commands, called by name through the real dispatcher on a
// database opened by the real start-up; rows are set up through the
// repositories, as the imports would leave them.
#include "commands/data_sources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/backtests.h"
#include "db/corporate_actions.h"
#include "db/data_sources.h"
#include "db/instruments.h"
#include "db/prices.h"
#include "support/db_fixture.h"
#include "support/started_app.h"
#include "support/values.h"

namespace kovalo::commands {
namespace {

using test::day;
using test::dec;

using nlohmann::json;
using test::err_text;
using test::ok_text;

// Each helper takes the database lock in its own scope and gives it up on return, so no test holds
// it while a command runs through app_.call. The helpers that return a value use EXPECT, because
// GoogleTest's ASSERT macros need a void function; the void ones use ASSERT, which ends the helper
// but not the test that called it.
class DataSourceCommands : public ::testing::Test {
protected:
    // Returns the new row's id, or 0 after a recorded failure. Left without a priority, the row
    // gets one that depends on its type: the tests expect 3 for YahooFinanceVip and 2 for
    // SbiHyperSbi2 and RakutenMarketSpeed2.
    int64_t add_source(db::SourceType type, std::string name, std::optional<int32_t> priority = std::nullopt,
                       std::optional<std::string> config = std::nullopt) {
        auto lock = app_.db().lock();
        db::NewDataSource s{type, std::move(name), std::move(config), priority, true};
        auto r = db::insert_data_source(lock.conn(), s);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : db::format_app_error(r.error()));
        return r.ok() ? r->id : 0;
    }
    int64_t add_instrument(std::string code) {
        auto lock = app_.db().lock();
        db::NewInstrument in;
        // The name has to be built before the code is moved away on the next line; the other way
        // round it would read a moved-from string.
        in.name = code + " Corp";
        in.code = std::move(code);
        auto r = db::upsert_instrument(lock.conn(), in);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : db::format_app_error(r.error()));
        return r.ok() ? r->id : 0;
    }
    void add_raw(int64_t instrument, int64_t source, std::initializer_list<std::string_view> dates) {
        std::vector<db::NewDailyPriceRaw> rows;
        for (std::string_view d : dates)
            rows.push_back({instrument, day(d), dec("100"), dec("110"), dec("90"), dec("105.5"), 1000, source});
        auto lock = app_.db().lock();
        auto r = db::upsert_raw_prices(lock.conn(), rows);
        ASSERT_TRUE(r.ok()) << db::format_app_error(r.error());
    }
    // Replaces every adjusted row of the instrument.
    void set_adjusted(int64_t instrument, std::initializer_list<std::string_view> dates) {
        // The prices are half of those in add_raw and the volume is double, as after a split of 2:
        // a close of 105.5 becomes 52.75. Tests later look for 52.75 to recognise a row written
        // here.
        std::vector<db::NewDailyPriceAdjusted> rows;
        for (std::string_view d : dates)
            rows.push_back({instrument, day(d), dec("50"), dec("55"), dec("45"), dec("52.75"), 2000});
        auto lock = app_.db().lock();
        auto r = db::replace_adjusted_prices(lock.conn(), instrument, rows);
        ASSERT_TRUE(r.ok()) << db::format_app_error(r.error());
    }
    void add_action(int64_t instrument, std::string_view date, std::optional<int64_t> source) {
        auto lock = app_.db().lock();
        db::NewCorporateAction a{instrument, db::ActionType::Split, day(date), dec("2"), std::nullopt, source};
        auto r = db::upsert_corporate_action(lock.conn(), a);
        ASSERT_TRUE(r.ok()) << db::format_app_error(r.error());
    }
    int64_t add_backtest(int64_t instrument) {
        auto lock = app_.db().lock();
        auto r = db::insert_backtest(lock.conn(), test::sample_new_backtest(instrument));
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : db::format_app_error(r.error()));
        return r.ok() ? r->id : 0;
    }
    void exec(std::string_view sql) {
        auto lock = app_.db().lock();
        auto r = lock->exec(sql);
        ASSERT_TRUE(r.ok()) << sql << ": " << r.error().text();
    }
    // Reads the first column of the first row, so it serves for a COUNT(*) as well as for a single
    // flag such as is_enabled. Failure or an empty result gives -1, which no expected value
    // equals, so a broken query cannot pass for a count of 0.
    int64_t count(std::string_view sql) {
        auto lock = app_.db().lock();
        auto st = lock->prepare(sql);
        EXPECT_TRUE(st.ok()) << sql;
        if (!st.ok() || !st->step().value_or(false)) return -1;
        return st->read_i64(0).value_or(-1);
    }
    // The dates of a table's rows of one instrument, in order.
    std::vector<std::string> dates_of(std::string_view table, int64_t instrument) {
        auto lock = app_.db().lock();
        // A bound parameter cannot stand for a table name in SQL, so the name is joined into the
        // text and only the instrument is bound. ISO dates sort as text in calendar order, which
        // lets callers compare against a plain list.
        auto st = lock->prepare("SELECT date FROM " + std::string(table) + " WHERE instrument_id = ?1 ORDER BY date");
        EXPECT_TRUE(st.ok());
        std::vector<std::string> out;
        if (!st.ok() || !st->bind(1, instrument).ok()) return out;
        while (st->step().value_or(false)) out.push_back(st->read_text(0).value_or("?"));
        return out;
    }
    // Every row of every table the deletion touches, as text: equal
    // snapshots mean the database is as it was.
    std::string snapshot() {
        static constexpr std::string_view kTables[] = {
            "instruments",     "data_sources",      "daily_prices_raw", "daily_prices_adjusted",
            "index_daily_prices", "corporate_actions", "backtests",        "backtest_trades",
        };
        auto lock = app_.db().lock();
        std::string out;
        for (std::string_view table : kTables) {
            // A fixed row order is needed for two snapshots to compare equal; SQL promises none
            // without ORDER BY. Every table in the list must therefore have an id column.
            auto st = lock->prepare("SELECT * FROM " + std::string(table) + " ORDER BY id");
            EXPECT_TRUE(st.ok()) << table;
            if (!st.ok()) continue;
            out += std::string(table) + ":\n";
            while (st->step().value_or(false)) {
                for (int c = 0; c < st->column_count(); ++c) {
                    switch (st->column_type(c)) {
                        case db::StorageClass::Null: out += "NULL"; break;
                        case db::StorageClass::Integer: out += std::to_string(st->read_i64(c).value_or(0)); break;
                        case db::StorageClass::Text: out += st->read_text(c).value_or("?"); break;
                        default: out += "<other>"; break;
                    }
                    // The separator keeps neighbouring values apart: 1 and 23 give "1|23|" while
                    // 12 and 3 give "12|3|", and without it both would read 123.
                    out += '|';
                }
                out += '\n';
            }
        }
        return out;
    }

    app::Answer remove(int64_t id) { return app_.call("delete_data_source", json{{"sourceId", id}}); }

    test::StartedApp app_;
};

TEST_F(DataSourceCommands, ListsHighestPriorityFirstWithEveryKeyInOrder) {
    EXPECT_EQ(ok_text(app_.call("list_data_sources")), "[]");

    // The sources go in with priorities 2, 1 and 3, so neither insertion order nor its reverse
    // gives the expected order of 3, 2, 1.
    const int64_t sbi = add_source(db::SourceType::SbiHyperSbi2, "sbi_hyper_sbi2");
    const int64_t mine =
        add_source(db::SourceType::CustomCsv, "my broker", 1, std::string(R"({"date_column":0})"));
    const int64_t vip = add_source(db::SourceType::YahooFinanceVip, "yahoo_finance_vip");
    // Stored with a space between date and time, the value comes back with a T: 2025-01-31
    // 09:15:00 is answered as 2025-01-31T09:15:00.
    exec("UPDATE data_sources SET last_synced_at = '2025-01-31 09:15:00' WHERE id = " + std::to_string(vip));
    exec("UPDATE data_sources SET is_enabled = 0 WHERE id = " + std::to_string(mine));

    // The comparison is on the whole text, since parsed JSON objects would compare equal whatever
    // their key order. The configuration is answered as a string holding JSON, hence the escaped
    // quotes around date_column, and not as a nested object.
    const std::string expected =
        "[{\"id\":" + std::to_string(vip) +
        R"(,"source_type":"YahooFinanceVip","source_name":"yahoo_finance_vip","config_json":null,"priority":3,)"
        R"("last_synced_at":"2025-01-31T09:15:00","is_enabled":true},)"
        "{\"id\":" + std::to_string(sbi) +
        R"(,"source_type":"SbiHyperSbi2","source_name":"sbi_hyper_sbi2","config_json":null,"priority":2,)"
        R"("last_synced_at":null,"is_enabled":true},)"
        "{\"id\":" + std::to_string(mine) +
        R"(,"source_type":"CustomCsv","source_name":"my broker","config_json":"{\"date_column\":0}","priority":1,)"
        R"("last_synced_at":null,"is_enabled":false}])";
    EXPECT_EQ(ok_text(app_.call("list_data_sources")), expected);
}

TEST_F(DataSourceCommands, StatsCountOnlyTheSourcesOwnRawPrices) {
    const int64_t a = add_source(db::SourceType::SbiHyperSbi2, "sbi_hyper_sbi2");
    const int64_t b = add_source(db::SourceType::InvestingCom, "investing_com");
    const int64_t x = add_instrument("7203");
    const int64_t y = add_instrument("9984");
    {
        // 250 consecutive days from 2023-01-01 reach 2023-09-07. Odd steps go to x and even ones
        // to y, 125 rows each, so the 250 expected for source a can only come from counting across
        // both instruments.
        std::vector<db::NewDailyPriceRaw> rows;
        Date d = day("2023-01-01");
        for (int i = 0; i < 250; ++i, d = add_days(d, 1))
            rows.push_back({i % 2 ? x : y, d, dec("1"), dec("1"), dec("1"), dec("1"), 1, a});
        auto lock = app_.db().lock();
        ASSERT_TRUE(db::upsert_raw_prices(lock.conn(), rows).ok());
    }
    // This date lies after the last one above, so it replaces no row of source a. Instrument x now
    // has 126 rows, 125 from a and 1 from b, and a count that ignored the source would show.
    add_raw(x, b, {"2024-06-03"});

    const auto stats = [&](int64_t id) { return ok_text(app_.call("get_data_source_stats", json{{"sourceId", id}})); };
    EXPECT_EQ(stats(a), "{\"source_id\":" + std::to_string(a) + ",\"price_count\":250}");
    EXPECT_EQ(stats(b), "{\"source_id\":" + std::to_string(b) + ",\"price_count\":1}");
    // An id that names no source is not looked up.
    EXPECT_EQ(stats(42), R"({"source_id":42,"price_count":0})");
    EXPECT_EQ(stats(-7), R"({"source_id":-7,"price_count":0})");
}

TEST_F(DataSourceCommands, ToggleStoresTheFlagAndAnswersTheSource) {
    const int64_t id = add_source(db::SourceType::RakutenMarketSpeed2, "rakuten_marketspeed2");
    const auto toggle = [&](int64_t source, bool on) {
        return app_.call("toggle_data_source", json{{"sourceId", source}, {"isEnabled", on}});
    };
    const auto answer = [&](bool on) {
        return "{\"id\":" + std::to_string(id) +
               R"(,"source_type":"RakutenMarketSpeed2","source_name":"rakuten_marketspeed2","config_json":null,)"
               R"("priority":2,"last_synced_at":null,"is_enabled":)" +
               (on ? "true" : "false") + "}";
    };

    EXPECT_EQ(ok_text(toggle(id, false)), answer(false));
    EXPECT_EQ(count("SELECT is_enabled FROM data_sources"), 0);
    // The value it already has still counts as a change.
    EXPECT_EQ(ok_text(toggle(id, false)), answer(false));
    EXPECT_EQ(ok_text(toggle(id, true)), answer(true));
    EXPECT_EQ(count("SELECT is_enabled FROM data_sources"), 1);

    EXPECT_EQ(err_text(toggle(42, false)), "DataSource with id 42 not found");
    // The refused call asked for false, so a flag still at 1 shows that it did not fall on the
    // existing source.
    EXPECT_EQ(count("SELECT is_enabled FROM data_sources"), 1);
}

TEST_F(DataSourceCommands, ArgumentsAreReadBeforeTheDatabase) {
    const int64_t id = add_source(db::SourceType::SbiHyperSbi2, "sbi_hyper_sbi2");
    // The id is valid, which leaves the flag as the sole reason for refusal: the integer 0 is not
    // taken for false.
    EXPECT_EQ(err_text(app_.call("toggle_data_source", json{{"sourceId", id}, {"isEnabled", 0}})),
              "invalid args `isEnabled` for command `toggle_data_source`: invalid type: integer `0`, expected a boolean");
    EXPECT_EQ(count("SELECT is_enabled FROM data_sources"), 1);
    EXPECT_EQ(err_text(app_.call("delete_data_source", json::object())),
              "invalid args `sourceId` for command `delete_data_source`: "
              "command delete_data_source missing required key sourceId");
    EXPECT_EQ(count("SELECT COUNT(*) FROM data_sources"), 1);
}

// Two sources and instruments in each situation a deletion meets.
class DeleteDataSource : public DataSourceCommands {
protected:
    // Sources and instruments come first, as prices, actions and runs store their ids. The cases
    // below differ in two respects: whose raw prices an instrument has, and whether a stored run
    // or trade refers to it.
    void SetUp() override {
        gone = add_source(db::SourceType::SbiHyperSbi2, "sbi_hyper_sbi2");
        kept = add_source(db::SourceType::YahooFinanceUs, "yahoo_finance_us");

        // Only the deleted source's prices, nothing else refers to it.
        lone = add_instrument("1301");
        add_raw(lone, gone, {"2024-01-04", "2024-01-05"});
        set_adjusted(lone, {"2024-01-04", "2024-01-05"});
        add_action(lone, "2024-01-05", gone);
        add_action(lone, "2023-06-01", std::nullopt);

        // Only the deleted source's prices, but a stored run names it.
        tested = add_instrument("7203");
        add_raw(tested, gone, {"2024-01-04", "2024-01-05"});
        set_adjusted(tested, {"2024-01-04", "2024-01-05"});
        add_action(tested, "2024-01-05", gone);
        add_action(tested, "2023-06-01", std::nullopt);
        add_backtest(tested);

        // Some dates from each source; adjusted rows on all of them.
        mixed = add_instrument("9984");
        add_raw(mixed, gone, {"2024-01-04", "2024-01-05"});
        add_raw(mixed, kept, {"2024-01-08", "2024-01-09"});
        set_adjusted(mixed, {"2024-01-04", "2024-01-05", "2024-01-08", "2024-01-09"});

        // The other source only, with the adjusted rows of its file.
        us = add_instrument("AAPL");
        add_raw(us, kept, {"2024-01-04", "2024-01-05"});
        set_adjusted(us, {"2024-01-04", "2024-01-05"});

        // No prices at all, but a trade of a stored run names it.
        traded = add_instrument("8306");
        // The run is for mixed and only its trade names traded, so traded is referred to from
        // backtest_trades alone. It also brings the number of stored runs to two.
        const int64_t run = add_backtest(mixed);
        exec("INSERT INTO backtest_trades (backtest_id, instrument_id, entry_date, entry_price, quantity) VALUES (" +
             std::to_string(run) + ", " + std::to_string(traded) + ", '2024-01-04', '100', 1)");

        // No prices, nothing refers to it: swept along by the clean-up.
        empty = add_instrument("0000");
        add_action(empty, "2024-01-04", std::nullopt);

        // The two index rows share a date and differ in code and source, so a deletion by source
        // takes N225 and leaves SPX.
        exec("INSERT INTO index_daily_prices (index_code, date, open, high, low, close, source_id) VALUES "
             "('N225', '2024-01-04', '1', '1', '1', '1', " + std::to_string(gone) + "), "
             "('SPX', '2024-01-04', '1', '1', '1', '1', " + std::to_string(kept) + ")");
    }

    bool has_instrument(int64_t id) {
        return count("SELECT COUNT(*) FROM instruments WHERE id = " + std::to_string(id)) == 1;
    }
    // The list keeps the order in which the repository returns the actions. For tested the older
    // action is expected first, 2023-06-01 before 2024-01-05, although SetUp adds them the other
    // way round.
    std::vector<std::optional<int64_t>> action_sources(int64_t instrument) {
        auto lock = app_.db().lock();
        auto list = db::select_corporate_actions(lock.conn(), instrument);
        EXPECT_TRUE(list.ok());
        std::vector<std::optional<int64_t>> out;
        if (list.ok())
            for (const auto& a : *list) out.push_back(a.source_id);
        return out;
    }

    int64_t gone = 0, kept = 0;
    int64_t lone = 0, tested = 0, mixed = 0, us = 0, traded = 0, empty = 0;
};

TEST_F(DeleteDataSource, RemovesTheSourceWithItsPricesAndTheInstrumentsLeftWithout) {
    ASSERT_EQ(ok_text(remove(gone)), "null");

    EXPECT_EQ(count("SELECT COUNT(*) FROM data_sources WHERE id = " + std::to_string(gone)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM daily_prices_raw WHERE source_id = " + std::to_string(gone)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM index_daily_prices"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM index_daily_prices WHERE index_code = 'SPX'"), 1);

    // Nothing left to show for it: the instrument goes with everything it had.
    EXPECT_FALSE(has_instrument(lone));
    EXPECT_EQ(count("SELECT COUNT(*) FROM corporate_actions WHERE instrument_id = " + std::to_string(lone)), 0);
    EXPECT_TRUE(dates_of("daily_prices_adjusted", lone).empty());
    // The clean-up covers every instrument, not only the source's.
    EXPECT_FALSE(has_instrument(empty));
    EXPECT_EQ(count("SELECT COUNT(*) FROM corporate_actions WHERE instrument_id = " + std::to_string(empty)), 0);

    // A stored run or trade keeps its instrument and the corporate actions,
    // which lose only the deleted source.
    EXPECT_TRUE(has_instrument(tested));
    EXPECT_TRUE(has_instrument(traded));
    // Had the sourced action been deleted rather than detached, the list would hold one entry
    // instead of two.
    EXPECT_EQ(action_sources(tested), (std::vector<std::optional<int64_t>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM backtests"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM backtest_trades"), 1);

    // The other source's prices stay untouched.
    EXPECT_EQ(dates_of("daily_prices_raw", mixed), (std::vector<std::string>{"2024-01-08", "2024-01-09"}));
    EXPECT_EQ(dates_of("daily_prices_raw", us), (std::vector<std::string>{"2024-01-04", "2024-01-05"}));
    EXPECT_EQ(dates_of("daily_prices_adjusted", us), (std::vector<std::string>{"2024-01-04", "2024-01-05"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM daily_prices_adjusted WHERE adj_close = '52.75' AND instrument_id = " +
                    std::to_string(us)),
              2);
}

// An adjusted row names no source, so whether it stays depends on the raw prices left for its
// instrument and date. For mixed, four adjusted dates shrink to the two that the other source
// still covers.
TEST_F(DeleteDataSource, AdjustedPricesGoWithTheRawPricesOfTheirDate) {
    ASSERT_EQ(ok_text(remove(gone)), "null");
    // The run's instrument keeps no adjusted price for dates it has no raw
    // price of any more, or a backtest would still run on them.
    EXPECT_TRUE(dates_of("daily_prices_adjusted", tested).empty());
    // Dates that keep a raw price of the other source keep their adjusted
    // rows as they were, without a rebuild.
    EXPECT_EQ(dates_of("daily_prices_adjusted", mixed), (std::vector<std::string>{"2024-01-08", "2024-01-09"}));
    // These are still the rows from SetUp: mixed has no split, so nothing on record would turn its
    // raw close of 105.5 into 52.75 again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM daily_prices_adjusted WHERE adj_close = '52.75' AND instrument_id = " +
                    std::to_string(mixed)),
              2);
}

// Here the roles are swapped: us loses its only prices and goes, since no run or trade names it,
// while tested has nothing from this source and keeps its rows.
TEST_F(DeleteDataSource, DeletingTheOtherSourceTakesItsFileAdjustedRows) {
    ASSERT_EQ(ok_text(remove(kept)), "null");
    EXPECT_FALSE(has_instrument(us));
    EXPECT_EQ(dates_of("daily_prices_adjusted", mixed), (std::vector<std::string>{"2024-01-04", "2024-01-05"}));
    EXPECT_EQ(dates_of("daily_prices_adjusted", tested), (std::vector<std::string>{"2024-01-04", "2024-01-05"}));
    // The action from the source that remains keeps its id; detaching is limited to the deleted
    // source.
    EXPECT_EQ(action_sources(tested), (std::vector<std::optional<int64_t>>{std::nullopt, gone}));
}

TEST_F(DeleteDataSource, AnUnknownSourceChangesNothing) {
    const std::string before = snapshot();
    EXPECT_EQ(err_text(remove(42)), "DataSource with id 42 not found");
    EXPECT_EQ(snapshot(), before);
    // A second deletion of the same source is an unknown source too.
    ASSERT_EQ(ok_text(remove(gone)), "null");
    const std::string after = snapshot();
    EXPECT_EQ(err_text(remove(gone)), "DataSource with id " + std::to_string(gone) + " not found");
    EXPECT_EQ(snapshot(), after);
}

TEST_F(DeleteDataSource, AFailureAtAnyStatementLeavesEverythingAsItWas) {
    // SQLite triggers run once per affected row, so a case only fails the command if the fixture
    // gives that statement a row to work on. SetUp does: sourced actions, the N225 row, prices of
    // both kinds, and instruments due to be swept.
    const struct {
        const char* what;
        std::string_view trigger;
    } cases[] = {
        {"detaching the corporate actions", "BEFORE UPDATE ON corporate_actions"},
        {"the index prices", "BEFORE DELETE ON index_daily_prices"},
        {"the adjusted prices", "BEFORE DELETE ON daily_prices_adjusted"},
        {"the raw prices", "BEFORE DELETE ON daily_prices_raw"},
        {"the source row", "BEFORE DELETE ON data_sources"},
        {"the orphan corporate actions", "BEFORE DELETE ON corporate_actions"},
        {"the last orphan statement", "BEFORE DELETE ON instruments"},
    };
    // One snapshot serves all the cases, because each must leave the database exactly as it found
    // it.
    const std::string before = snapshot();
    for (const auto& c : cases) {
        // RAISE(ABORT) undoes only the statement that hit the trigger and leaves the transaction
        // open, with earlier statements still in effect. The snapshot can match only if the
        // command itself rolls those back.
        exec("CREATE TRIGGER refuse " + std::string(c.trigger) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        EXPECT_EQ(err_text(remove(gone)), "A database error occurred") << c.what;
        exec("DROP TRIGGER refuse");
        EXPECT_EQ(snapshot(), before) << c.what;
    }
    // The connection is left without an open transaction.
    EXPECT_EQ(ok_text(remove(gone)), "null");
    EXPECT_FALSE(has_instrument(lone));
}

}  // namespace
}  // namespace kovalo::commands
