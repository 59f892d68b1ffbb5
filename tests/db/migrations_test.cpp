// The migration list and its runner on real database files: the resulting
// schema column by column, the rewrites of migrations 4 and 12, and the
// runner's bookkeeping and failures.
#include "db/migrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kovalo::db {
namespace {

// Runs a query and answers every row as texts (NULL as "NULL").
std::vector<std::vector<std::string>> rows(Connection& conn, const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st.ok()) << sql << ": " << (st.ok() ? "" : st.error().text());
    if (!st.ok()) return out;
    // A step that fails ends the loop just as the last row does, so the caller gets the rows read
    // up to that point.
    while (st->step().value_or(false)) {
        std::vector<std::string> row;
        for (int i = 0; i < st->column_count(); ++i) {
            // SQLite types belong to the value and not to the column, so the type is asked again
            // for each cell. Integers become decimal text, which is why the tests compare counts
            // and flags with strings such as "1".
            auto type = st->column_type(i);
            if (type == StorageClass::Null) row.push_back("NULL");
            else if (type == StorageClass::Integer) row.push_back(std::to_string(st->read_i64(i).value()));
            else row.push_back(st->read_text(i).value_or("?"));
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::string one(Connection& conn, const std::string& sql) {
    auto r = rows(conn, sql);
    return r.empty() || r[0].empty() ? "<none>" : r[0][0];
}

// Opens a bare database file without applying any migration, so a test can stop at an older
// version, store rows as that version allowed them, and then migrate further.
class MigrationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Connection::open(dir_ / "m.db");
        ASSERT_TRUE(opened.ok());
        conn_ = std::move(opened).value();
        // SQLite leaves foreign keys unenforced unless the connection asks for them; without this
        // the dangling delete would succeed.
        ASSERT_TRUE(conn_.exec("PRAGMA foreign_keys=ON").ok());
    }

    // Applies the built-in list up to and including `version`.
    void migrate_to(int version) {
        auto all = schema_migrations();
        // Takes the first entries by count, which equals the version only because the list runs 1,
        // 2, 3 without gaps, as the MigrationList test checks. migrate_to(4) passes entries 0 to
        // 3. The version must not exceed the length of the list.
        auto r = run_migrations(conn_, all.first(static_cast<size_t>(version)));
        ASSERT_TRUE(r.ok()) << format_app_error(r.error());
    }

    void migrate_all() {
        auto r = run_migrations(conn_);
        ASSERT_TRUE(r.ok()) << format_app_error(r.error());
    }

    // Declared before the connection because members are destroyed in reverse order: the
    // connection goes first, then the directory that holds its file.
    test::TempDir dir_;
    Connection conn_;
};

TEST(MigrationList, HoldsSeventeenVersionsInOrderWithTheirNames) {
    // The position gives the version, so index 0 is version 1. The null at index 15 leaves the
    // name of version 16 unchecked while its number is still compared. A new migration needs an
    // entry here and a higher count below.
    const char* names[] = {"initial_schema", "add_equity_curve", "add_settings", "migrate_params_json",
                           "add_trade_direction", "add_execution_fields", "add_backtest_instrument_id",
                           "add_tags_memo", "add_avg_profit_loss", "add_favorite", "add_adjustment_method",
                           "corporate_action_nullable_source", "add_benchmark_curve", "add_execution_settings",
                           "add_trade_legs", nullptr, "add_warmup_warning"};
    auto list = schema_migrations();
    ASSERT_EQ(list.size(), 17u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].version, static_cast<int32_t>(i + 1));
        if (names[i]) {
            EXPECT_EQ(list[i].name, names[i]);
        }
    }
}

TEST_F(MigrationsTest, AFreshDatabaseGetsAllOnceAndARerunNothing) {
    migrate_all();
    auto recorded = rows(conn_, "SELECT version, name FROM _migrations ORDER BY version");
    ASSERT_EQ(recorded.size(), 17u);
    for (size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(recorded[i][0], std::to_string(i + 1));
        // The recorded name is compared with the list itself, which covers version 16 too.
        EXPECT_EQ(recorded[i][1], schema_migrations()[i].name);
    }
    // Column-adding migrations would fail if run again; a rerun must skip them.
    migrate_all();
    EXPECT_EQ(one(conn_, "SELECT count(*) FROM _migrations"), "17");
    // GLOB answers 1 when the text has the shape 2024-01-31 12:34:56. It checks the digits and
    // separators, not whether the date exists.
    EXPECT_EQ(one(conn_, "SELECT applied_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]' "
                         "FROM _migrations WHERE version = 1"),
              "1");
}

TEST_F(MigrationsTest, ARecordedVersionAboveTheListAppliesNothing) {
    // Version 18 lies just above the last built-in one, 17. The runner goes by the highest
    // recorded version, so it finds nothing to do even though none of the 17 has run here.
    ASSERT_TRUE(conn_.exec("CREATE TABLE _migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                           "applied_at TEXT NOT NULL DEFAULT (datetime('now')));"
                           "INSERT INTO _migrations (version, name) VALUES (18, 'from_the_future');")
                    .ok());
    migrate_all();
    // The first migration would have created this table, so its absence proves that nothing was
    // applied.
    EXPECT_EQ(one(conn_, "SELECT count(*) FROM sqlite_master WHERE name = 'instruments'"), "0");
}

