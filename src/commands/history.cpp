// The history commands. Limits count code points, as the user sees
// characters: 100 Japanese characters are 300 bytes and still one name.
#include "commands/history.h"

#include <string_view>
#include <utility>

#include "commands/backtest_request.h"
#include "db/backtests.h"
#include "db/row_json.h"

namespace kovalo::commands {

namespace {

db::AppError backtest_not_found(int64_t id) {
    return db::AppError::not_found("Backtest with id " + std::to_string(id) + " not found");
}

// One column of one run set to `value`; no row changed means no such run.
CommandResult update_text_column(db::DbState& db, const char* sql, int64_t id, std::string_view value) {
    auto lock = db.lock();
    KV_TRY(db::Statement st, lock->prepare(sql));
    KV_TRY_VOID(st.bind_all(value, id));
    KV_TRY_VOID(st.run());
    if (lock->changes() == 0) return fail(CommandError(backtest_not_found(id)));
    return OrderedJson(nullptr);
}

Result<void, std::string> check_length(std::string_view text, size_t limit, const char* what) {
    if (count_code_points(text) > limit)
        return fail(std::string(what) + " maximum length of " + std::to_string(limit) + " characters");
    return {};
}

Result<void, db::AppError> delete_in_transaction(db::Connection& conn, int64_t id) {
    KV_TRY(db::TransactionGuard tx, db::TransactionGuard::begin(conn));
    // Trades and results first: they refer to the run's row.
    for (const char* sql : {"DELETE FROM backtest_trades WHERE backtest_id = ?1",
                            "DELETE FROM backtest_results WHERE backtest_id = ?1", "DELETE FROM backtests WHERE id = ?1"}) {
        KV_TRY(db::Statement st, conn.prepare(sql));
        KV_TRY_VOID(st.bind(1, id));
        KV_TRY_VOID(st.run());
    }
    if (conn.changes() == 0) {
        // Nothing of a missing run can have been deleted, but the transaction
        // still ends as a rollback; a failing one is the answer instead.
        KV_TRY_VOID(conn.exec("ROLLBACK"));
        return fail(backtest_not_found(id));
    }
    KV_TRY_VOID(tx.commit());
    return {};
}

}  // namespace

CommandResult list_backtests(db::DbState& db) {
    std::vector<db::Backtest> runs;
    {
        auto lock = db.lock();
        KV_TRY(db::Statement st, lock->prepare("SELECT " + std::string(db::kBacktestColumns) +
                                               " FROM backtests ORDER BY created_at DESC"));
        for (;;) {
            KV_TRY(std::optional<db::Backtest> run, db::next_backtest_row(st));
            if (!run) break;
            runs.push_back(std::move(*run));
        }
    }
    OrderedJson list = OrderedJson::array();
    for (const db::Backtest& b : runs) list.push_back(db::backtest_json(b));
    return list;
}

CommandResult delete_backtest(db::DbState& db, int64_t backtest_id) {
    auto lock = db.lock();
    KV_TRY_VOID(delete_in_transaction(lock.conn(), backtest_id));
    return OrderedJson(nullptr);
}

CommandResult update_backtest_name(db::DbState& db, int64_t backtest_id, const std::string& name) {
    KV_TRY(const std::string trimmed, check_backtest_name(name));
    return update_text_column(db, "UPDATE backtests SET name = ?1 WHERE id = ?2", backtest_id, trimmed);
}

CommandResult update_backtest_tags(db::DbState& db, int64_t backtest_id, const std::string& tags) {
    KV_TRY_VOID(check_length(tags, kMaxBacktestTagsLength, "Tags exceed"));
    return update_text_column(db, "UPDATE backtests SET tags = ?1 WHERE id = ?2", backtest_id, tags);
}

CommandResult update_backtest_memo(db::DbState& db, int64_t backtest_id, const std::string& memo) {
    KV_TRY_VOID(check_length(memo, kMaxBacktestMemoLength, "Memo exceeds"));
    return update_text_column(db, "UPDATE backtests SET memo = ?1 WHERE id = ?2", backtest_id, memo);
}

CommandResult toggle_backtest_favorite(db::DbState& db, int64_t backtest_id) {
    auto lock = db.lock();
    KV_TRY(const bool favorite, db::flip_backtest_favorite(lock.conn(), backtest_id));
    return OrderedJson(favorite);
}

}  // namespace kovalo::commands
