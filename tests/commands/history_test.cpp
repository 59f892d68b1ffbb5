// The history commands through the dispatcher on a real database file: the
// list and its order, deleting a run with its results and trades, the label
// edits with their limits, and the favourite flag.
#include "commands/history.h"

#include <gtest/gtest.h>

#include "backtest_fixture_test.h"

namespace kovalo::commands {
namespace {

using test::json;

// Builds a text of n whole copies of s. Because s is copied as a unit, n counts characters even
// for multi-byte ones: "名" repeated 100 times is 100 characters but 300 bytes of UTF-8. Zero or
// less gives an empty text.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class HistoryCommands : public test::BacktestCommandsTest {
protected:
    // The order matters: the prices hang on the instrument and the run needs both. Each test
    // therefore starts with one finished run, id_, and the counts below rely on that.
    void SetUp() override {
        instrument_ = add_instrument("7203");
        add_prices(instrument_, test::swinging_closes(120));
        id_ = run_ok(test::backtest_request(instrument_));
    }

    // The id is passed in, so the same edit can be sent to the fixture's run and to an id that
    // does not exist.
    lib::Answer edit(const char* command, const char* key, const json& value, int64_t id) {
        return app.call(command, json{{"backtestId", id}, {key, value}});
    }

    // Reads the stored value straight from the table, past the commands. The fallback text keeps a
    // query without a value apart from a stored empty string.
    std::string column(const char* name) {
        return query_text("SELECT " + std::string(name) + " FROM backtests WHERE id = " + std::to_string(id_))
            .value_or("<none>");
    }

    std::string not_found(int64_t id) const { return "Backtest with id " + std::to_string(id) + " not found"; }

    int64_t instrument_ = 0;
    int64_t id_ = 0;
};

TEST_F(HistoryCommands, ListsEveryRunNewestFirst) {
    // A run refused for too few bars stays listed as failed.
    json short_run = test::backtest_request(instrument_);
    // An average over 200 bars cannot be formed from the fixture's 120 closes.
    short_run["strategy_composition"] = test::composition({test::ma_cross(5, 200)});
    EXPECT_FALSE(run(short_run).ok);
    exec("INSERT INTO backtests (name, instrument_id, status, from_date, to_date, strategy_type, params_json, "
         "initial_cash, engine_version, created_at) VALUES ('old', 1, 'cancelled', '2020-01-01', '2020-12-31', "
         "'breakout', '{}', '1', '1.0.0', '2001-01-01 00:00:00')");
    // The fixture's run was made first and has the lowest id, so finding it at the top shows that
    // the list goes by created_at and not by id.
    exec("UPDATE backtests SET created_at = '2030-01-01 00:00:00' WHERE id = " + std::to_string(id_));

    const lib::Answer a = app.call("list_backtests");
    ASSERT_TRUE(a.ok) << a.text;
    const json list = json::parse(a.text);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], id_);
    EXPECT_EQ(list[0]["status"], "Completed");
    EXPECT_EQ(list[0]["created_at"], "2030-01-01T00:00:00");
    EXPECT_EQ(list[1]["status"], "Failed");
    EXPECT_EQ(list[2]["name"], "old");
    EXPECT_EQ(list[2]["status"], "Cancelled");

    // One unreadable row fails the whole list.
    exec("UPDATE backtests SET status = 'lost' WHERE name = 'old'");
    // The caller gets a general message that names neither the row nor the status.
    EXPECT_EQ(test::err_text(app.call("list_backtests")), "A database error occurred");
}

TEST_F(HistoryCommands, AnEmptyHistoryIsAnEmptyList) {
    EXPECT_EQ(test::ok_text(app.call("delete_backtest", json{{"backtestId", id_}})), "null");
    EXPECT_EQ(test::ok_text(app.call("list_backtests")), "[]");
}

TEST_F(HistoryCommands, DeleteRemovesTheRunWithItsResultsAndTrades) {
    const int64_t other = run_ok(test::backtest_request(instrument_));
    // Without trades the comparison of counts after the delete would prove nothing.
    ASSERT_GT(count("backtest_trades"), 0);
    // Taken before the delete, as the number that must remain. The fallback of -1 can equal no
    // count, so a failing query cannot pass unnoticed.
    const int64_t other_trades = query_int("SELECT COUNT(*) FROM backtest_trades WHERE backtest_id = " +
                                           std::to_string(other)).value_or(-1);

    EXPECT_EQ(test::ok_text(app.call("delete_backtest", json{{"backtestId", id_}})), "null");
    EXPECT_EQ(count("backtests"), 1);
    EXPECT_EQ(count("backtest_results"), 1);
    EXPECT_EQ(count("backtest_trades"), other_trades);
    EXPECT_EQ(test::err_text(detail(id_)), not_found(id_));

    // A repeated delete is refused as not found instead of succeeding silently.
    EXPECT_EQ(test::err_text(app.call("delete_backtest", json{{"backtestId", id_}})), not_found(id_));
    EXPECT_EQ(count("backtests"), 1);
}

