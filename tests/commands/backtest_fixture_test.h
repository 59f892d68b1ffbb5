// The backtest commands' tests run on the real start-up and dispatcher over a
// real database file. Prices come in through the real import command; the
// few tests that need the raw and adjusted tables to differ, instruments
// without prices and corporate actions use the repositories directly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/decimal.h"
#include "db/corporate_actions.h"
#include "db/data_sources.h"
#include "db/instruments.h"
#include "db/prices.h"
#include "db/records.h"
#include "support/started_app.h"
#include "support/values.h"

namespace kovalo::test {

using nlohmann::json;

// One day's close; open, high and low are set around it.
struct DayClose {
    Date date;
    Decimal close;
};

// `n` closes on consecutive weekdays from 2023-01-02, close(i) each.
template <class CloseOf>
std::vector<DayClose> weekday_closes(int n, CloseOf close_of, Date first = ymd(2023, 1, 2)) {
    // i counts closes, not calendar days. c_encoding gives 0 for Sunday and 6 for Saturday, so the
    // remainder by 6 is 0 on just those two, and a first date on a weekend moves on to Monday.
    // From Monday 2023-01-02, 30 closes end on Friday 2023-02-10. An n of 0 gives an empty series.
    std::vector<DayClose> out;
    Date d = first;
    for (int i = 0; i < n; ++i) {
        while (std::chrono::weekday(std::chrono::sys_days(d)).c_encoding() % 6 == 0) d = add_days(d, 1);
        out.push_back({d, close_of(i)});
        d = add_days(d, 1);
    }
    return out;
}

// A series that swings up and down (a 40-day triangle wave on a slow rise),
// so crossing strategies trade several times.
inline std::vector<DayClose> swinging_closes(int n, Date first = ymd(2023, 1, 2)) {
    return weekday_closes(
        n,
        [](int i) {
            // The swing climbs from 0 to 20 and falls back, 15 a step, while i / 4 is whole-number
            // division and lifts the base by 1 every four bars. Bar 0 closes at 1000, bar 20 at
            // 1000 + 5 + 300 = 1305, bar 39 at 1000 + 9 + 15 = 1024 and bar 40 at 1010.
            const int phase = i % 40;
            const int swing = phase < 20 ? phase : 40 - phase;
            return Decimal::from_i64(1000 + i / 4 + swing * 15);
        },
        first);
}

// A complete request for `instrument_id`: one MovingAverageCross 5/25
// strategy over 2023, all-in sizing, modest costs.
inline json backtest_request(int64_t instrument_id) {
    // Optional fields such as lot_size and order_type are left out, and the reading and validation
    // tests rely on that to see the defaults. json::array keeps the single strategy a list of one.
    // The 25-day average needs 26 bars in 2023, so a test with fewer gets a refusal instead of a
    // run.
    return json{{"name", "MA 5/25"},
                {"instrument_id", instrument_id},
                {"from_date", "2023-01-01"},
                {"to_date", "2023-12-31"},
                {"strategy_composition",
                 {{"strategies", json::array({{{"type", "MovingAverageCross"}, {"short_period", 5}, {"long_period", 25}}})},
                  {"combining_mode", "Unanimous"}}},
                {"initial_cash", "1000000"},
                {"position_sizing", {{"sizing_type", "AllIn"}, {"fixed_shares", nullptr}, {"fixed_amount", nullptr}}},
                {"commission", {{"rate", "0.001"}, {"minimum", "0"}}},
                {"slippage", {{"rate", "0.001"}}}};
}

// Taking a vector makes strategies a JSON array at any length, so an empty list or one of four
// reaches the command's own check.
inline json composition(const std::vector<json>& strategies, const char* mode = "Unanimous") {
    return json{{"strategies", strategies}, {"combining_mode", mode}};
}

// The periods go in unchecked; a short period of 0 is how tests get a run that starts and then
// fails in the engine.
inline json ma_cross(int short_period, int long_period) {
    return {{"type", "MovingAverageCross"}, {"short_period", short_period}, {"long_period", long_period}};
}
inline json rsi(int period) { return {{"type", "RsiReversal"}, {"period", period}, {"oversold", "30"}, {"overbought", "70"}}; }
inline json macd(int fast, int slow, int signal) {
    return {{"type", "Macd"}, {"fast_period", fast}, {"slow_period", slow}, {"signal_period", signal}};
}

class BacktestCommandsTest : public ::testing::Test {
protected:
    StartedApp app;