TEST_F(MigrationsTest, VersionsBelowTheHighestRecordedOneAreNotFilledIn) {
    migrate_to(2);
    // Leaves version 2 as the highest recorded one with a gap below it. The runner must go on with
    // 3.
    ASSERT_TRUE(conn_.exec("DELETE FROM _migrations WHERE version = 1").ok());
    migrate_all();  // would fail on version 2's columns if it started over
    // Version 1 is not recorded again either, so the smallest number stays 2.
    EXPECT_EQ(one(conn_, "SELECT min(version) FROM _migrations"), "2");
}

// --- the resulting schema ---------------------------------------------------

struct Column {
    const char* name;
    const char* type;
    bool not_null;
    const char* default_value;  // as SQLite keeps the expression; null for none
    bool primary_key;
};

constexpr bool N = true;   // NOT NULL
constexpr bool Y = false;  // NULL allowed

// Compares columns by position, so their order counts as well as their contents. Columns added by
// a later migration stand after the older ones; a column moved within its table fails here even if
// its definition is unchanged.
void expect_columns(Connection& conn, const std::string& table, const std::vector<Column>& expected,
                    bool autoincrement = true) {
    SCOPED_TRACE(table);
    // The name notnull is quoted because NOTNULL is also an SQLite operator.
    auto got = rows(conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
    // Must be fatal: the loop indexes both lists with the same counter.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(got[i][0], expected[i].name);
        EXPECT_EQ(got[i][1], expected[i].type);
        EXPECT_EQ(got[i][2], expected[i].not_null ? "1" : "0");
        // The default is kept as expression text, so a string default carries its own quotes:
        // 'stock' is seven characters. A column without a default arrives from rows as "NULL".
        EXPECT_EQ(got[i][3], expected[i].default_value ? expected[i].default_value : "NULL");
        // SQLite reports the column's place within the key, counted from 1, and 0 outside it. The
        // keys here have one column, so 1 and 0 are enough.
        EXPECT_EQ(got[i][4], expected[i].primary_key ? "1" : "0");
    }
    // Every PK is INTEGER PRIMARY KEY AUTOINCREMENT, so ids are never reused.
    if (autoincrement) {
        // The column listing does not show AUTOINCREMENT, so it is looked for in the stored CREATE
        // statement.
        EXPECT_NE(one(conn, "SELECT sql FROM sqlite_master WHERE name = '" + table + "'").find("AUTOINCREMENT"),
                  std::string::npos);
    }
}

// Named indexes and the UNIQUE constraints (SQLite's automatic indexes), as
// "name(col,col)" or "unique(col,col)".
std::vector<std::string> indexes(Connection& conn, const std::string& table) {
    std::vector<std::string> out;
    // The origin is c for an index made by CREATE INDEX and u for one that backs a UNIQUE
    // constraint. Sorting by it puts the named indexes first, the order in which the expectations
    // are written.
    for (auto& idx : rows(conn, "SELECT name, \"unique\", origin FROM pragma_index_list('" + table +
                                    "') ORDER BY origin, name")) {
        std::string cols;
        // The order of columns decides which lookups an index can serve, so they are listed by
        // their place in the index and not by name.
        for (auto& c : rows(conn, "SELECT name FROM pragma_index_info('" + idx[0] + "') ORDER BY seqno"))
            cols += (cols.empty() ? "" : ",") + c[0];
        // SQLite makes up the names of its automatic indexes, so these are shown as "unique" and
        // only their columns are compared.
        out.push_back((idx[2] == "c" ? idx[0] : std::string("unique")) + "(" + cols + ")");
    }
    return out;
}

// Describes each reference as column->table(column), sorted by the referring column. A suffix is
// added when an update or delete action is set, so a cascade that slips into the schema changes
// the text and fails the comparison.
std::vector<std::string> foreign_keys(Connection& conn, const std::string& table) {
    std::vector<std::string> out;
    for (auto& fk : rows(conn, "SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM pragma_foreign_key_list('" +
                                   table + "') ORDER BY \"from\""))
        out.push_back(fk[0] + "->" + fk[1] + "(" + fk[2] + ")" +
                      (fk[3] == "NO ACTION" && fk[4] == "NO ACTION" ? "" : " with action"));
    return out;
}

using Strings = std::vector<std::string>;

