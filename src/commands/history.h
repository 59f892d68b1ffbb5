// The history of stored runs: the list, deleting a run with its results and
// trades, and the user's labels (name, tags, memo, favourite). The text checks
// of the edits run before the database lock is taken, so a refused text
// never waits for the database and wins over a missing run.
#pragma once

#include <cstdint>
#include <string>

#include "commands/handler.h"
#include "db/state.h"

namespace kovalo::commands {

inline constexpr size_t kMaxBacktestTagsLength = 150;
inline constexpr size_t kMaxBacktestMemoLength = 200;

// Every run, newest first, as backtest objects.
CommandResult list_backtests(db::DbState& db);
CommandResult delete_backtest(db::DbState& db, int64_t backtest_id);
CommandResult update_backtest_name(db::DbState& db, int64_t backtest_id, const std::string& name);
CommandResult update_backtest_tags(db::DbState& db, int64_t backtest_id, const std::string& tags);
CommandResult update_backtest_memo(db::DbState& db, int64_t backtest_id, const std::string& memo);
// Answers the new flag.
CommandResult toggle_backtest_favorite(db::DbState& db, int64_t backtest_id);

}  // namespace kovalo::commands
