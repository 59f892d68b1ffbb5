// Statements of the data source repository. See data_sources.h.
#include "db/data_sources.h"

#include <string>

namespace kovalo::db {

namespace {

// Appends `rest` directly after the table name, so it has to begin with a space: " WHERE id = ?1"
// gives "FROM data_sources WHERE id = ?1".
std::string select_sql(std::string_view rest) {
    std::string sql = "SELECT ";
    sql += kDataSourceColumns;
    sql += " FROM data_sources";
    sql += rest;
    return sql;
}

}  // namespace

int32_t default_priority(SourceType type) {
    // With no default label, a compiler that checks enum switches can point out a newly added type
    // that has no case. The return after the switch serves a value outside the listed ones and
    // gives it the lowest priority, 1.
    switch (type) {
        case SourceType::YahooFinanceVip: return 3;
        case SourceType::CustomCsv: return 1;
        case SourceType::SbiHyperSbi2:
        case SourceType::RakutenMarketSpeed2:
        case SourceType::InvestingCom:
        case SourceType::YahooFinanceUs: return 2;
    }
    return 1;
}

// The indexes 0 to 6 follow kDataSourceColumns. config_json and last_synced_at may be NULL in the
// table and therefore go through the optional readers; the other columns are NOT NULL or the key.
Result<DataSource, SqlError> read_data_source_row(const Statement& row) {
    DataSource s;
    KV_TRY(s.id, row.read_i64(0));
    KV_TRY(s.source_type, read_source_type_column(row, 1));
    KV_TRY(s.source_name, row.read_text(2));
    KV_TRY(s.config_json, row.read_optional_text(3));
    KV_TRY(s.priority, row.read_i32(4));
    KV_TRY(s.last_synced_at, read_optional_timestamp_column(row, 5));
    KV_TRY(s.is_enabled, row.read_bool(6));
    return s;
}

Result<std::vector<DataSource>, AppError> collect_data_source_rows(Statement& query) {
    KV_TRY(std::vector<DataSource> rows, collect_rows(query, read_data_source_row));
    return rows;
}

Result<DataSource, AppError> select_data_source(Connection& conn, int64_t id) {
    KV_TRY(Statement st, conn.prepare(select_sql(" WHERE id = ?1")));
    KV_TRY_VOID(st.bind(1, id));
    KV_TRY(bool row, st.step());
    // A step without a row is no SQL failure, so the missing id is turned into NotFound here. As
    // id is the primary key, one step is enough: there can be no second row.
    if (!row) return fail(data_source_not_found(id));
    KV_TRY(DataSource s, read_data_source_row(st));
    return s;
}

Result<std::vector<DataSource>, AppError> select_data_sources(Connection& conn) {
    KV_TRY(Statement st, conn.prepare(select_sql(" ORDER BY priority DESC")));
    return collect_data_source_rows(st);
}

Result<std::vector<DataSource>, AppError> select_custom_csv_data_sources(Connection& conn) {
    KV_TRY(Statement st, conn.prepare(select_sql(" WHERE source_type = ?1")));
    // The column holds the type's stored text, the same form insert_data_source writes, so the
    // enum value has to be converted before it can match.
    KV_TRY_VOID(st.bind(1, adapters::source_type_stored_text(SourceType::CustomCsv)));
    return collect_data_source_rows(st);
}

Result<int64_t, AppError> count_raw_prices_by_source(Connection& conn, int64_t source_id) {
    KV_TRY(Statement st, conn.prepare("SELECT COUNT(*) FROM daily_prices_raw WHERE source_id = ?1"));
    KV_TRY_VOID(st.bind(1, source_id));
    // COUNT(*) without GROUP BY yields one row even when nothing matches, so a source with no
    // prices, or an unknown id, gives 0 and not an error.
    KV_TRY_VOID(st.step_row());
    KV_TRY(int64_t n, st.read_i64(0));
    return n;
}

Result<DataSource, AppError> insert_data_source(Connection& conn, const NewDataSource& source) {
    // Only an absent priority falls back to the type's default. A YahooFinanceVip source without
    // one is stored with 3, while an explicit 0 stays 0.
    const int32_t priority = source.priority.value_or(default_priority(source.source_type));
    {
        // The inner block ends the insert statement's life before the row is read back.
        KV_TRY(Statement st, conn.prepare("INSERT INTO data_sources (source_type, source_name, config_json, priority, "
                                          "is_enabled) VALUES (?1, ?2, ?3, ?4, ?5)"));
        KV_TRY_VOID(st.bind_all(adapters::source_type_stored_text(source.source_type), source.source_name,
                                source.config_json, priority, source.is_enabled));
        KV_TRY_VOID(st.run());
    }
    // Reading the row back supplies what the insert did not bind, the assigned id and the NULL
    // last_synced_at. The row id must be taken before anything else inserts on this connection.
    return select_data_source(conn, conn.last_insert_rowid());
}

AppError data_source_not_found(int64_t id) {
    return AppError::not_found("DataSource with id " + std::to_string(id) + " not found");
}

Result<std::optional<DataSource>, AppError> find_data_source_of_type(Connection& conn, SourceType type,
                                                                    std::optional<std::string_view> name) {
    // The text and the bindings below depend on the same test of `name`: without a name the
    // statement has no ?2, and binding one would fail. An empty name that is given still counts as
    // a name and is compared.
    KV_TRY(Statement query, conn.prepare(select_sql(name ? " WHERE source_type = ?1 AND source_name = ?2 LIMIT 1"
                                                         : " WHERE source_type = ?1 LIMIT 1")));
    KV_TRY_VOID(query.bind(1, adapters::source_type_stored_text(type)));
    if (name) KV_TRY_VOID(query.bind(2, *name));
    // LIMIT 1 keeps this list to one element at most, so front() is the only match fetched.
    KV_TRY(std::vector<DataSource> found, collect_data_source_rows(query));
    if (found.empty()) return std::optional<DataSource>();
    return std::optional<DataSource>(std::move(found.front()));
}

namespace {

// Binds the values first and the id last, so the SQL must give the id the highest number: ?2 after
// one value, as in set_data_source_enabled, and ?1 when there is none, as in mark_source_synced.
template <class... Args>
Result<void, AppError> update_source_row(Connection& conn, std::string_view sql, int64_t id, const Args&... args) {
    KV_TRY(Statement st, conn.prepare(sql));
    KV_TRY_VOID(st.bind_all(args..., id));
    KV_TRY_VOID(st.run());
    if (conn.changes() == 0) return fail(data_source_not_found(id));
    return {};
}

// Binds the source id as ?1, which a statement may use several times, since SQLite treats equal
// numbers as one parameter. Unlike update_source_row it accepts zero changed rows, because a
// source may have no prices or actions to touch.
Result<void, SqlError> run_with_source(Connection& conn, std::string_view sql, int64_t source_id) {
    KV_TRY(Statement st, conn.prepare(sql));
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

}  // namespace

Result<void, AppError> update_data_source_config(Connection& conn, int64_t id, std::string_view config_json) {
    return update_source_row(conn, "UPDATE data_sources SET config_json = ?1 WHERE id = ?2", id, config_json);
}

Result<void, AppError> set_data_source_enabled(Connection& conn, int64_t id, bool is_enabled) {
    return update_source_row(conn, "UPDATE data_sources SET is_enabled = ?1 WHERE id = ?2", id, is_enabled);
}

Result<void, AppError> mark_source_synced(Connection& conn, int64_t id) {
    return update_source_row(conn, "UPDATE data_sources SET last_synced_at = datetime('now') WHERE id = ?1", id);
}

// The order follows the foreign keys: rows that name the source are detached or deleted before the
// source itself. The orphan clean-up comes last, because an instrument counts as unused only once
// this source's raw prices are gone.
Result<void, AppError> delete_data_source_and_rows(Connection& conn, int64_t id) {
    // An early return leaves the guard to roll everything back.
    KV_TRY(TransactionGuard tx, TransactionGuard::begin(conn));
    // The actions outlive their source. Writing NULL here needs the nullable source_id that
    // migration 12 introduces; under the initial schema it would be refused.
    KV_TRY_VOID(run_with_source(conn, "UPDATE corporate_actions SET source_id = NULL WHERE source_id = ?1", id));
    KV_TRY_VOID(run_with_source(conn, "DELETE FROM index_daily_prices WHERE source_id = ?1", id));
    KV_TRY_VOID(run_with_source(conn, kDeleteAdjustedOfDeletedDates, id));
    KV_TRY_VOID(run_with_source(conn, "DELETE FROM daily_prices_raw WHERE source_id = ?1", id));
    KV_TRY_VOID(run_with_source(conn, "DELETE FROM data_sources WHERE id = ?1", id));
    // The count is that of the data_sources delete just above, so this check has to stay between
    // it and the orphan deletes, which would overwrite the count.
    if (conn.changes() == 0) return fail(data_source_not_found(id));
    // The NOT IN tests rely on the listed instrument_id columns being NOT NULL: a single NULL in a
    // subquery would make the test never true, and nothing would be removed.
    for (std::string_view sql : kDeleteOrphans) KV_TRY_VOID(conn.exec(sql));
    KV_TRY_VOID(tx.commit());
    return {};
}

}  // namespace kovalo::db