TEST_F(MigrationsTest, ResultingSchemaMatchesTheTables) {
    migrate_all();
    const char* now = "datetime('now')";

    // The id is listed as nullable because SQLite reports a declared NOT NULL here, and INTEGER
    // PRIMARY KEY does not include one. The ids of the other tables read the same way.
    expect_columns(conn_, "instruments",
                   {{"id", "INTEGER", Y, nullptr, true},
                    {"code", "TEXT", N, nullptr, false},
                    {"name", "TEXT", N, nullptr, false},
                    {"market_code", "TEXT", Y, nullptr, false},
                    {"market_name", "TEXT", Y, nullptr, false},
                    {"sector_code", "TEXT", Y, nullptr, false},
                    {"sector_name", "TEXT", Y, nullptr, false},
                    {"instrument_type", "TEXT", N, "'stock'", false},
                    {"listed_at", "TEXT", Y, nullptr, false},
                    {"delisted_at", "TEXT", Y, nullptr, false},
                    {"is_active", "INTEGER", N, "1", false}});
    // The code is covered twice, by a named index and by the one behind its UNIQUE constraint.
    EXPECT_EQ(indexes(conn_, "instruments"),
              (Strings{"idx_instruments_code(code)", "idx_instruments_name(name)", "unique(code)"}));
    EXPECT_EQ(foreign_keys(conn_, "instruments"), Strings{});

    expect_columns(conn_, "data_sources",
                   {{"id", "INTEGER", Y, nullptr, true},
                    {"source_type", "TEXT", N, nullptr, false},
                    {"source_name", "TEXT", N, nullptr, false},
                    {"config_json", "TEXT", Y, nullptr, false},
                    {"priority", "INTEGER", N, "1", false},
                    {"last_synced_at", "TEXT", Y, nullptr, false},
                    {"is_enabled", "INTEGER", N, "1", false}});
    EXPECT_EQ(indexes(conn_, "data_sources"), Strings{});

    expect_columns(conn_, "corporate_actions",
                   {{"id", "INTEGER", Y, nullptr, true},
                    {"instrument_id", "INTEGER", N, nullptr, false},
                    {"action_type", "TEXT", N, nullptr, false},
                    {"effective_date", "TEXT", N, nullptr, false},
                    {"ratio", "TEXT", Y, nullptr, false},
                    {"cash_amount", "TEXT", Y, nullptr, false},
                    {"source_id", "INTEGER", Y, nullptr, false},
                    {"imported_at", "TEXT", N, now, false}});
    // Migration 12 rebuilds this table, and in SQLite a dropped table takes its indexes with it,
    // so this also checks that the named index exists after the rebuild. With the action type in
    // the key, a split and a dividend may share a date but two splits may not.
    EXPECT_EQ(indexes(conn_, "corporate_actions"),
              (Strings{"idx_corporate_actions_instrument(instrument_id,effective_date)",
                       "unique(instrument_id,effective_date,action_type)"}));
    EXPECT_EQ(foreign_keys(conn_, "corporate_actions"),
              (Strings{"instrument_id->instruments(id)", "source_id->data_sources(id)"}));

    expect_columns(conn_, "daily_prices_raw",
                   {{"id", "INTEGER", Y, nullptr, true},
                    {"instrument_id", "INTEGER", N, nullptr, false},
                    {"date", "TEXT", N, nullptr, false},
                    {"open", "TEXT", N, nullptr, false},
                    {"high", "TEXT", N, nullptr, false},
                    {"low", "TEXT", N, nullptr, false},
                    {"close", "TEXT", N, nullptr, false},
                    {"volume", "INTEGER", N, nullptr, false},
                    {"source_id", "INTEGER", N, nullptr, false},
                    {"imported_at", "TEXT", N, now, false}});
    // The source is not part of the key, so an instrument has at most one raw price per day
    // whichever source supplied it.
    EXPECT_EQ(indexes(conn_, "daily_prices_raw"),
              (Strings{"idx_daily_prices_raw_date(instrument_id,date)", "unique(instrument_id,date)"}));
    EXPECT_EQ(foreign_keys(conn_, "daily_prices_raw"),
              (Strings{"instrument_id->instruments(id)", "source_id->data_sources(id)"}));

    expect_columns(conn_, "daily_prices_adjusted",
                   {{"id", "INTEGER", Y, nullptr, true},
                    {"instrument_id", "INTEGER", N, nullptr, false},
                    {"date", "TEXT", N, nullptr, false},
                    {"adj_open", "TEXT", N, nullptr, false},
                    {"adj_high", "TEXT", N, nullptr, false},
                    {"adj_low", "TEXT", N, nullptr, false},
                    {"adj_close", "TEXT", N, nullptr, false},
                    {"adj_volume", "INTEGER", N, nullptr, false}});
    EXPECT_EQ(indexes(conn_, "daily_prices_adjusted"),
              (Strings{"idx_daily_prices_adjusted_date(instrument_id,date)", "unique(instrument_id,date)"}));
    EXPECT_EQ(foreign_keys(conn_, "daily_prices_adjusted"), Strings{"instrument_id->instruments(id)"});

    expect_columns(conn_, "index_daily_prices",
                   {{"id", "INTEGER", Y, nullptr, true},
                    {"index_code", "TEXT", N, nullptr, false},
                    {"date", "TEXT", N, nullptr, false},
                    {"open", "TEXT", N, nullptr, false},
                    {"high", "TEXT", N, nullptr, false},
                    {"low", "TEXT", N, nullptr, false},
                    {"close", "TEXT", N, nullptr, false},
                    {"source_id", "INTEGER", N, nullptr, false}});
    EXPECT_EQ(indexes(conn_, "index_daily_prices"),
              (Strings{"idx_index_daily_prices_date(index_code,date)", "unique(index_code,date)"}));
    EXPECT_EQ(foreign_keys(conn_, "index_daily_prices"), Strings{"source_id->data_sources(id)"});

    // Columns from lot_size onwards were appended after completed_at by later migrations and must
    // keep that order. The sizing default is compared as exact text, so even a change in the order
    // of its JSON keys is a schema change.
    expect_columns(
        conn_, "backtests",
        {{"id", "INTEGER", Y, nullptr, true},
         {"name", "TEXT", N, nullptr, false},
         {"status", "TEXT", N, "'pending'", false},
         {"from_date", "TEXT", N, nullptr, false},
         {"to_date", "TEXT", N, nullptr, false},
         {"strategy_type", "TEXT", N, nullptr, false},
         {"params_json", "TEXT", N, nullptr, false},
         {"initial_cash", "TEXT", N, nullptr, false},
         {"commission_json", "TEXT", N, "'{}'", false},
         {"slippage_json", "TEXT", N, "'{}'", false},
         {"engine_version", "TEXT", N, nullptr, false},
         {"created_at", "TEXT", N, now, false},
         {"completed_at", "TEXT", Y, nullptr, false},
         {"lot_size", "INTEGER", N, "1", false},
         {"order_validity_days", "INTEGER", N, "0", false},
         {"instrument_id", "INTEGER", N, "0", false},
         {"tags", "TEXT", N, "''", false},
         {"memo", "TEXT", N, "''", false},
         {"is_favorite", "INTEGER", N, "0", false},
         {"adjustment_method", "TEXT", N, "'none'", false},
         {"position_sizing_json", "TEXT", N, R"('{"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null}')",
          false},
         {"take_profit_pct", "TEXT", Y, nullptr, false},
         {"stop_loss_pct", "TEXT", Y, nullptr, false},
         {"order_type_json", "TEXT", Y, nullptr, false},
         {"allow_short", "INTEGER", N, "0", false}});
    // Ids from AUTOINCREMENT normally start at 1, so the default instrument_id of 0 names no
    // instrument; with an enforced foreign key it would be a dangling reference.
    EXPECT_EQ(indexes(conn_, "backtests"), Strings{});
    EXPECT_EQ(foreign_keys(conn_, "backtests"), Strings{});  // instrument_id has none

    expect_columns(conn_, "backtest_results",
                   {{"id", "INTEGER", Y, nullptr, true},
                    {"backtest_id", "INTEGER", N, nullptr, false},
                    {"total_return", "TEXT", N, nullptr, false},
                    {"cagr", "TEXT", N, nullptr, false},
                    {"max_drawdown", "TEXT", N, nullptr, false},
                    {"win_rate", "TEXT", N, nullptr, false},
                    {"trade_count", "INTEGER", N, nullptr, false},
                    {"sharpe_ratio", "TEXT", N, nullptr, false},
                    {"profit_factor", "TEXT", N, nullptr, false},
                    {"benchmark_return", "TEXT", Y, nullptr, false},
                    {"excess_return", "TEXT", Y, nullptr, false},
                    {"equity_curve_json", "TEXT", N, "'[]'", false},
                    {"equity_curve_dates_json", "TEXT", N, "'[]'", false},
                    {"avg_profit", "TEXT", N, "'0'", false},
                    {"avg_loss", "TEXT", N, "'0'", false},
                    {"benchmark_equity_curve_json", "TEXT", Y, nullptr, false},
                    {"benchmark_equity_dates_json", "TEXT", Y, nullptr, false},
                    {"warmup_warning", "TEXT", Y, nullptr, false}});
    // One result at most per backtest, enforced by the constraint, whereas the trades below have a
    // plain index because a backtest can own many.
    EXPECT_EQ(indexes(conn_, "backtest_results"), Strings{"unique(backtest_id)"});
    EXPECT_EQ(foreign_keys(conn_, "backtest_results"), Strings{"backtest_id->backtests(id)"});

    expect_columns(conn_, "backtest_trades",
                   {{"id", "INTEGER", Y, nullptr, true},
                    {"backtest_id", "INTEGER", N, nullptr, false},
                    {"instrument_id", "INTEGER", N, nullptr, false},
                    {"entry_date", "TEXT", N, nullptr, false},
                    {"exit_date", "TEXT", Y, nullptr, false},
                    {"entry_price", "TEXT", N, nullptr, false},
                    {"exit_price", "TEXT", Y, nullptr, false},
                    {"quantity", "INTEGER", N, nullptr, false},
                    {"net_profit", "TEXT", Y, nullptr, false},
                    {"direction", "TEXT", N, "'long'", false},
                    {"legs_json", "TEXT", Y, nullptr, false}});
    EXPECT_EQ(indexes(conn_, "backtest_trades"), Strings{"idx_backtest_trades_backtest(backtest_id)"});
    EXPECT_EQ(foreign_keys(conn_, "backtest_trades"),
              (Strings{"backtest_id->backtests(id)", "instrument_id->instruments(id)"}));

    // The key is text, which cannot be AUTOINCREMENT, so that check is switched off. SQLite does
    // not imply NOT NULL for such a key, hence the nullable entry.
    expect_columns(conn_, "user_settings",
                   {{"key", "TEXT", Y, nullptr, true},
                    {"value", "TEXT", N, nullptr, false},
                    {"updated_at", "TEXT", N, now, false}},
                   false);
    // Version numbers come from the migration list and are never generated, so AUTOINCREMENT is
    // not expected here.
    expect_columns(conn_, "_migrations",
                   {{"version", "INTEGER", Y, nullptr, true},
                    {"name", "TEXT", N, nullptr, false},
                    {"applied_at", "TEXT", N, now, false}},
                   false);

    // The exact list catches a leftover helper table as well as a missing one. Names beginning
    // with sqlite_ are left out because AUTOINCREMENT makes SQLite keep a table of its own,
    // sqlite_sequence.
    EXPECT_EQ(one(conn_, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                         "AND name NOT LIKE 'sqlite_%' ORDER BY name)"),
              "_migrations,backtest_results,backtest_trades,backtests,corporate_actions,daily_prices_adjusted,"
              "daily_prices_raw,data_sources,index_daily_prices,instruments,user_settings");
    // No column is limited to certain values by the database: texts such as action_type or status
    // are for the code that writes them to keep valid.
    EXPECT_EQ(one(conn_, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view') OR sql LIKE '%CHECK%'"),
              "0");
}

