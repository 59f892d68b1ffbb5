// The data source commands. Each holds the database lock for its database
// work only and answers after releasing it; delete_data_source holds it for
// its whole transaction, so no other command sees a half-deleted source.
#include "commands/data_sources.h"

#include <string>
#include <string_view>
#include <vector>

#include "adapters/source_type.h"
#include "db/data_sources.h"
#include "commands/row_json.h"

namespace kovalo::commands {

// Works on a record already read and never touches the database, so callers can run it once their
// lock is gone. The list and the toggle both answer through it: a key changed here changes both
// answers.
OrderedJson write_data_source(const db::DataSource& s) {
    OrderedJson o = OrderedJson::object();
    o["id"] = s.id;
    o["source_type"] = adapters::source_type_json_name(s.source_type);
    o["source_name"] = s.source_name;
    o["config_json"] = text_json(s.config_json);
    o["priority"] = s.priority;
    o["last_synced_at"] = timestamp_json(s.last_synced_at);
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
    // Declared outside the locked block so that the rows outlive the lock. A failed select returns
    // from inside the block, and leaving it releases the lock as well.
    std::vector<db::DataSource> sources;
    {
        auto lock = db.lock();
        KV_TRY(sources, db::select_data_sources(lock.conn()));
    }
    // Starts as an array, so a store without sources answers an empty list and not null.
    OrderedJson out = OrderedJson::array();
    for (const db::DataSource& s : sources) out.push_back(write_data_source(s));
    return out;
}

CommandResult get_data_source_stats(db::DbState& db, int64_t source_id) {
    // The id is echoed as asked; only the count is filled in under the lock.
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
        // The write and the read back share one lock, so the answer cannot show a switch another
        // command made in between. A failed write returns before the read.
        KV_TRY_VOID(db::set_data_source_enabled(conn, source_id, is_enabled));
        KV_TRY(source, db::select_data_source(conn, source_id));
    }
    return write_data_source(source);
}

CommandResult delete_data_source(db::DbState& db, int64_t source_id) {
    {
        auto lock = db.lock();
        KV_TRY_VOID(db::delete_data_source_and_rows(lock.conn(), source_id));
    }
    return OrderedJson();
}

}  // namespace kovalo::commands