    // The connection under the database lock, for set-up and inspection.
    template <class F>
    auto with_conn(F&& f) {
        // The lock is held until f returns, so f should work on the connection and leave app
        // commands and other with_conn calls outside. The plain auto return type hands the result
        // back by value, not as a reference.
        auto lock = app.db().lock();
        return f(lock.conn());
    }

    // Returns the row's id, or 0 after recording a failure: a function with a return value cannot
    // use ASSERT_TRUE, so the test carries on with id 0.
    int64_t add_instrument(std::string code, std::optional<std::string> market_code = "JP") {
        db::NewInstrument in;
        in.code = code;
        in.name = code + " Corp";
        in.market_code = std::move(market_code);
        auto r = with_conn([&](db::Connection& c) { return db::upsert_instrument(c, in); });
        EXPECT_TRUE(r.ok());
        return r.ok() ? r->id : 0;
    }

    // Adds the data source row on first use and reuses it for the rest of the test. After a failed
    // insert source_ stays 0, so the next call tries again.
    int64_t source_id() {
        if (source_ == 0) {
            db::NewDataSource s;
            s.source_type = db::SourceType::SbiHyperSbi2;
            s.source_name = "SBI";
            auto r = with_conn([&](db::Connection& c) { return db::insert_data_source(c, s); });
            EXPECT_TRUE(r.ok());
            source_ = r.ok() ? r->id : 0;
        }
        return source_;
    }

    void add_raw_prices(int64_t instrument_id, const std::vector<DayClose>& days) {
        std::vector<db::NewDailyPriceRaw> rows;
        // Fetched before with_conn below, because source_id may take the database lock itself.
        const int64_t source = source_id();
        // A close of 1000 gives open 1000, high 1005 and low 995.
        for (const DayClose& d : days)
            rows.push_back({instrument_id, d.date, d.close, *d.close.add(dec("5")), *d.close.sub(dec("5")), d.close,
                            10000, source});
        auto r = with_conn([&](db::Connection& c) { return db::upsert_raw_prices(c, rows); });
        ASSERT_TRUE(r.ok());
    }

    // Writes no raw rows and needs no data source. The last figure is 20000 against 10000 in the
    // raw rows, so a value read back shows which table it came from.
    void add_adjusted_prices(int64_t instrument_id, const std::vector<DayClose>& days) {
        std::vector<db::NewDailyPriceAdjusted> rows;
        for (const DayClose& d : days)
            rows.push_back({instrument_id, d.date, d.close, *d.close.add(dec("5")), *d.close.sub(dec("5")), d.close,
                            20000});
        auto r = with_conn([&](db::Connection& c) { return db::replace_adjusted_prices(c, instrument_id, rows); });
        ASSERT_TRUE(r.ok());
    }