TEST_F(MigrationsTest, ConstraintsRefuseDuplicatesAndDanglingDeletes) {
    migrate_all();
    // Parents go in before the rows that refer to them, since these foreign keys are checked at
    // once. The database is fresh, so the first row of each table gets id 1, and the literal 1 in
    // the later inserts relies on that.
    ASSERT_TRUE(conn_.exec(
                         "INSERT INTO instruments (code, name) VALUES ('7203', 'Toyota');"
                         "INSERT INTO data_sources (source_type, source_name) VALUES ('custom_csv', 'mine');"
                         "INSERT INTO daily_prices_raw (instrument_id, date, open, high, low, close, volume, source_id)"
                         " VALUES (1, '2024-01-04', '1', '1', '1', '1', 1, 1);"
                         "INSERT INTO daily_prices_adjusted (instrument_id, date, adj_open, adj_high, adj_low, adj_close,"
                         " adj_volume) VALUES (1, '2024-01-04', '1', '1', '1', '1', 1);"
                         "INSERT INTO corporate_actions (instrument_id, action_type, effective_date, ratio)"
                         " VALUES (1, 'split', '2024-01-04', '2');"
                         "INSERT INTO backtests (name, from_date, to_date, strategy_type, params_json, initial_cash,"
                         " engine_version) VALUES ('r', '2024-01-01', '2024-02-01', 'buy_and_hold', '{}', '100', '1.0.0');"
                         "INSERT INTO backtest_results (backtest_id, total_return, cagr, max_drawdown, win_rate,"
                         " trade_count, sharpe_ratio, profit_factor) VALUES (1, '0', '0', '0', '0', 0, '0', '0');")
                    .ok());
    // Each statement repeats the key of a stored row and changes the other values, so it is the
    // key that collides and not the row as a whole.
    const char* duplicates[] = {
        "INSERT INTO daily_prices_raw (instrument_id, date, open, high, low, close, volume, source_id)"
        " VALUES (1, '2024-01-04', '2', '2', '2', '2', 2, 1)",
        "INSERT INTO daily_prices_adjusted (instrument_id, date, adj_open, adj_high, adj_low, adj_close, adj_volume)"
        " VALUES (1, '2024-01-04', '2', '2', '2', '2', 2)",
        "INSERT INTO corporate_actions (instrument_id, action_type, effective_date, ratio)"
        " VALUES (1, 'split', '2024-01-04', '3')",
        "INSERT INTO backtest_results (backtest_id, total_return, cagr, max_drawdown, win_rate, trade_count,"
        " sharpe_ratio, profit_factor) VALUES (1, '1', '1', '1', '1', 1, '1', '1')",
    };
    for (const char* sql : duplicates) {
        SCOPED_TRACE(sql);
        auto r = conn_.exec(sql);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().extended_code, 2067);  // SQLITE_CONSTRAINT_UNIQUE
    }
    // Backtest 1 still has a result, and the reference has no delete action, so the delete is
    // refused. Dependent rows have to be removed first.
    auto dangling = conn_.exec("DELETE FROM backtests WHERE id = 1");
    ASSERT_FALSE(dangling.ok());
    EXPECT_EQ(dangling.error().text(), "FOREIGN KEY constraint failed");
    // A corporate action may belong to no data source since version 12.
    EXPECT_TRUE(conn_.exec("INSERT INTO corporate_actions (instrument_id, action_type, effective_date, cash_amount)"
                           " VALUES (1, 'dividend', '2024-01-04', '25')")
                    .ok());
}