TEST_F(HistoryCommands, AFailingDeleteLeavesEverythingInPlace) {
    // A trigger that refuses the last statement: the trades and results
    // deleted before it come back with the rollback.
    exec("CREATE TRIGGER keep BEFORE DELETE ON backtests BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // ABORT undoes only the statement that raised it, so the earlier deletes return only if the
    // command rolls back its own transaction.
    EXPECT_EQ(test::err_text(app.call("delete_backtest", json{{"backtestId", id_}})), "A database error occurred");
    EXPECT_EQ(count("backtests"), 1);
    EXPECT_EQ(count("backtest_results"), 1);
    EXPECT_GT(count("backtest_trades"), 0);
    exec("DROP TRIGGER keep");
    // The same delete now succeeds, so the failed one left no open transaction in its way.
    EXPECT_TRUE(app.call("delete_backtest", json{{"backtestId", id_}}).ok);
}

TEST_F(HistoryCommands, LabelEditsWithTheirLimits) {
    struct Case {
        const char* command;
        const char* key;
        const char* column;
        std::string value;
        const char* refusal;  // null: stored
        std::string stored;
    };
    // The cases run in order on one run, so a refused text must leave the value of the case before
    // it: the 101 characters leave the 100 in place.
    const Case cases[] = {
        {"update_backtest_name", "name", "name", "  新しい名前 ", nullptr, "新しい名前"},
        {"update_backtest_name", "name", "name", repeat("名", 100), nullptr, repeat("名", 100)},
        {"update_backtest_name", "name", "name", repeat("名", 101), "Name exceeds maximum length of 100 characters", ""},
        {"update_backtest_name", "name", "name", " \u3000 ", "Name must not be empty", ""},
        {"update_backtest_tags", "tags", "tags", repeat("タ", 150), nullptr, repeat("タ", 150)},
        {"update_backtest_tags", "tags", "tags", repeat("a", 151), "Tags exceed maximum length of 150 characters", ""},
        {"update_backtest_tags", "tags", "tags", " a, b ", nullptr, " a, b "},  // kept as sent
        {"update_backtest_tags", "tags", "tags", "", nullptr, ""},
        {"update_backtest_memo", "memo", "memo", repeat("メ", 200), nullptr, repeat("メ", 200)},
        {"update_backtest_memo", "memo", "memo", repeat("m", 201), "Memo exceeds maximum length of 200 characters", ""},
        {"update_backtest_memo", "memo", "memo", "  ", nullptr, "  "},
        {"update_backtest_memo", "memo", "memo", "", nullptr, ""},
    };
    for (const Case& c : cases) {
        const std::string before = column(c.column);
        const lib::Answer a = edit(c.command, c.key, c.value, id_);
        if (c.refusal) {
            EXPECT_EQ(test::err_text(a), c.refusal) << c.command << " " << c.value;
            EXPECT_EQ(column(c.column), before) << c.command;
            // The text is judged before the run is looked for.
            EXPECT_EQ(test::err_text(edit(c.command, c.key, c.value, 987)), c.refusal) << c.command;
        } else {
            EXPECT_EQ(test::ok_text(a), "null") << c.command << " " << c.value;
            EXPECT_EQ(column(c.column), c.stored) << c.command;
            // A text within its limit gets as far as the lookup, which then reports the unknown
            // run.
            EXPECT_EQ(test::err_text(edit(c.command, c.key, c.value, 987)), not_found(987)) << c.command;
        }
    }
}

TEST_F(HistoryCommands, FavouriteTogglesBackAndForth) {
    const auto toggle = [&](int64_t id) { return app.call("toggle_backtest_favorite", json{{"backtestId", id}}); };
    // The answer is the new state, unlike the label edits, which answer null.
    EXPECT_EQ(test::ok_text(toggle(id_)), "true");
    // The query needs no id because the fixture's run is the only row.
    EXPECT_EQ(query_int("SELECT is_favorite FROM backtests"), 1);
    EXPECT_EQ(test::ok_text(toggle(id_)), "false");
    EXPECT_EQ(query_int("SELECT is_favorite FROM backtests"), 0);
    EXPECT_EQ(test::err_text(toggle(987)), not_found(987));
}

}  // namespace
}  // namespace kovalo::commands
