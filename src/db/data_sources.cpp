// Statements of the data source repository. See data_sources.h.
#include "db/data_sources.h"

#include <string>

namespace kovalo::db {

namespace {

std::string select_sql(std::string_view rest) {
    std::string sql = "SELECT ";
    sql += kDataSourceColumns;
    sql += " FROM data_sources";
    sql += rest;
    return sql;
}

}  // namespace

int32_t default_priority(SourceType type) {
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
    if (!row) return fail(AppError::not_found("DataSource with id " + std::to_string(id) + " not found"));
    KV_TRY(DataSource s, read_data_source_row(st));
    return s;
}

Result<std::vector<DataSource>, AppError> select_data_sources(Connection& conn) {
    KV_TRY(Statement st, conn.prepare(select_sql(" ORDER BY priority DESC")));
    return collect_data_source_rows(st);
}

Result<std::vector<DataSource>, AppError> select_custom_csv_data_sources(Connection& conn) {
    KV_TRY(Statement st, conn.prepare(select_sql(" WHERE source_type = ?1")));
    KV_TRY_VOID(st.bind(1, adapters::source_type_stored_text(SourceType::CustomCsv)));
    return collect_data_source_rows(st);
}

Result<int64_t, AppError> count_raw_prices_by_source(Connection& conn, int64_t source_id) {
    KV_TRY(Statement st, conn.prepare("SELECT COUNT(*) FROM daily_prices_raw WHERE source_id = ?1"));
    KV_TRY_VOID(st.bind(1, source_id));
    KV_TRY_VOID(st.step_row());
    KV_TRY(int64_t n, st.read_i64(0));
    return n;
}

Result<DataSource, AppError> insert_data_source(Connection& conn, const NewDataSource& source) {
    const int32_t priority = source.priority.value_or(default_priority(source.source_type));
    {
        KV_TRY(Statement st, conn.prepare("INSERT INTO data_sources (source_type, source_name, config_json, priority, "
                                          "is_enabled) VALUES (?1, ?2, ?3, ?4, ?5)"));
        KV_TRY_VOID(st.bind_all(adapters::source_type_stored_text(source.source_type), source.source_name,
                                source.config_json, priority, source.is_enabled));
        KV_TRY_VOID(st.run());
    }
    return select_data_source(conn, conn.last_insert_rowid());
}

}  // namespace kovalo::db