TEST_F(MigrationsTest, RowsFromBeforeAColumnExistedReadItsDefault) {
    // Version 1 has none of the columns checked below, so the rows are stored without them and the
    // later ALTER statements must supply the values.
    migrate_to(1);
    ASSERT_TRUE(conn_.exec(
                         "INSERT INTO instruments (code, name) VALUES ('7203', 'Toyota');"
                         "INSERT INTO backtests (name, from_date, to_date, strategy_type, params_json, initial_cash,"
                         " engine_version) VALUES ('old', '2020-01-01', '2021-01-01', 'combined', '{}', '100', '1.0.0');"
                         "INSERT INTO backtest_results (backtest_id, total_return, cagr, max_drawdown, win_rate,"
                         " trade_count, sharpe_ratio, profit_factor) VALUES (1, '0', '0', '0', '0', 0, '0', '0');"
                         "INSERT INTO backtest_trades (backtest_id, instrument_id, entry_date, entry_price, quantity)"
                         " VALUES (1, 1, '2020-02-03', '10', 100);")
                    .ok());
    migrate_all();
    // The backtest reads instrument_id 0 although its trade belongs to instrument 1: the new
    // column takes its default and is not filled in from the trades. Tags and memo read as empty
    // text, not as NULL.
    EXPECT_EQ(rows(conn_, "SELECT lot_size, order_validity_days, instrument_id, tags, memo, is_favorite,"
                          " adjustment_method, position_sizing_json, take_profit_pct, stop_loss_pct, order_type_json,"
                          " allow_short FROM backtests"),
              (std::vector<Strings>{{"1", "0", "0", "", "", "0", "none",
                                     R"({"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null})", "NULL",
                                     "NULL", "NULL", "0"}}));
    EXPECT_EQ(rows(conn_, "SELECT equity_curve_json, equity_curve_dates_json, avg_profit, avg_loss,"
                          " benchmark_equity_curve_json, benchmark_equity_dates_json, warmup_warning FROM backtest_results"),
              (std::vector<Strings>{{"[]", "[]", "0", "0", "NULL", "NULL", "NULL"}}));
    EXPECT_EQ(rows(conn_, "SELECT direction, legs_json FROM backtest_trades"), (std::vector<Strings>{{"long", "NULL"}}));
}

