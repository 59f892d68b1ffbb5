// The data source repository: one row per kind of price file imported and
// one per saved custom column mapping. Every raw price names the source it
// came from. Every operation takes a connection its caller has already
// locked and never locks it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sql.h"

namespace kovalo::db {

// The columns of DataSource in field order, for every SELECT whose rows are
// mapped with read_data_source_row.
inline constexpr std::string_view kDataSourceColumns =
    "id, source_type, source_name, config_json, priority, last_synced_at, is_enabled";

// The priority a new source of the type gets when its caller names none:
// Yahoo!ファイナンス VIP's files are preferred over the other brokers', and a
// custom mapping comes last.
int32_t default_priority(SourceType type);

Result<DataSource, SqlError> read_data_source_row(const Statement& row);
// Steps a query over kDataSourceColumns to its end; one unreadable row fails
// the whole list.
Result<std::vector<DataSource>, AppError> collect_data_source_rows(Statement& query);

// NotFound "DataSource with id {} not found": the one text every operation
// on a missing source answers.
AppError data_source_not_found(int64_t id);

// NotFound "DataSource with id {} not found" when there is no such row.
Result<DataSource, AppError> select_data_source(Connection& conn, int64_t id);
// Every source, highest priority first (equal priorities in SQLite's order).
Result<std::vector<DataSource>, AppError> select_data_sources(Connection& conn);
// The sources of custom column mappings, in SQLite's order.
Result<std::vector<DataSource>, AppError> select_custom_csv_data_sources(Connection& conn);
// The number of raw prices that name the source.
Result<int64_t, AppError> count_raw_prices_by_source(Connection& conn, int64_t source_id);
// Inserts the source (last_synced_at NULL) and answers it as stored. Relies
// on the caller's lock so that the last inserted row id is its own.
Result<DataSource, AppError> insert_data_source(Connection& conn, const NewDataSource& source);

// The first source of the type (and, when given, of exactly that name) in
// table order, or none.
Result<std::optional<DataSource>, AppError> find_data_source_of_type(Connection& conn, SourceType type,
                                                                    std::optional<std::string_view> name);

// The operations below answer data_source_not_found when no row has the id.
// SQLite counts a row set to the value it already holds as changed, so only
// an unknown id fails.
Result<void, AppError> update_data_source_config(Connection& conn, int64_t id, std::string_view config_json);
Result<void, AppError> set_data_source_enabled(Connection& conn, int64_t id, bool is_enabled);
// Sets the source's last import time to now.
Result<void, AppError> mark_source_synced(Connection& conn, int64_t id);

// Deletes the source with its raw prices and index prices in one
// transaction: its corporate actions lose their source, adjusted rows whose
// date loses its only raw price go, and so does every instrument (with its
// adjusted rows and actions) that no raw price and no stored run names any
// more.
Result<void, AppError> delete_data_source_and_rows(Connection& conn, int64_t id);

}  // namespace kovalo::db
