// The data source commands of the data sources page: listing the sources
// with what they supplied, switching a source off and on, and deleting a
// source with its prices. A switched-off source only refuses later imports;
// the prices it already supplied stay and stay in use.
#pragma once

#include <cstdint>

#include "commands/handler.h"
#include "db/records.h"
#include "db/state.h"

namespace kovalo::commands {

// The object a data source travels as: id, source_type (JSON name),
// source_name, config_json, priority, last_synced_at, is_enabled.
OrderedJson write_data_source(const db::DataSource& source);

// The answer of get_data_source_stats.
struct DataSourceStats {
    int64_t source_id = 0;
    int64_t price_count = 0;
};
OrderedJson data_source_stats_json(const DataSourceStats& stats);

// Every source, highest priority first.
CommandResult list_data_sources(db::DbState& db);

// The number of raw prices that name the source. The source itself is not
// looked up: an id that names none counts 0.
CommandResult get_data_source_stats(db::DbState& db, int64_t source_id);

// Sets is_enabled and answers the source as stored; NotFound for an unknown id.
CommandResult toggle_data_source(db::DbState& db, int64_t source_id, bool is_enabled);

// Removes the source with its raw and index prices in one transaction, and
// with them the adjusted prices of the dates that lose their last raw price.
// Corporate actions entered under the source stay, detached from it.
// Every instrument of the database that is then left with no raw price and
// no stored backtest or trade is removed with its adjusted prices and
// corporate actions. Answers null; on any failure nothing is changed.
CommandResult delete_data_source(db::DbState& db, int64_t source_id);

}  // namespace kovalo::commands
