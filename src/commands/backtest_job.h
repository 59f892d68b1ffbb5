// Background backtests: start_backtest stores and prepares a run, registers
// its cancel flag and hands it to the application's pool, answering the new
// run's id at once; the job there runs the engine outside every lock, records
// how the run ended and tells the page with exactly one event:
//   backtest:complete  {"backtest_id":ID,"detail":DETAIL}
//   backtest:cancelled {"backtest_id":ID}
//   backtest:error     {"backtest_id":ID,"error":TEXT}
// cancel_backtest raises a running job's flag. The database lock and the
// registry lock are never held together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/backtest_detail.h"
#include "commands/backtest_request.h"
#include "commands/cancel_registry.h"
#include "commands/handler.h"
#include "core/json_write.h"
#include "core/result.h"
#include "db/error.h"
#include "db/sql.h"
#include "db/state.h"
#include "engine/model.h"

namespace kovalo::commands {

inline constexpr std::string_view kBacktestCompleteEvent = "backtest:complete";
inline constexpr std::string_view kBacktestCancelledEvent = "backtest:cancelled";
inline constexpr std::string_view kBacktestErrorEvent = "backtest:error";
// The error of a run whose job broke down instead of ending.
inline constexpr std::string_view kInternalErrorText = "An internal error occurred — please restart the application";

// Everything a background run takes from its start. The database, the
// registry and the application are shared state that lives until the
// process exits (the dispatcher finishes its pool's work before it goes),
// so the job holds them by address.
struct BacktestJob {
    db::DbState* db = nullptr;
    CancelRegistry* registry = nullptr;
    AppHandle* app = nullptr;
    int64_t backtest_id = 0;
    CancelFlag cancel;
    RunBacktestRequest request;
    BacktestDates dates;
    std::vector<engine::PriceBar> bars;  // ascending by date
    std::string adjustment_method;
    std::optional<std::string> market_code;
    std::optional<std::string> warmup_warning;
};

// How the job's database step ended, which decides its event.
struct JobCompleted {
    BacktestDetail detail;
};
struct JobCancelled {};
struct JobFailed {
    db::AppError error;
};
using BacktestJobOutcome = std::variant<JobCompleted, JobCancelled, JobFailed>;

// Command `start_backtest`: the new run's id once it is handed over; a
// refusal sends no event and leaves no registry entry.
CommandResult start_backtest(db::DbState& db, CancelRegistry& registry, AppHandle& app, RunBacktestRequest request);

// Command `cancel_backtest`: null, for any id.
CommandResult cancel_backtest(CancelRegistry& registry, int64_t backtest_id);

// "Insufficient price data: ... available in the date range".
std::string insufficient_background_prices_message(uint64_t required, uint64_t available);

// Hands the job to the application's pool under its supervisor: when the job
// ends without having sent its event (it failed with an exception, or the
// pool dropped it before it ran), the run's registry entry is removed and
// backtest:error is sent with kInternalErrorText; the run's status stays as
// the job left it. Returns at once.
void supervise_backtest_job(BacktestJob job);

// Marks the job's event as sent, for the supervisor.
class JobEventLatch {
public:
    void mark_sent() { sent_ = true; }
    bool sent() const { return sent_; }

private:
    bool sent_ = false;
};

// The job, on a thread of the pool: engine without any lock, the end of the
// run recorded under the database lock, the registry entry removed, then
// the event, whose sending is marked in `latch` first so that a failure while
// sending can never add a second event.
void run_backtest_job(BacktestJob& job, JobEventLatch& latch);

// The job's database step on the locked connection, by the engine's result.
BacktestJobOutcome record_backtest_job_end(db::Connection& conn,
                                           Result<engine::BacktestOutput, engine::EngineError>&& engine_result,
                                           BacktestJob& job);

OrderedJson backtest_complete_payload(int64_t backtest_id, const BacktestDetail& detail);
OrderedJson backtest_cancelled_payload(int64_t backtest_id);
OrderedJson backtest_error_payload(int64_t backtest_id, std::string_view error);

// Sends backtest:error; a failure to send is dropped.
void emit_backtest_error(AppHandle& app, int64_t backtest_id, std::string_view error);

}  // namespace kovalo::commands
