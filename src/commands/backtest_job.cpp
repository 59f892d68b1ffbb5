// start_backtest, cancel_backtest and the background job with its
// supervisor. The engine never runs on the page's thread, on the command's
// worker or under the database lock; the job takes the database lock only to
// record the end of the run, then the registry lock only to drop the run's
// entry, one after the other, and sends its event last, so a page that
// receives it finds the final status stored and the run no longer
// cancellable.
#include "commands/backtest_job.h"

#include <exception>
#include <memory>
#include <utility>

#include "commands/backtest.h"
#include "commands/backtest_prices.h"
#include "commands/backtest_store.h"
#include "db/backtests.h"
#include "engine/required_bars.h"
#include "engine/run.h"

namespace kovalo::commands {

namespace {

// Events go out whatever happens to the sending: a failure there is the
// shell's and is dropped, never the run's.
void emit_dropping_failure(AppHandle& app, std::string_view event, const OrderedJson& payload) {
    try {
        app.emit(event, payload);
    } catch (...) {
    }
}

// The supervisor: it owns the job for as long as the pool holds it, and
// answers for the run when the job's task ends without the job having sent
// its event, whichever way that happens: the job failed with an exception,
// or its task was dropped before it ran. Being the job's own wrapper rather
// than a task that waits for the job, it never holds a pool thread while
// the job runs, so long runs cannot starve the commands that share the pool.
class SupervisedJob {
public:
    explicit SupervisedJob(BacktestJob job) : job_(std::move(job)) {}
    SupervisedJob(const SupervisedJob&) = delete;
    SupervisedJob& operator=(const SupervisedJob&) = delete;

    void run() noexcept {
        try {
            run_backtest_job(job_, latch_);
        } catch (...) {
            // Reported when the task lets go of this object.
        }
    }

