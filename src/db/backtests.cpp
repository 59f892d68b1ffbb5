// Statements of the backtest repository. See backtests.h.
#include "db/backtests.h"

#include <string>

namespace kovalo::db {

// Composes the error from the id, so id 7 gives "Backtest with id 7 not found". The lookup, the
// one-row updates, the favourite flip and the delete below all take it from here, so a new wording
// reaches them together.
AppError backtest_not_found(int64_t id) {
    return AppError::not_found("Backtest with id " + std::to_string(id) + " not found");
}

namespace {

// Runs a one-row UPDATE; no row changed means the run does not exist.
Result<void, AppError> run_update(Connection& conn, Statement& st, int64_t id) {
    // The count must be taken directly after the run: SQLite reports the rows of the latest
    // INSERT, UPDATE or DELETE on the connection, so another write in between would replace it. It
    // counts rows matched by the WHERE clause, so writing the value a row already holds still
    // gives 1 and succeeds.
    KV_TRY_VOID(st.run());
    if (conn.changes() == 0) return fail(backtest_not_found(id));
    return {};
}

}  // namespace

// Reads by position, 0 to 24, in the order of kBacktestColumns. A column put into the middle of
// that list shifts every index after it, so list and reader must change together. The first column
// that fails to read ends the function with its error, and the half-filled record is dropped.
Result<Backtest, SqlError> read_backtest_row(const Statement& row) {
    Backtest b;
    KV_TRY(b.id, row.read_i64(0));
    KV_TRY(b.name, row.read_text(1));
    KV_TRY(b.instrument_id, row.read_i64(2));
    KV_TRY(b.status, read_backtest_status_column(row, 3));
    KV_TRY(b.from_date, read_date_column(row, 4));
    KV_TRY(b.to_date, read_date_column(row, 5));
    // The one read without an index here: strategy_type stands at position 6 of kBacktestColumns,
    // and parse_strategy_type is handed only the row. Moving the column therefore means checking
    // that function as well.
    KV_TRY(b.strategy_type, parse_strategy_type(row));
    KV_TRY(b.params_json, row.read_text(7));
    KV_TRY(b.initial_cash, read_decimal_column(row, 8));
    KV_TRY(b.commission_json, row.read_text(9));
    KV_TRY(b.slippage_json, row.read_text(10));
    KV_TRY(b.engine_version, row.read_text(11));
    KV_TRY(b.lot_size, row.read_i64(12));
    KV_TRY(b.order_validity_days, row.read_i64(13));
    KV_TRY(b.tags, row.read_text(14));
    KV_TRY(b.memo, row.read_text(15));
    KV_TRY(b.is_favorite, read_bool32_column(row, 16));
    KV_TRY(b.adjustment_method, row.read_text(17));
    KV_TRY(b.created_at, read_timestamp_column(row, 18));
    // Stays NULL until update_backtest_status stores Completed or Failed, hence the optional
    // reader.
    KV_TRY(b.completed_at, read_optional_timestamp_column(row, 19));
    KV_TRY(b.position_sizing_json, row.read_text(20));
    KV_TRY(b.take_profit_pct, read_optional_decimal_column(row, 21));
    KV_TRY(b.stop_loss_pct, read_optional_decimal_column(row, 22));
    KV_TRY(b.order_type_json, row.read_optional_text(23));
    KV_TRY(b.allow_short, read_bool32_column(row, 24));
    return b;
}

// Positions 0 to 17 follow kBacktestResultColumns. The benchmark figures, the benchmark curve with
// its dates and the warm-up warning may be NULL; a NULL there gives an empty optional instead of
// ending the read.
Result<BacktestResult, SqlError> read_backtest_result_row(const Statement& row) {
    BacktestResult r;
    KV_TRY(r.id, row.read_i64(0));
    KV_TRY(r.backtest_id, row.read_i64(1));
    KV_TRY(r.total_return, read_decimal_column(row, 2));
    KV_TRY(r.cagr, read_decimal_column(row, 3));
    KV_TRY(r.max_drawdown, read_decimal_column(row, 4));
    KV_TRY(r.win_rate, read_decimal_column(row, 5));
    KV_TRY(r.trade_count, row.read_i32(6));
    KV_TRY(r.sharpe_ratio, read_decimal_column(row, 7));
    KV_TRY(r.profit_factor, read_decimal_column(row, 8));
    KV_TRY(r.avg_profit, read_decimal_column(row, 9));
    KV_TRY(r.avg_loss, read_decimal_column(row, 10));
    KV_TRY(r.benchmark_return, read_optional_decimal_column(row, 11));
    KV_TRY(r.excess_return, read_optional_decimal_column(row, 12));
    KV_TRY(r.equity_curve_json, row.read_text(13));
    KV_TRY(r.equity_curve_dates_json, row.read_text(14));
    KV_TRY(r.benchmark_equity_curve_json, row.read_optional_text(15));
    KV_TRY(r.benchmark_equity_dates_json, row.read_optional_text(16));
    KV_TRY(r.warmup_warning, row.read_optional_text(17));
    return r;
}

// Positions 0 to 10 follow kBacktestTradeColumns and must stay the same as those in
// read_written_trade_row, which reads the same rows first. For a row that one declines, this
// reader decides between a value and an error.
Result<BacktestTrade, SqlError> read_backtest_trade_row(const Statement& row) {
    BacktestTrade t;
    KV_TRY(t.id, row.read_i64(0));
    KV_TRY(t.backtest_id, row.read_i64(1));
    KV_TRY(t.instrument_id, row.read_i64(2));
    KV_TRY(t.entry_date, read_date_column(row, 3));
    KV_TRY(t.exit_date, read_optional_date_column(row, 4));
    KV_TRY(t.entry_price, read_decimal_column(row, 5));
    KV_TRY(t.exit_price, read_optional_decimal_column(row, 6));
    KV_TRY(t.quantity, row.read_i64(7));
    KV_TRY(t.net_profit, read_optional_decimal_column(row, 8));
    KV_TRY(t.direction, row.read_text(9));
    KV_TRY(t.legs_json, row.read_optional_text(10));
    return t;
}

Result<Backtest, AppError> select_backtest(Connection& conn, int64_t id) {
    KV_TRY(Statement st, conn.prepare("SELECT " + std::string(kBacktestColumns) + " FROM backtests WHERE id = ?1"));
    KV_TRY_VOID(st.bind(1, id));
    KV_TRY(bool row, st.step());
    // No row from the first step is an answer of its own, distinct from a failed step, which has
    // already returned its SQL error on the line above.
    if (!row) return fail(backtest_not_found(id));
    KV_TRY(Backtest b, read_backtest_row(st));
    return b;
}

// Looks the row up by the run's id, not by the result's own id. Only the first row is read and the
// query has no ORDER BY, so this relies on a run having at most one result.
Result<BacktestResult, AppError> select_backtest_result(Connection& conn, int64_t backtest_id) {
    KV_TRY(Statement st, conn.prepare("SELECT " + std::string(kBacktestResultColumns) +
                                      " FROM backtest_results WHERE backtest_id = ?1"));
    KV_TRY_VOID(st.bind(1, backtest_id));
    KV_TRY(bool row, st.step());
    // The run itself is not looked up, so an id with no run at all gets this same answer as a run
    // without a result.
    if (!row)
        return fail(AppError::not_found("Result for backtest " + std::to_string(backtest_id) + " not found"));
    KV_TRY(BacktestResult r, read_backtest_result_row(st));
    return r;
}

namespace {

// The return value tells whether the column could be read, not whether it holds something. NULL
// gives true with `out` emptied, a readable text gives true with `out` set, and a refused peek
// gives false with `out` left untouched.
bool peek_optional_text(const Statement& row, int column, std::optional<std::string_view>& out) {
    if (row.is_null(column)) {
        out.reset();
        return true;
    }
    std::string_view text;
    if (!row.peek_text(column, text)) return false;
    out = text;
    return true;
}

// A trade row whose texts all have their written form, read without the
// typed readers' results; nullopt for any other row, which they then read.
std::optional<BacktestTrade> read_written_trade_row(const Statement& row) {
    BacktestTrade t;
    std::string_view entry_date, entry_price, direction;
    std::optional<std::string_view> exit_date, exit_price, net_profit, legs;
    // The chain stops at the first column that cannot be peeked. What was filled in by then sits
    // in the local trade and is discarded, so the caller gets a complete trade or nothing.
    if (!row.peek_i64(0, t.id) || !row.peek_i64(1, t.backtest_id) || !row.peek_i64(2, t.instrument_id) ||
        !row.peek_text(3, entry_date) || !peek_optional_text(row, 4, exit_date) || !row.peek_text(5, entry_price) ||
        !peek_optional_text(row, 6, exit_price) || !row.peek_i64(7, t.quantity) ||
        !peek_optional_text(row, 8, net_profit) || !row.peek_text(9, direction) || !peek_optional_text(row, 10, legs))
        return std::nullopt;
    // Neither of these columns may be NULL. A text that does not convert is not reported as an
    // error here: nullopt sends the row to read_backtest_trade_row, which gives the verdict.
    const auto entry = canonical_date(entry_date);
    const auto price = canonical_decimal(entry_price);
    if (!entry || !price) return std::nullopt;
    t.entry_date = *entry;
    t.entry_price = *price;
    if (exit_date) {
        // Assigns and tests in one step. Without the test, a stored text that fails to convert
        // would leave the field empty, and the trade would look as if the column were NULL. The
        // exit price and net profit below follow the same rule.
        if (!(t.exit_date = canonical_date(*exit_date))) return std::nullopt;
    }
    if (exit_price) {
        if (!(t.exit_price = canonical_decimal(*exit_price))) return std::nullopt;
    }
    if (net_profit) {
        if (!(t.net_profit = canonical_decimal(*net_profit))) return std::nullopt;
    }
    // The peeked texts are only views, and SQLite's column memory does not outlast the next step.
    // Copying into strings lets the trade live on after the statement moves to another row.
    t.direction = std::string(direction);
    if (legs) t.legs_json = std::string(*legs);
    return t;
}

}  // namespace

Result<std::vector<BacktestTrade>, AppError> select_backtest_trades(Connection& conn, int64_t backtest_id) {
    // Sorts by entry date alone, so trades entered on the same day have no guaranteed order among
    // themselves.
    KV_TRY(Statement st, conn.prepare("SELECT " + std::string(kBacktestTradeColumns) +
                                      " FROM backtest_trades WHERE backtest_id = ?1 ORDER BY entry_date"));
    KV_TRY_VOID(st.bind(1, backtest_id));
    std::vector<BacktestTrade> rows;
    for (;;) {
        KV_TRY(const bool more, st.step());
        if (!more) return rows;
        // Tries the quick reader first on each row. It has no way to report an error, so an empty
        // answer only means that the typed reader below must read the same row, with no step in
        // between.
        if (auto fast = read_written_trade_row(st)) {
            rows.push_back(std::move(*fast));
            continue;
        }
        // A failure here ends the whole call: the trades gathered so far are not returned.
        KV_TRY(BacktestTrade t, read_backtest_trade_row(st));
        rows.push_back(std::move(t));
    }
}

Result<Backtest, AppError> insert_backtest(Connection& conn, const NewBacktest& b) {
    {
        // The INSERT leaves out is_favorite, adjustment_method, created_at and completed_at, so
        // the table's own defaults fill them. The enclosing block ends the statement's life before
        // the row is read back.
        KV_TRY(Statement st,
               conn.prepare("INSERT INTO backtests (name, instrument_id, status, from_date, to_date, strategy_type, "
                            "params_json, initial_cash, commission_json, slippage_json, engine_version, lot_size, "
                            "order_validity_days, tags, memo, position_sizing_json, take_profit_pct, stop_loss_pct, "
                            "order_type_json, allow_short) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                            "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)"));
        // Fills ?1 to ?3, which is why the single binds go on at 4. The status is fixed to Pending
        // here and is not taken from the caller.
        KV_TRY_VOID(st.bind_all(b.name, b.instrument_id, backtest_status_stored_text(BacktestStatus::Pending)));
        KV_TRY_VOID(bind_date(st, 4, b.from_date));
        KV_TRY_VOID(bind_date(st, 5, b.to_date));
        KV_TRY_VOID(st.bind(6, strategy_type_stored_text(b.strategy_type)));
        KV_TRY_VOID(st.bind(7, b.params_json));
        KV_TRY_VOID(bind_decimal(st, 8, b.initial_cash));
        KV_TRY_VOID(st.bind(9, b.commission_json));
        KV_TRY_VOID(st.bind(10, b.slippage_json));
        KV_TRY_VOID(st.bind(11, b.engine_version));
        KV_TRY_VOID(st.bind(12, b.lot_size));
        KV_TRY_VOID(st.bind(13, b.order_validity_days));
        KV_TRY_VOID(st.bind(14, b.tags));
        KV_TRY_VOID(st.bind(15, b.memo));
        KV_TRY_VOID(st.bind(16, b.position_sizing_json));
        KV_TRY_VOID(bind_decimal(st, 17, b.take_profit_pct));
        KV_TRY_VOID(bind_decimal(st, 18, b.stop_loss_pct));
        KV_TRY_VOID(st.bind(19, b.order_type_json));
        KV_TRY_VOID(st.bind(20, b.allow_short));
        KV_TRY_VOID(st.run());
    }
    // Reads the row again instead of building the answer from the input, because the id and the
    // defaulted columns are known only to the database.
    return select_backtest(conn, conn.last_insert_rowid());
}

Result<void, AppError> update_backtest_status(Connection& conn, int64_t id, BacktestStatus status) {
    // A run has finished, for completed_at, only when it completed or failed.
    const bool finished = status == BacktestStatus::Completed || status == BacktestStatus::Failed;
    // Both texts put the status at ?1 and the id at ?2, so one bind serves either. SQLite's
    // datetime('now') is UTC in whole seconds. The present status is not consulted, so storing
    // Completed a second time moves completed_at to the later moment.
    KV_TRY(Statement st, conn.prepare(finished ? "UPDATE backtests SET status = ?1, completed_at = datetime('now') "
                                                 "WHERE id = ?2"
                                               : "UPDATE backtests SET status = ?1 WHERE id = ?2"));
    KV_TRY_VOID(st.bind_all(backtest_status_stored_text(status), id));
    return run_update(conn, st, id);
}

Result<bool, AppError> flip_backtest_favorite(Connection& conn, int64_t id) {
    int32_t stored = 0;
    {
        // The block closes the SELECT before the UPDATE is prepared, leaving only the plain
        // integer to carry over.
        KV_TRY(Statement st, conn.prepare("SELECT is_favorite FROM backtests WHERE id = ?1"));
        KV_TRY_VOID(st.bind(1, id));
        KV_TRY(bool row, st.step());
        if (!row) return fail(backtest_not_found(id));
        KV_TRY(stored, st.read_i32(0));
    }
    // A stored 0 becomes 1 and the call answers true; a stored 1, or an odd value such as 5,
    // becomes 0 and the call answers false. After one flip the column thus holds just 0 or 1.
    const int32_t flipped = stored == 0 ? 1 : 0;
    KV_TRY(Statement st, conn.prepare("UPDATE backtests SET is_favorite = ?1 WHERE id = ?2"));
    KV_TRY_VOID(st.bind_all(flipped, id));
    KV_TRY_VOID(run_update(conn, st, id));
    return flipped == 1;
}

Result<void, AppError> update_backtest_adjustment_method(Connection& conn, int64_t id, std::string_view method) {
    KV_TRY(Statement st, conn.prepare("UPDATE backtests SET adjustment_method = ?1 WHERE id = ?2"));
    KV_TRY_VOID(st.bind_all(method, id));
    return run_update(conn, st, id);
}

// The query may carry any filter or order, but it must select exactly kBacktestColumns, because
// read_backtest_row goes by position.
Result<std::optional<Backtest>, AppError> next_backtest_row(Statement& query) {
    KV_TRY(std::optional<Backtest> b, next_row(query, read_backtest_row));
    return b;
}

Result<std::vector<Backtest>, AppError> select_backtests_newest_first(Connection& conn) {
    // Runs with an equal created_at have no guaranteed order among themselves.
    KV_TRY(Statement st,
           conn.prepare("SELECT " + std::string(kBacktestColumns) + " FROM backtests ORDER BY created_at DESC"));
    std::vector<Backtest> runs;
    for (;;) {
        KV_TRY(std::optional<Backtest> run, next_backtest_row(st));
        if (!run) return runs;
        runs.push_back(std::move(*run));
    }
}

namespace {

// `sql` must have the new text at ?1 and the id at ?2. Each caller passes a whole literal
// statement because a column name cannot be bound as a parameter.
Result<void, AppError> update_text_column(Connection& conn, const char* sql, int64_t id, std::string_view value) {
    KV_TRY(Statement st, conn.prepare(sql));
    KV_TRY_VOID(st.bind_all(value, id));
    return run_update(conn, st, id);
}

}  // namespace

Result<void, AppError> update_backtest_name(Connection& conn, int64_t id, std::string_view name) {
    return update_text_column(conn, "UPDATE backtests SET name = ?1 WHERE id = ?2", id, name);
}

Result<void, AppError> update_backtest_tags(Connection& conn, int64_t id, std::string_view tags) {
    return update_text_column(conn, "UPDATE backtests SET tags = ?1 WHERE id = ?2", id, tags);
}

Result<void, AppError> update_backtest_memo(Connection& conn, int64_t id, std::string_view memo) {
    return update_text_column(conn, "UPDATE backtests SET memo = ?1 WHERE id = ?2", id, memo);
}

Result<void, AppError> delete_backtest_with_rows(Connection& conn, int64_t id) {
    KV_TRY(TransactionGuard tx, TransactionGuard::begin(conn));
    // Trades and results first: they refer to the run's row.
    for (const char* sql : {"DELETE FROM backtest_trades WHERE backtest_id = ?1",
                            "DELETE FROM backtest_results WHERE backtest_id = ?1", "DELETE FROM backtests WHERE id = ?1"}) {
        KV_TRY(Statement st, conn.prepare(sql));
        KV_TRY_VOID(st.bind(1, id));
        // Plain run instead of run_update: a run without trades or without a result is normal, so
        // zero deleted rows must not end the loop.
        KV_TRY_VOID(st.run());
    }
    // Counts only the last DELETE, the one on backtests. That table must therefore stay last in
    // the list: with backtest_results at the end, a run that has no result would be reported as
    // missing.
    if (conn.changes() == 0) {
        // Nothing of a missing run can have been deleted, but the transaction
        // still ends as a rollback; a failing one is the answer instead.
        KV_TRY_VOID(tx.rollback());
        return fail(backtest_not_found(id));
    }
    // Success is answered only once the commit has gone through; a failing commit is returned as
    // the error.
    KV_TRY_VOID(tx.commit());
    return {};
}

// Parameter n is also column n in read_backtest_result_row, since id takes position 0 there: cagr
// is bound at ?3 and read at 3. A new column needs a place in the column list, the VALUES, the
// binds, kBacktestResultColumns and the reader.
Result<void, AppError> insert_backtest_result(Connection& conn, const NewBacktestResult& r) {
    KV_TRY(Statement st,
           conn.prepare("INSERT INTO backtest_results (backtest_id, total_return, cagr, max_drawdown, win_rate, "
                        "trade_count, sharpe_ratio, profit_factor, avg_profit, avg_loss, benchmark_return, "
                        "excess_return, equity_curve_json, equity_curve_dates_json, benchmark_equity_curve_json, "
                        "benchmark_equity_dates_json, warmup_warning) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"));
    KV_TRY_VOID(st.bind(1, r.backtest_id));
    KV_TRY_VOID(bind_decimal(st, 2, r.total_return));
    KV_TRY_VOID(bind_decimal(st, 3, r.cagr));
    KV_TRY_VOID(bind_decimal(st, 4, r.max_drawdown));
    KV_TRY_VOID(bind_decimal(st, 5, r.win_rate));
    KV_TRY_VOID(st.bind(6, r.trade_count));
    KV_TRY_VOID(bind_decimal(st, 7, r.sharpe_ratio));
    KV_TRY_VOID(bind_decimal(st, 8, r.profit_factor));
    KV_TRY_VOID(bind_decimal(st, 9, r.avg_profit));
    KV_TRY_VOID(bind_decimal(st, 10, r.avg_loss));
    KV_TRY_VOID(bind_decimal(st, 11, r.benchmark_return));
    KV_TRY_VOID(bind_decimal(st, 12, r.excess_return));
    KV_TRY_VOID(st.bind(13, r.equity_curve_json));
    KV_TRY_VOID(st.bind(14, r.equity_curve_dates_json));
    KV_TRY_VOID(st.bind(15, r.benchmark_equity_curve_json));
    KV_TRY_VOID(st.bind(16, r.benchmark_equity_dates_json));
    KV_TRY_VOID(st.bind(17, r.warmup_warning));
    KV_TRY_VOID(st.run());
    return {};
}

namespace {

// Must equal the number of question marks in each group of trades_insert_sql and the number of
// binds in bind_trade, since it is the distance from one row's parameters to the next.
constexpr int kTradeColumns = 10;
// Rows per INSERT. Every INSERT of a trade opens a statement journal (its
// foreign keys may fail it after it wrote), which copies each page it
// touches; one statement of many rows copies them once.
constexpr size_t kTradesPerInsert = 32;

std::string trades_insert_sql(size_t rows) {
    std::string sql =
        "INSERT INTO backtest_trades (backtest_id, instrument_id, entry_date, exit_date, entry_price, "
        "exit_price, quantity, net_profit, direction, legs_json) VALUES ";
    // Bare question marks are numbered from 1 in order of appearance, so with two rows the first
    // takes 1 to 10 and the second 11 to 20. Zero rows would leave VALUES with nothing after it,
    // which is not valid SQL; the callers ask for at least one.
    for (size_t r = 0; r < rows; ++r) sql += r == 0 ? "(?,?,?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?,?,?)";
    return sql;
}

// Binds one trade at parameters first + 1 .. first + 10.
Result<void, SqlError> bind_trade(Statement& st, int first, const NewBacktestTrade& t) {
    // `first` counts the parameters before this trade, so 10 puts backtest_id at 11 and legs_json
    // at 20. The binds must keep the column order of trades_insert_sql.
    KV_TRY_VOID(st.bind(first + 1, t.backtest_id));
    KV_TRY_VOID(st.bind(first + 2, t.instrument_id));
    KV_TRY_VOID(bind_date(st, first + 3, t.entry_date));
    KV_TRY_VOID(bind_date(st, first + 4, t.exit_date));
    KV_TRY_VOID(bind_decimal(st, first + 5, t.entry_price));
    KV_TRY_VOID(bind_decimal(st, first + 6, t.exit_price));
    KV_TRY_VOID(st.bind(first + 7, t.quantity));
    KV_TRY_VOID(bind_decimal(st, first + 8, t.net_profit));
    KV_TRY_VOID(st.bind(first + 9, t.direction));
    KV_TRY_VOID(st.bind(first + 10, t.legs_json));
    return {};
}

}  // namespace

// No transaction is opened here. When a later group fails, the earlier ones stay inserted unless
// the caller has a transaction around the call and rolls it back.
Result<void, AppError> insert_backtest_trades(Connection& conn, std::span<const NewBacktestTrade> trades) {
    // Full groups through one statement rebound for each, then the rest in
    // one more; the rows are inserted, and numbered, in the order given.
    const size_t full = trades.size() / kTradesPerInsert;
    // With 70 trades `full` is 2: group 0 takes trades 0 to 31 and group 1 takes 32 to 63. An
    // empty span skips this part and the next, so no statement is prepared and the call succeeds.
    if (full > 0) {
        KV_TRY(Statement st, conn.prepare(trades_insert_sql(kTradesPerInsert)));
        for (size_t g = 0; g < full; ++g) {
            // SQLite refuses new bindings on a statement that has run and not been reset. Each
            // round then binds all 320 parameters, so no value of the previous group is carried
            // over.
            st.reset();
            for (size_t r = 0; r < kTradesPerInsert; ++r)
                KV_TRY_VOID(bind_trade(st, static_cast<int>(r) * kTradeColumns, trades[g * kTradesPerInsert + r]));
            KV_TRY_VOID(st.run());
        }
    }
    // Between 0 and 31 trades; of 70, the last 6, starting at index 64.
    const size_t rest = trades.size() - full * kTradesPerInsert;
    if (rest > 0) {
        // The row count is part of the SQL text, so the statement for 32 rows cannot serve a
        // shorter group.
        KV_TRY(Statement st, conn.prepare(trades_insert_sql(rest)));
        for (size_t r = 0; r < rest; ++r)
            KV_TRY_VOID(bind_trade(st, static_cast<int>(r) * kTradeColumns, trades[full * kTradesPerInsert + r]));
        KV_TRY_VOID(st.run());
    }
    return {};
}

}  // namespace kovalo::db