    // The prices as the user brings them in: an SBI HYPER SBI 2 file through
    // the real import command, which stores the raw and the adjusted rows.
    void add_prices(int64_t instrument_id, const std::vector<DayClose>& days) {
        auto instrument = with_conn([&](db::Connection& c) { return db::select_instrument(c, instrument_id); });
        ASSERT_TRUE(instrument.ok());
        std::string file = "日付,始値,高値,安値,終値,前日比,前日比率,VWAP,約定回数,出来高\n";
        // A close of 1000 on 2023-01-02 becomes 2023/01/02,1000,1005,995,1000,+0,+0%,1000,1,10000
        // in the order of the header. The file's dates take slashes where format_date writes
        // dashes.
        for (const DayClose& d : days) {
            std::string date = format_date(d.date);
            std::replace(date.begin(), date.end(), '-', '/');
            const std::string close = d.close.to_string();
            file += date + "," + close + "," + d.close.add(dec("5"))->to_string() + "," +
                    d.close.sub(dec("5"))->to_string() + "," + close + ",+0,+0%," + close + ",1,10000\n";
        }
        // The command is given the instrument's code, not its id, which is why the row was read
        // first. The bytes travel as a JSON array of numbers.
        const app::Answer a = app.call(
            "import_csv_file", json{{"fileBytes", std::vector<uint8_t>(file.begin(), file.end())},
                                    {"instrumentCode", instrument->code}});
        ASSERT_TRUE(a.ok) << a.text;
        const json result = json::parse(a.text);
        // Shows that the code led back to the same instrument and that no line was skipped. As in
        // the other void helpers, a failed ASSERT leaves just this function, and the test body
        // goes on.
        ASSERT_EQ(result["instrument_id"], instrument_id);
        ASSERT_EQ(result["row_count"], days.size());
    }

    void add_action(int64_t instrument_id, db::ActionType type, Date date) {
        db::NewCorporateAction a;
        a.instrument_id = instrument_id;
        a.action_type = type;
        a.effective_date = date;
        // A dividend carries a cash amount and the other types a ratio; the one that does not
        // apply stays unset.
        if (type == db::ActionType::Dividend)
            a.cash_amount = dec("10");
        else
            a.ratio = dec("2");
        auto r = with_conn([&](db::Connection& c) { return db::upsert_corporate_action(c, a); });
        ASSERT_TRUE(r.ok());
    }

    void exec(std::string_view sql) {
        auto r = with_conn([&](db::Connection& c) { return c.exec(sql); });
        ASSERT_TRUE(r.ok()) << sql << ": " << r.error().text();
    }

    std::optional<int64_t> query_int(std::string_view sql) {
        return with_conn([&](db::Connection& c) -> std::optional<int64_t> {
            auto st = c.prepare(sql);
            // The checks run in this order because a column can be read only after step has found
            // a row. A statement that fails, an empty result and NULL all end as nullopt, so a
            // misspelled query looks like an absent value.
            if (!st.ok() || !st->step().value_or(false) || st->is_null(0)) return std::nullopt;
            auto v = st->read_i64(0);
            return v.ok() ? std::optional<int64_t>(*v) : std::nullopt;
        });
    }

    std::optional<std::string> query_text(std::string_view sql) {
        return with_conn([&](db::Connection& c) -> std::optional<std::string> {
            auto st = c.prepare(sql);
            if (!st.ok() || !st->step().value_or(false) || st->is_null(0)) return std::nullopt;
            auto v = st->read_text(0);
            return v.ok() ? std::optional<std::string>(*v) : std::nullopt;
        });
    }

    int64_t count(std::string_view table) {
        // -1 keeps a failed query apart from an empty table. The name is pasted into the SQL, so
        // it must be a plain table name.
        return query_int("SELECT COUNT(*) FROM " + std::string(table)).value_or(-1);
    }

    app::Answer run(const json& req) { return app.call("run_backtest", json{{"request", req}}); }
    app::Answer audit(const json& req) { return app.call("audit_backtest", json{{"request", req}}); }
    app::Answer detail(int64_t id) { return app.call("get_backtest_detail", json{{"backtestId", id}}); }

    // The id of a run that must succeed.
    int64_t run_ok(const json& req) {
        const app::Answer a = run(req);
        EXPECT_TRUE(a.ok) << a.text;
        // A refusal is plain text and not the JSON read below, so leave before parsing.
        if (!a.ok) return 0;
        return json::parse(a.text)["backtest"]["id"].get<int64_t>();
    }

private:
    int64_t source_ = 0;
};

}  // namespace kovalo::test