// --- migration 4 -----------------------------------------------------------

TEST_F(MigrationsTest, Migration4WrapsOnlyOldSingleStrategyParams) {
    // Stops just before the rewrite so that old parameter texts can be stored first.
    migrate_to(3);
    struct Case {
        const char* shows;
        const char* strategy_type;
        const char* params_json;
        const char* after;
    };
    // In the first case the old object moves unchanged into the strategies array and
    // combining_mode Unanimous is added. The other three must come out byte for byte: by strategy
    // type for the combined run, and by content for text that is not JSON or already has
    // strategies.
    const Case cases[] = {
        {"a single strategy becomes a one-strategy composition", "moving_average_cross",
         R"({"type":"MovingAverageCross","short_period":5,"long_period":25})",
         R"({"strategies":[{"type":"MovingAverageCross","short_period":5,"long_period":25}],"combining_mode":"Unanimous"})"},
        {"a combined run keeps its text, even without strategies", "combined", R"({"type":"BuyAndHold"})",
         R"({"type":"BuyAndHold"})"},
        {"text that is not JSON is kept", "breakout", "not json {", "not json {"},
        {"a composition is kept as it is", "rsi_reversal",
         R"({"strategies":[{"type":"RsiReversal"}],"combining_mode":"Any"})",
         R"({"strategies":[{"type":"RsiReversal"}],"combining_mode":"Any"})"},
    };
    auto ins = conn_.prepare(
        "INSERT INTO backtests (name, from_date, to_date, strategy_type, params_json, initial_cash, engine_version)"
        " VALUES (?1, '2020-01-01', '2021-01-01', ?2, ?3, '100', '1.0.0')");
    ASSERT_TRUE(ins.ok());
    for (const auto& c : cases) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the bind.
        ins->reset();
        // The description doubles as the backtest's name, by which the row is found again
        // afterwards. It is pasted into that query between single quotes, so a description must be
        // unique and contain no apostrophe.
        ASSERT_TRUE(ins->bind_all(c.shows, c.strategy_type, c.params_json).ok());
        ASSERT_TRUE(ins->run().ok());
    }
    // Replaces the prepared insert with an empty statement, so that it is no longer held while the
    // migration works on the same table.
    ins = Statement();
    // Goes no further than version 4, so what is read back is the result of this rewrite alone.
    migrate_to(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(one(conn_, std::string("SELECT params_json FROM backtests WHERE name = '") + c.shows + "'"), c.after);
    }
}

// --- migration 12 ----------------------------------------------------------

class Migration12Test : public MigrationsTest {
protected:
    // Stops at version 11, the last one where an action needs a source, and stores the instrument
    // and source that add_action refers to as 1. The base SetUp has to run first because it opens
    // the connection.
    void SetUp() override {
        MigrationsTest::SetUp();
        migrate_to(11);
        ASSERT_TRUE(conn_.exec("INSERT INTO instruments (code, name) VALUES ('7203', 'Toyota');"
                               "INSERT INTO data_sources (source_type, source_name) VALUES ('sbi_hyper_sbi2', 'sbi');")
                        .ok());
    }

