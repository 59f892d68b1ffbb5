// run_backtest and audit_backtest. A synchronous run holds up the window
// while the engine simulates, so the database lock is released for that
// time: other commands and background runs use the database in the gaps.
#include "commands/backtest.h"

#include <atomic>
#include <memory>
#include <utility>

#include "commands/backtest_prices.h"
#include "db/backtests.h"
#include "db/instruments.h"
#include "engine/audit.h"
#include "engine/required_bars.h"
#include "engine/run.h"

namespace kovalo::commands {

Result<PreparedRun, CommandError> prepare_backtest_run(db::DbState& db, const RunBacktestRequest& request,
                                                      const BacktestDates& dates) {
    auto lock = db.lock();
    auto row = validate_backtest_request(request, dates);
    if (!row.ok()) return fail(CommandError(std::move(row).error()));
    PreparedRun run;
    {
        // Pending and at once running, in one commit: one disk sync instead of
        // two. A failed status update still commits the row, which then stays
        // pending, as it would have without the transaction.
        KV_TRY(db::TransactionGuard tx, db::TransactionGuard::begin(lock.conn()));
        {
            // The row is released after the insert, whatever its outcome.
            const db::NewBacktest new_row = std::move(row).value();
            KV_TRY(const db::Backtest stored, db::insert_backtest(lock.conn(), new_row));
            run.backtest_id = stored.id;
        }
        auto running = db::update_backtest_status(lock.conn(), run.backtest_id, db::BacktestStatus::Running);
        auto committed = tx.commit();
        KV_TRY_VOID(std::move(running));
        KV_TRY_VOID(std::move(committed));
    }
    KV_TRY(run.prices, load_backtest_prices(lock.conn(), request.instrument_id, dates.from_date, dates.to_date));
    // Without its instrument the run still goes ahead; the detail then has
    // no market code.
    if (auto instrument = db::select_instrument(lock.conn(), request.instrument_id); instrument.ok())
        run.market_code = std::move(instrument->market_code);
    return run;
}

std::string insufficient_prices_message(uint64_t required, uint64_t available) {
    return "Insufficient price data: strategy requires at least " + std::to_string(required) + " bars, but only " +
           std::to_string(available) + " available";
}

Result<void, db::AppError> mark_backtest_failed(db::DbState& db, int64_t backtest_id) {
    auto lock = db.lock();
    return db::update_backtest_status(lock.conn(), backtest_id, db::BacktestStatus::Failed);
}

Result<BacktestDetail, CommandError> finish_sync_backtest_run(
    db::DbState& db, Result<engine::BacktestOutput, engine::EngineError>&& outcome, FinishedRun&& run) {
    auto lock = db.lock();
    if (!outcome.ok()) {
        // Only the status records the failure; its reason goes to the caller.
        (void)db::update_backtest_status(lock.conn(), run.backtest_id, db::BacktestStatus::Failed);
        return fail(CommandError(outcome.error().display()));
    }
    auto detail = store_backtest_run(lock.conn(), std::move(outcome).value(), std::move(run));
    if (!detail.ok()) return fail(CommandError(std::move(detail).error()));
    return std::move(detail).value();
}

TextResult run_backtest(db::DbState& db, const RunBacktestRequest& request) {
    KV_TRY(const BacktestDates dates, precheck_backtest_request(request));
    KV_TRY(PreparedRun run, prepare_backtest_run(db, request, dates));

    const auto& strategies = request.strategy_composition.strategies;
    const uint64_t required = engine::compute_required_bars(strategies);
    const uint64_t available = run.prices.bars.size();
    if (available < required) {
        (void)mark_backtest_failed(db, run.backtest_id);
        return fail(insufficient_prices_message(required, available));
    }
    std::optional<std::string> warmup = engine::build_warmup_warning(strategies, available);

    // Nothing sets it: a synchronous run cannot be cancelled.
    const engine::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    const engine::EngineConfig config = make_engine_config(request, run.backtest_id);
    auto outcome = engine::run_backtest_engine(run.prices.bars, config, cancel);

    FinishedRun finished;
    finished.backtest_id = run.backtest_id;
    finished.bars = run.prices.bars;
    finished.benchmark_instrument_id = request.benchmark_instrument_id;
    finished.initial_cash = request.initial_cash;
    finished.from_date = dates.from_date;
    finished.to_date = dates.to_date;
    finished.market_code = std::move(run.market_code);
    finished.adjustment_method = std::move(run.prices.adjustment_method);
    finished.warmup_warning = std::move(warmup);
    KV_TRY(const BacktestDetail detail, finish_sync_backtest_run(db, std::move(outcome), std::move(finished)));
    return backtest_detail_text(detail);
}

CommandResult audit_backtest(db::DbState& db, const RunBacktestRequest& request) {
    KV_TRY(const BacktestDates dates, precheck_backtest_request(request));
    const uint64_t min_bars = engine::compute_required_bars(request.strategy_composition.strategies);

    engine::AuditInput input;
    {
        Result<BacktestPrices, db::AppError> prices = [&] {
            auto lock = db.lock();
            return load_backtest_prices(lock.conn(), request.instrument_id, dates.from_date, dates.to_date);
        }();
        if (!prices.ok()) return fail(CommandError(std::move(prices).error()));
        input.price_count = prices->bars.size();
        if (!prices->bars.empty()) input.reference_price = prices->bars.back().close;
    }
    input.initial_cash = request.initial_cash;
    input.from_date = request.from_date;
    input.to_date = request.to_date;
    input.min_bars = min_bars;
    input.commission_rate = request.commission.rate;
    input.slippage_rate = request.slippage.rate;
    input.position_sizing = request.position_sizing;
    input.lot_size = request.lot_size.value_or(kDefaultLotSize);

    return engine::audit_result_json(engine::audit_backtest_core(input));
}

}  // namespace kovalo::commands
