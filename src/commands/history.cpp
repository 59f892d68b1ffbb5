// The history commands. Limits count code points, as the user sees
// characters: 100 Japanese characters are 300 bytes and still one name.
#include "commands/history.h"

#include <string_view>
#include <utility>

#include "commands/backtest_request.h"
#include "db/backtests.h"
#include "commands/row_json.h"

namespace kovalo::commands {

namespace {

// The limit itself is allowed: with 150, a text of 150 code points passes and one of 151 is
// refused with "Tags exceed maximum length of 150 characters". The caller's `what` brings its own
// verb, because the sentence runs on right after it.
Result<void, std::string> check_length(std::string_view text, size_t limit, const char* what) {
    if (count_code_points(text) > limit)
        return fail(std::string(what) + " maximum length of " + std::to_string(limit) + " characters");
    return {};
}

}  // namespace

CommandResult list_backtests(db::DbState& db) {
    // Filled under the lock and turned into JSON after it, so a long history does not keep other
    // commands waiting.
    std::vector<db::Backtest> runs;
    {
        auto lock = db.lock();
        KV_TRY(runs, db::select_backtests_newest_first(lock.conn()));
    }
    OrderedJson list = OrderedJson::array();
    for (const db::Backtest& b : runs) list.push_back(backtest_json(b));
    return list;
}

CommandResult delete_backtest(db::DbState& db, int64_t backtest_id) {
    auto lock = db.lock();
    KV_TRY_VOID(db::delete_backtest_with_rows(lock.conn(), backtest_id));
    return OrderedJson(nullptr);
}

CommandResult update_backtest_name(db::DbState& db, int64_t backtest_id, const std::string& name) {
    // The check hands back the text to store: the trimmed name is written, not the argument. Tags
    // and memo are passed on just as received.
    KV_TRY(const std::string trimmed, check_backtest_name(name));
    auto lock = db.lock();
    KV_TRY_VOID(db::update_backtest_name(lock.conn(), backtest_id, trimmed));
    return OrderedJson(nullptr);
}

CommandResult update_backtest_tags(db::DbState& db, int64_t backtest_id, const std::string& tags) {
    KV_TRY_VOID(check_length(tags, kMaxBacktestTagsLength, "Tags exceed"));
    auto lock = db.lock();
    KV_TRY_VOID(db::update_backtest_tags(lock.conn(), backtest_id, tags));
    return OrderedJson(nullptr);
}

CommandResult update_backtest_memo(db::DbState& db, int64_t backtest_id, const std::string& memo) {
    // An empty memo counts 0 code points and passes this check.
    KV_TRY_VOID(check_length(memo, kMaxBacktestMemoLength, "Memo exceeds"));
    auto lock = db.lock();
    KV_TRY_VOID(db::update_backtest_memo(lock.conn(), backtest_id, memo));
    return OrderedJson(nullptr);
}

CommandResult toggle_backtest_favorite(db::DbState& db, int64_t backtest_id) {
    auto lock = db.lock();
    // The caller sends no wanted value, only the id, so the flag returned here is how it learns
    // the new state. A repeated call flips it back.
    KV_TRY(const bool favorite, db::flip_backtest_favorite(lock.conn(), backtest_id));
    return OrderedJson(favorite);
}

}  // namespace kovalo::commands