    // Stores a split with the fixed import time 2023-05-06 07:08:09. If the rebuild let the column
    // fall back to its default, the current time would appear instead. Dates must differ between
    // calls, since the type and instrument are the same.
    void add_action(const char* date) {
        ASSERT_TRUE(conn_.exec(std::string("INSERT INTO corporate_actions (instrument_id, action_type, effective_date,"
                                           " ratio, source_id, imported_at) VALUES (1, 'split', '") +
                               date + "', '2', 1, '2023-05-06 07:08:09')")
                        .ok());
    }

    // Leaves out the source, so the insert itself shows that the column now accepts NULL. The
    // dividend in 2030 cannot collide with a split from add_action. The rowid answered is the new
    // action's id, because an INTEGER PRIMARY KEY is the rowid.
    int64_t insert_after_rebuild() {
        EXPECT_TRUE(conn_.exec("INSERT INTO corporate_actions (instrument_id, action_type, effective_date, cash_amount)"
                               " VALUES (1, 'dividend', '2030-01-01', '12.50')")
                        .ok());
        return conn_.last_insert_rowid();
    }
};

TEST_F(Migration12Test, KeepsEveryRowWithItsIdAndAdmitsANullSource) {
    add_action("2021-01-01");
    add_action("2022-01-01");
    migrate_all();
    // The ids are compared along with the data: rows copied without them could be renumbered.
    EXPECT_EQ(rows(conn_, "SELECT id, instrument_id, action_type, effective_date, ratio, cash_amount, source_id,"
                          " imported_at FROM corporate_actions ORDER BY id"),
              (std::vector<Strings>{{"1", "1", "split", "2021-01-01", "2", "NULL", "1", "2023-05-06 07:08:09"},
                                    {"2", "1", "split", "2022-01-01", "2", "NULL", "1", "2023-05-06 07:08:09"}}));
    // Ids 1 and 2 were copied, so the next one is 3.
    EXPECT_EQ(insert_after_rebuild(), 3);
    EXPECT_EQ(one(conn_, "SELECT source_id IS NULL FROM corporate_actions WHERE id = 3"), "1");
    EXPECT_EQ(one(conn_, "SELECT count(*) FROM sqlite_master WHERE name = 'corporate_actions_new'"), "0");
    // sqlite_sequence remembers the last id per table name. An entry left under the working name
    // would mean that the counter had not passed to the final table.
    EXPECT_EQ(one(conn_, "SELECT count(*) FROM sqlite_sequence WHERE name = 'corporate_actions_new'"), "0");
}

TEST_F(Migration12Test, AnIdOfADeletedActionIsNeverHandedOutAgain) {
    struct Case {
        const char* shows;
        int added;
        const char* deleted;  // ids removed before the rebuild
        int64_t next_id;
    };
    // In the first case ids 1 to 3 are handed out and 3 is deleted, so the copied rows end at 2. A
    // counter rebuilt from those rows alone would give 3 again; carrying the old counter over
    // gives 4. In the second case there is no row left to copy, yet the next id must still be 3.
    const Case cases[] = {
        {"the newest action was deleted", 3, "3", 4},
        {"every action was deleted", 2, "1, 2", 3},
        {"no action was ever stored", 0, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        test::TempDir dir;
        auto opened = Connection::open(dir / "c.db");
        ASSERT_TRUE(opened.ok());
        // Replaces the fixture's connection, because migrate_to, add_action and
        // insert_after_rebuild work on conn_. A new file per case makes the ids start from 1.
        conn_ = std::move(opened).value();
        ASSERT_TRUE(conn_.exec("PRAGMA foreign_keys=ON").ok());
        migrate_to(11);
        // The rows stored by SetUp are in the earlier file, so the new one needs its own
        // instrument and source.
        ASSERT_TRUE(conn_.exec("INSERT INTO instruments (code, name) VALUES ('7203', 'Toyota');"
                               "INSERT INTO data_sources (source_type, source_name) VALUES ('sbi_hyper_sbi2', 'sbi');")
                        .ok());
        // Builds 2020-01-01, 2021-01-01 and so on, one date per action to satisfy the unique key.
        // The pattern gives a valid year for up to ten actions.
        for (int i = 0; i < c.added; ++i) add_action(("202" + std::to_string(i) + "-01-01").c_str());
        if (*c.deleted) {
            ASSERT_TRUE(conn_.exec(std::string("DELETE FROM corporate_actions WHERE id IN (") + c.deleted + ")").ok());
        }
        migrate_all();
        EXPECT_EQ(insert_after_rebuild(), c.next_id);
    }
}

// --- the runner's failures --------------------------------------------------

constexpr SchemaMigration kFirst{"first", "CREATE TABLE first_table (v);", 1};

TEST_F(MigrationsTest, AFailingMigrationRollsBackAloneAndIsTriedAgainNextTime) {
    // Version 2 creates a table and inserts a row before its third statement fails, so the
    // rollback has both a schema change and data to undo. Version 3 is valid and shows whether the
    // runner stops.
    const SchemaMigration broken[] = {
        kFirst,
        {"broken", "CREATE TABLE half_done (v); INSERT INTO first_table VALUES (1); INSERT INTO nowhere VALUES (1);", 2},
        {"after", "CREATE TABLE after_table (v);", 3},
    };
    auto r = run_migrations(conn_, broken);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, AppError::Kind::Migration);
    EXPECT_EQ(format_app_error(r.error()), "Migration error: Failed to apply migration 2 (broken): no such table: nowhere");
    // The runner must not leave its transaction open, or the next run could not begin one.
    EXPECT_FALSE(conn_.in_transaction());
    // Version 1 was committed by itself and stays; the failure of 2 ends the run before 3.
    EXPECT_EQ(one(conn_, "SELECT group_concat(version) FROM _migrations"), "1");
    EXPECT_EQ(one(conn_, "SELECT count(*) FROM sqlite_master WHERE name IN ('half_done', 'after_table')"), "0");
    // The table from version 1 is still there but empty, so the row that version 2 put into it is
    // gone.
    EXPECT_EQ(one(conn_, "SELECT count(*) FROM first_table"), "0");

    // Version 2 creates half_done again, which would fail if the first attempt had left the table
    // behind. Version 1 would fail in the same way if it were applied twice.
    const SchemaMigration mended[] = {kFirst, {"mended", "CREATE TABLE half_done (v);", 2}, broken[2]};
    ASSERT_TRUE(run_migrations(conn_, mended).ok());
    EXPECT_EQ(one(conn_, "SELECT group_concat(version) FROM _migrations"), "1,2,3");
}