    ~SupervisedJob() {
        if (latch_.sent()) return;
        try {
            job_.registry->remove(job_.backtest_id);
            emit_backtest_error(*job_.app, job_.backtest_id, kInternalErrorText);
        } catch (...) {
        }
    }

private:
    BacktestJob job_;
    JobEventLatch latch_;
};

}  // namespace

std::string insufficient_background_prices_message(uint64_t required, uint64_t available) {
    return insufficient_prices_message(required, available) + " in the date range";
}

CommandResult start_backtest(db::DbState& db, CancelRegistry& registry, AppHandle& app, RunBacktestRequest request) {
    KV_TRY(const BacktestDates dates, precheck_backtest_request(request));
    KV_TRY(PreparedRun start, prepare_backtest_run(db, request, dates));

    const auto& strategies = request.strategy_composition.strategies;
    const uint64_t required = engine::compute_required_bars(strategies);
    const uint64_t available = start.prices.bars.size();
    if (available < required) {
        // The refusal is the answer; the failed mark is only best effort.
        (void)mark_backtest_failed(db, start.backtest_id);
        return fail(insufficient_background_prices_message(required, available));
    }

    BacktestJob job;
    job.db = &db;
    job.registry = &registry;
    job.app = &app;
    job.backtest_id = start.backtest_id;
    job.cancel = make_cancel_flag();
    job.warmup_warning = engine::build_warmup_warning(strategies, available);
    job.request = std::move(request);
    job.dates = dates;
    job.bars = std::move(start.prices.bars);
    job.adjustment_method = std::move(start.prices.adjustment_method);
    job.market_code = std::move(start.market_code);

    registry.register_run(job.backtest_id, job.cancel);
    const int64_t id = job.backtest_id;
    supervise_backtest_job(std::move(job));
    // The run's event may already be on its way; the page keeps an early
    // event until it has this answer.
    return OrderedJson(id);
}

CommandResult cancel_backtest(CancelRegistry& registry, int64_t backtest_id) {
    registry.request_cancel(backtest_id);
    return OrderedJson(nullptr);
}

void supervise_backtest_job(BacktestJob job) {
    AppHandle& app = *job.app;
    auto supervised = std::make_shared<SupervisedJob>(std::move(job));
    try {
        app.spawn([supervised] { supervised->run(); });
    } catch (...) {
        // The pool did not take the job: it never runs, and the supervisor
        // reports it when `supervised` goes below.
    }
}

BacktestJobOutcome record_backtest_job_end(db::Connection& conn,
                                           Result<engine::BacktestOutput, engine::EngineError>&& engine_result,
                                           BacktestJob& job) {
    if (!engine_result.ok()) {
        const engine::EngineError& error = engine_result.error();
        if (error.kind == engine::EngineError::Kind::Cancelled) {
            // A cancelled run never completed: completed_at stays unset.
            auto updated = db::update_backtest_status(conn, job.backtest_id, db::BacktestStatus::Cancelled);
            if (!updated.ok()) return JobFailed{std::move(updated).error()};
            return JobCancelled{};
        }
        auto updated = db::update_backtest_status(conn, job.backtest_id, db::BacktestStatus::Failed);
        if (!updated.ok()) return JobFailed{std::move(updated).error()};
        // The reason is not stored; it reaches the page only in the event.
        return JobFailed{db::AppError::conversion(error.display())};
    }

    FinishedRun run;
    run.backtest_id = job.backtest_id;
    run.bars = job.bars;
    run.benchmark_instrument_id = job.request.benchmark_instrument_id;
    run.initial_cash = job.request.initial_cash;
    run.from_date = job.dates.from_date;
    run.to_date = job.dates.to_date;
    run.market_code = job.market_code;
    run.adjustment_method = job.adjustment_method;
    run.warmup_warning = job.warmup_warning;
    auto detail = store_backtest_run(conn, std::move(engine_result).value(), std::move(run));
    if (!detail.ok()) return JobFailed{std::move(detail).error()};
    return JobCompleted{std::move(detail).value()};
}

void run_backtest_job(BacktestJob& job, JobEventLatch& latch) {
    const engine::EngineConfig config = make_engine_config(job.request, job.backtest_id);
    auto engine_result = engine::run_backtest_engine(job.bars, config, job.cancel);

    BacktestJobOutcome outcome = [&] {
        auto lock = job.db->lock();
        return record_backtest_job_end(lock.conn(), std::move(engine_result), job);
    }();
    job.registry->remove(job.backtest_id);

    std::string_view event;
    OrderedJson payload;
    if (auto* completed = std::get_if<JobCompleted>(&outcome)) {
        event = kBacktestCompleteEvent;
        payload = backtest_complete_payload(job.backtest_id, completed->detail);
    } else if (std::holds_alternative<JobCancelled>(outcome)) {
        event = kBacktestCancelledEvent;
        payload = backtest_cancelled_payload(job.backtest_id);
    } else {
        // The display text, not the user message: the page shows the detail.
        event = kBacktestErrorEvent;
        payload = backtest_error_payload(job.backtest_id, db::format_app_error(std::get<JobFailed>(outcome).error));
    }
    // Marked just before sending: whatever happens while the event goes out,
    // the supervisor must not add a second one.
    latch.mark_sent();
    emit_dropping_failure(*job.app, event, payload);
}

OrderedJson backtest_complete_payload(int64_t backtest_id, const BacktestDetail& detail) {
    OrderedJson payload = OrderedJson::object();
    payload["backtest_id"] = backtest_id;
    payload["detail"] = backtest_detail_json(detail);
    return payload;
}

OrderedJson backtest_cancelled_payload(int64_t backtest_id) {
    OrderedJson payload = OrderedJson::object();
    payload["backtest_id"] = backtest_id;
    return payload;
}

OrderedJson backtest_error_payload(int64_t backtest_id, std::string_view error) {
    OrderedJson payload = OrderedJson::object();
    payload["backtest_id"] = backtest_id;
    payload["error"] = std::string(error);
    return payload;
}

void emit_backtest_error(AppHandle& app, int64_t backtest_id, std::string_view error) {
    emit_dropping_failure(app, kBacktestErrorEvent, backtest_error_payload(backtest_id, error));
}

}  // namespace kovalo::commands
