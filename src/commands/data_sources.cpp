// The data source commands. Each holds the database lock for its database
// work only and answers after releasing it; delete_data_source holds it for
// its whole transaction, so no other command sees a half-deleted source.
#include "commands/data_sources.h"

#include <string>
#include <string_view>
#include <vector>

#include "adapters/source_type.h"
#include "db/data_sources.h"
#include "db/row_json.h"

namespace kovalo::commands {

namespace {

std::string source_not_found(int64_t id) { return "DataSource with id " + std::to_string(id) + " not found"; }

Result<void, db::SqlError> run_with_source(db::Connection& conn, std::string_view sql, int64_t source_id) {
    KV_TRY(db::Statement st, conn.prepare(sql));
    KV_TRY_VOID(st.bind(1, source_id));
    return st.run();
}

// An instrument is in use while raw prices or stored backtests (the run
// itself or one of its trades) name it; the clean-up removes the rest of
// every instrument in the database, children before the instruments they
// reference, as foreign keys demand.
constexpr std::string_view kDeleteOrphans[] = {
    "DELETE FROM daily_prices_adjusted"
    " WHERE instrument_id NOT IN (SELECT DISTINCT instrument_id FROM daily_prices_raw)"
    " AND instrument_id NOT IN (SELECT DISTINCT instrument_id FROM backtest_trades)"
    " AND instrument_id NOT IN (SELECT DISTINCT instrument_id FROM backtests)",
    "DELETE FROM corporate_actions"
    " WHERE instrument_id NOT IN (SELECT DISTINCT instrument_id FROM daily_prices_raw)"
    " AND instrument_id NOT IN (SELECT DISTINCT instrument_id FROM backtest_trades)"
    " AND instrument_id NOT IN (SELECT DISTINCT instrument_id FROM backtests)",
    "DELETE FROM instruments"
    " WHERE id NOT IN (SELECT DISTINCT instrument_id FROM daily_prices_raw)"
    " AND id NOT IN (SELECT DISTINCT instrument_id FROM backtest_trades)"
    " AND id NOT IN (SELECT DISTINCT instrument_id FROM backtests)",
};

// Adjusted rows are copies of raw rows; one whose date is about to lose its
// only raw price would otherwise outlive it, and backtests, which prefer
// adjusted prices, would go on running on prices the user deleted. A date
// that keeps a raw price of another source keeps its adjusted row as it is
// (file-adjusted rows included). Runs before the raw rows go, while they
// still tell which instruments the source touched.
constexpr std::string_view kDeleteAdjustedOfDeletedDates =
    "DELETE FROM daily_prices_adjusted "
    "WHERE instrument_id IN (SELECT DISTINCT instrument_id FROM daily_prices_raw WHERE source_id = ?1) "
    "AND NOT EXISTS (SELECT 1 FROM daily_prices_raw AS raw "
    "WHERE raw.instrument_id = daily_prices_adjusted.instrument_id "
    "AND raw.date = daily_prices_adjusted.date AND raw.source_id <> ?1)";

Result<void, db::AppError> delete_source_rows(db::Connection& conn, int64_t source_id) {
    // An early return leaves the guard to roll everything back.
    KV_TRY(db::TransactionGuard tx, db::TransactionGuard::begin(conn));
    KV_TRY_VOID(run_with_source(conn, "UPDATE corporate_actions SET source_id = NULL WHERE source_id = ?1", source_id));
    KV_TRY_VOID(run_with_source(conn, "DELETE FROM index_daily_prices WHERE source_id = ?1", source_id));
    KV_TRY_VOID(run_with_source(conn, kDeleteAdjustedOfDeletedDates, source_id));
    KV_TRY_VOID(run_with_source(conn, "DELETE FROM daily_prices_raw WHERE source_id = ?1", source_id));
    KV_TRY_VOID(run_with_source(conn, "DELETE FROM data_sources WHERE id = ?1", source_id));
    if (conn.changes() == 0) return fail(db::AppError::not_found(source_not_found(source_id)));
    for (std::string_view sql : kDeleteOrphans) KV_TRY_VOID(conn.exec(sql));
    KV_TRY_VOID(tx.commit());
    return {};
}

}  // namespace

OrderedJson write_data_source(const db::DataSource& s) {
    OrderedJson o = OrderedJson::object();
    o["id"] = s.id;
    o["source_type"] = adapters::source_type_json_name(s.source_type);
    o["source_name"] = s.source_name;
    o["config_json"] = db::text_json(s.config_json);
    o["priority"] = s.priority;
    o["last_synced_at"] = db::timestamp_json(s.last_synced_at);
    o["is_enabled"] = s.is_enabled;
    return o;
}

OrderedJson data_source_stats_json(const DataSourceStats& stats) {
    OrderedJson o = OrderedJson::object();
    o["source_id"] = stats.source_id;
    o["price_count"] = stats.price_count;
    return o;
}

CommandResult list_data_sources(db::DbState& db) {
    std::vector<db::DataSource> sources;
    {
        auto lock = db.lock();
        KV_TRY(sources, db::select_data_sources(lock.conn()));
    }
    OrderedJson out = OrderedJson::array();
    for (const db::DataSource& s : sources) out.push_back(write_data_source(s));
    return out;
}

CommandResult get_data_source_stats(db::DbState& db, int64_t source_id) {
    DataSourceStats stats{source_id, 0};
    {
        auto lock = db.lock();
        KV_TRY(stats.price_count, db::count_raw_prices_by_source(lock.conn(), source_id));
    }
    return data_source_stats_json(stats);
}

CommandResult toggle_data_source(db::DbState& db, int64_t source_id, bool is_enabled) {
    db::DataSource source;
    {
        auto lock = db.lock();
        auto& conn = lock.conn();
        {
            KV_TRY(db::Statement st, conn.prepare("UPDATE data_sources SET is_enabled = ?1 WHERE id = ?2"));
            KV_TRY_VOID(st.bind_all(is_enabled, source_id));
            KV_TRY_VOID(st.run());
        }
        // SQLite counts a row set to the value it already holds as changed,
        // so only an unknown id lands here.
        if (conn.changes() == 0) return fail(db::AppError::not_found(source_not_found(source_id)));
        KV_TRY(source, db::select_data_source(conn, source_id));
    }
    return write_data_source(source);
}

CommandResult delete_data_source(db::DbState& db, int64_t source_id) {
    {
        auto lock = db.lock();
        KV_TRY_VOID(delete_source_rows(lock.conn(), source_id));
    }
    return OrderedJson();
}

}  // namespace kovalo::commands