// Covers two steps that come after a migration's own statements: recording its version and
// committing. In both cases the statements succeed, so the error has to name the later step.
TEST_F(MigrationsTest, EachStepOfTheRunnerFailsWithItsOwnText) {
    struct Case {
        const char* shows;
        const char* prepare;  // run on the connection before the migrations
        SchemaMigration second;
        const char* message;
    };
    // In the first case the migration itself inserts version 2, and the runner's own record then
    // hits the primary key. In the second, the deferred reference to the missing parent 99 is not
    // checked until COMMIT, so both the insert and the record go through before the failure.
    const Case cases[] = {
        {"the record step fails when the version is taken", "",
         {"takes_its_own_number", "INSERT INTO _migrations (version, name) VALUES (2, 'squatter');", 2},
         "Failed to record migration 2 (takes_its_own_number): UNIQUE constraint failed: _migrations.version"},
        {"the commit fails on a deferred foreign key",
         "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
         "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);",
         {"dangling", "INSERT INTO child VALUES (99);", 2},
         "Failed to commit migration 2: FOREIGN KEY constraint failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        test::TempDir dir;
        auto conn = Connection::open(dir / "f.db").value();
        // Needed by the second case: with foreign keys off, the commit would succeed.
        ASSERT_TRUE(conn.exec("PRAGMA foreign_keys=ON").ok());
        ASSERT_TRUE(conn.exec(c.prepare).ok());
        const SchemaMigration list[] = {kFirst, c.second};
        auto r = run_migrations(conn, list);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, AppError::Kind::Migration);
        EXPECT_EQ(r.error().message, c.message);
        // SQLite keeps the transaction open when COMMIT fails on a deferred foreign key, so the
        // runner has to roll back explicitly.
        EXPECT_FALSE(conn.in_transaction());
        // Joins number and name, so "1first" also shows that the row inserted by the failing
        // migration itself was undone.
        EXPECT_EQ(one(conn, "SELECT group_concat(version || name) FROM _migrations"), "1first");
    }
}

TEST_F(MigrationsTest, BeginFailsInsideAnOpenTransaction) {
    // The version table is made beforehand and readable, and the transaction is left open on
    // purpose. The runner therefore gets as far as its own BEGIN, which SQLite does not allow to
    // be nested.
    ASSERT_TRUE(conn_.exec("CREATE TABLE _migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                           " applied_at TEXT NOT NULL DEFAULT (datetime('now'))); BEGIN;")
                    .ok());
    const SchemaMigration list[] = {kFirst};
    auto r = run_migrations(conn_, list);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Failed to begin transaction for migration 1: cannot start a transaction within a transaction");
}

TEST_F(MigrationsTest, AnUnreadableVersionTableIsADatabaseError) {
    // A table of the right name but without a version column. The runner has to read the highest
    // version before it applies anything, and that query fails.
    ASSERT_TRUE(conn_.exec("CREATE TABLE _migrations (something_else TEXT)").ok());
    auto r = run_migrations(conn_);
    ASSERT_FALSE(r.ok());
    // No migration has started at this point, so the kind is Database and not Migration, and the
    // text names no version.
    EXPECT_EQ(r.error().kind, AppError::Kind::Database);
    EXPECT_EQ(format_app_error(r.error()), "Database error: no such column: version");
}

}  // namespace
}  // namespace kovalo::db
