// The backtest commands that answer within the call: run_backtest, which
// stores, runs and stores the result of one backtest on the caller's thread,
// and audit_backtest, which looks at a request before it is run and stores
// nothing. Both share the request handling of backtest_request.h and the
// price loading of backtest_prices.h with the background start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/backtest_detail.h"
#include "commands/backtest_prices.h"
#include "commands/backtest_request.h"
#include "commands/backtest_store.h"
#include "commands/handler.h"
#include "core/result.h"
#include "db/error.h"
#include "db/state.h"
#include "engine/model.h"

namespace kovalo::commands {

// What a run keeps from its one hold of the database lock before it is
// simulated: the validated request stored as pending and at once running,
// its bars and the instrument's market code.
struct PreparedRun {
    int64_t backtest_id = 0;
    BacktestPrices prices;
    std::optional<std::string> market_code;
};

// Validates the request, stores the new run, and loads its bars, all under
// one hold of the lock; shared by the synchronous and the background start.
Result<PreparedRun, CommandError> prepare_backtest_run(db::DbState& db, const RunBacktestRequest& request,
                                                      const BacktestDates& dates);

// Command `run_backtest`: the new run's detail. The database lock is held
// for the preparation and for the storing, never while the engine runs.
TextResult run_backtest(db::DbState& db, const RunBacktestRequest& request);

// Command `audit_backtest`: {"findings":[...],"can_execute":bool}.
CommandResult audit_backtest(db::DbState& db, const RunBacktestRequest& request);

// Locks, sets the run "failed" with completed_at now, unlocks.
Result<void, db::AppError> mark_backtest_failed(db::DbState& db, int64_t backtest_id);

// Locks and records a synchronous run's outcome: an engine error marks the
// run failed and is answered as its display text; an output is stored.
Result<BacktestDetail, CommandError> finish_sync_backtest_run(db::DbState& db,
                                                              Result<engine::BacktestOutput, engine::EngineError>&& outcome,
                                                              FinishedRun&& run);

// "Insufficient price data: strategy requires at least {} bars, but only {}
// available"; the background start adds " in the date range".
std::string insufficient_prices_message(uint64_t required, uint64_t available);

}  // namespace kovalo::commands
