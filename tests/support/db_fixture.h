// A keyed SQLCipher database in a temporary folder with every migration
// applied: the real store, as tests of repositories and commands need it.
//
//   class MyTest : public kovalo::test::DbFixture {};
//   TEST_F(MyTest, ...) { auto r = select_instrument(conn(), 1); ... }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/error.h"
#include "db/migrations.h"
#include "db/open.h"
#include "db/records.h"
#include "db/sql.h"
#include "support/temp_dir.h"
#include "support/test_key.h"

namespace kovalo::test {

// Opens (creating) the keyed database at `path` and applies the migrations.
inline Result<db::Connection, db::AppError> open_test_database(const std::filesystem::path& path) {
    KV_TRY(db::Connection conn, db::open_encrypted_database(path, test_db_key()));
    // The files are thrown away, so waiting for the disk at every commit
    // only slows the tests; what is stored and read is the same.
    KV_TRY_VOID(conn.exec("PRAGMA synchronous=OFF"));
    KV_TRY_VOID(db::run_migrations(conn));
    return conn;
}

// A run as the backtest commands would store it: one RSI strategy, market
// orders, no exits.
inline db::NewBacktest sample_new_backtest(int64_t instrument_id, std::string name = "RSI 14") {
    db::NewBacktest b;
    b.name = std::move(name);
    b.instrument_id = instrument_id;
    b.from_date = Date{std::chrono::year(2023), std::chrono::month(1), std::chrono::day(4)};
    b.to_date = Date{std::chrono::year(2024), std::chrono::month(3), std::chrono::day(29)};
    b.strategy_type = db::StrategyType::RsiReversal;
    b.params_json =
        R"({"strategies":[{"type":"RsiReversal","period":14,"oversold":"30","overbought":"70"}],"combining_mode":"Unanimous"})";
    b.initial_cash = *Decimal::parse_plain("1000000");
    b.commission_json = R"({"rate":"0.001","minimum":"0"})";
    b.slippage_json = R"({"rate":"0.001"})";
    b.engine_version = "1.0.0";
    b.lot_size = 100;
    b.order_validity_days = 1;
    b.position_sizing_json = R"({"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null})";
    return b;
}

class DbFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_test_database(dir_ / "kovalo.db");
        ASSERT_TRUE(opened.ok()) << db::format_app_error(opened.error());
        conn_ = std::move(opened).value();
    }

    db::Connection& conn() { return conn_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    // Runs SQL that sets up or damages rows; a failure fails the test.
    void exec(std::string_view sql) {
        auto r = conn_.exec(sql);
        ASSERT_TRUE(r.ok()) << sql << ": " << r.error().text();
    }

    // The single integer answer of a query, or nullopt (no row, NULL, failure).
    std::optional<int64_t> query_int(std::string_view sql) {
        auto st = conn_.prepare(sql);
        if (!st.ok() || !st->step().value_or(false) || st->is_null(0)) return std::nullopt;
        auto v = st->read_i64(0);
        return v.ok() ? std::optional<int64_t>(*v) : std::nullopt;
    }

    // The single text answer of a query, or nullopt (no row, NULL, failure).
    std::optional<std::string> query_text(std::string_view sql) {
        auto st = conn_.prepare(sql);
        if (!st.ok() || !st->step().value_or(false) || st->is_null(0)) return std::nullopt;
        auto v = st->read_text(0);
        return v.ok() ? std::optional<std::string>(*v) : std::nullopt;
    }

    // An instrument and a data source for rows that reference them.
    int64_t add_instrument(std::string_view code) {
        auto st = conn_.prepare("INSERT INTO instruments (code, name) VALUES (?1, ?1)");
        EXPECT_TRUE(st.ok());
        if (!st.ok()) return 0;
        EXPECT_TRUE(st->bind(1, code).ok());
        EXPECT_TRUE(st->run().ok());
        return conn_.last_insert_rowid();
    }
    int64_t add_data_source(std::string_view source_type = "custom_csv", std::string_view name = "test") {
        auto st = conn_.prepare("INSERT INTO data_sources (source_type, source_name) VALUES (?1, ?2)");
        EXPECT_TRUE(st.ok());
        if (!st.ok()) return 0;
        EXPECT_TRUE(st->bind_all(source_type, name).ok());
        EXPECT_TRUE(st->run().ok());
        return conn_.last_insert_rowid();
    }

private:
    TempDir dir_;
    db::Connection conn_;
};

}  // namespace kovalo::test
