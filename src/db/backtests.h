// The backtest repository: one backtests row per run with its settings,
// status, name, tags, memo and favourite flag, its result row and its trades.
// Every operation takes a connection its caller has already locked and never
// locks it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sql.h"

namespace kovalo::db {

// The 25 columns of Backtest in field order. The table's own column order
// differs (columns were added over time), which is why every SELECT names
// them.
inline constexpr std::string_view kBacktestColumns =
    "id, name, instrument_id, status, from_date, to_date, strategy_type, params_json, initial_cash, "
    "commission_json, slippage_json, engine_version, lot_size, order_validity_days, tags, memo, is_favorite, "
    "adjustment_method, created_at, completed_at, position_sizing_json, take_profit_pct, stop_loss_pct, "
    "order_type_json, allow_short";
inline constexpr std::string_view kBacktestResultColumns =
    "id, backtest_id, total_return, cagr, max_drawdown, win_rate, trade_count, sharpe_ratio, profit_factor, "
    "avg_profit, avg_loss, benchmark_return, excess_return, equity_curve_json, equity_curve_dates_json, "
    "benchmark_equity_curve_json, benchmark_equity_dates_json, warmup_warning";
inline constexpr std::string_view kBacktestTradeColumns =
    "id, backtest_id, instrument_id, entry_date, exit_date, entry_price, exit_price, quantity, net_profit, "
    "direction, legs_json";

Result<Backtest, SqlError> read_backtest_row(const Statement& row);
Result<BacktestResult, SqlError> read_backtest_result_row(const Statement& row);
Result<BacktestTrade, SqlError> read_backtest_trade_row(const Statement& row);

// NotFound "Backtest with id {} not found": the one text every operation on
// a missing run answers.
AppError backtest_not_found(int64_t id);

// NotFound "Backtest with id {} not found" when there is no such run.
Result<Backtest, AppError> select_backtest(Connection& conn, int64_t id);
// NotFound "Result for backtest {} not found" for a run without a result
// (still running, failed or cancelled).
Result<BacktestResult, AppError> select_backtest_result(Connection& conn, int64_t backtest_id);
// The run's trades ascending by entry date; none gives an empty list.
Result<std::vector<BacktestTrade>, AppError> select_backtest_trades(Connection& conn, int64_t backtest_id);

// Inserts the run as pending and answers it as stored (not a favourite,
// adjustment method "none", created now, not completed). Relies on the
// caller's lock so that the last inserted row id is its own.
Result<Backtest, AppError> insert_backtest(Connection& conn, const NewBacktest& backtest);

// Completed and Failed also set completed_at to now; Running and Cancelled
// leave it as it is (a cancelled run never completed). NotFound when no run
// has the id.
Result<void, AppError> update_backtest_status(Connection& conn, int64_t id, BacktestStatus status);

// Turns the favourite flag over and answers its new value; any non-zero
// stored value counts as set.
Result<bool, AppError> flip_backtest_favorite(Connection& conn, int64_t id);

Result<void, AppError> update_backtest_adjustment_method(Connection& conn, int64_t id, std::string_view method);

// One step of the history list's query over kBacktestColumns: the next run,
// nullopt at the end, or the first failure (which ends the list).
Result<std::optional<Backtest>, AppError> next_backtest_row(Statement& query);

// Every run, newest first.
Result<std::vector<Backtest>, AppError> select_backtests_newest_first(Connection& conn);

// Set the run's text column; backtest_not_found when no run has the id.
Result<void, AppError> update_backtest_name(Connection& conn, int64_t id, std::string_view name);
Result<void, AppError> update_backtest_tags(Connection& conn, int64_t id, std::string_view tags);
Result<void, AppError> update_backtest_memo(Connection& conn, int64_t id, std::string_view memo);

// Deletes the run with its trades and result in one transaction;
// backtest_not_found, with nothing deleted, when no run has the id.
Result<void, AppError> delete_backtest_with_rows(Connection& conn, int64_t id);

// The run's one result row, and its trades in the order given (many rows
// to each INSERT; their ids follow that order).
Result<void, AppError> insert_backtest_result(Connection& conn, const NewBacktestResult& result);
Result<void, AppError> insert_backtest_trades(Connection& conn, std::span<const NewBacktestTrade> trades);

}  // namespace kovalo::db
