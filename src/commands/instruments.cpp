// The instrument commands. Each holds the database lock for its database
// work only; update_instrument checks its request before taking it.
#include "commands/instruments.h"

#include <utility>
#include <vector>

#include "adapters/cells.h"
#include "db/instruments.h"
#include "db/prices.h"
#include "db/records.h"
#include "commands/row_json.h"

namespace kovalo::commands {

// The fields are read straight into r, which is returned only when read_struct succeeds, so a
// half-filled request never reaches update_instrument. The type stays plain text here, because the
// command turns it into an enumeration value and words the error itself.
ReadResult<UpdateInstrumentRequest> read_update_instrument_request(const Json& v) {
    UpdateInstrumentRequest r;
    KV_TRY_VOID(read_struct(v, "UpdateInstrumentRequest",
                            {
                                field("id", r.id, read_i64),
                                field("code", r.code, read_string),
                                field("name", r.name, read_string),
                                optional_field("market_name", r.market_name, read_string),
                                field("instrument_type", r.instrument_type, read_string),
                            }));
    return r;
}

OrderedJson price_summary_json(const PriceSummary& s) {
    OrderedJson o = OrderedJson::object();
    o["instrument_id"] = s.instrument_id;
    o["price_count"] = s.price_count;
    o["earliest_date"] = date_json(s.earliest_date);
    o["latest_date"] = date_json(s.latest_date);
    return o;
}

// For example, "50%_a" becomes "50\%\_a"; text without any of the three special characters comes
// back unchanged.
std::string escape_like_pattern(std::string_view query) {
    // One pass gives what replacing backslashes first, then "%", then "_"
    // gives: no inserted backslash is ever escaped again.
    std::string out;
    // A lower bound only: each escaped character adds one byte, and the string grows when needed.
    out.reserve(query.size());
    for (char c : query) {
        if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

CommandResult search_instruments(db::DbState& db, const std::string& query,
                                 const std::optional<std::string>& market_code,
                                 const std::optional<std::string>& sector_code) {
    if (query.find('\0') != std::string::npos) return fail(std::string(kSearchQueryHoldsNul));
    // The outer percent signs are added after escaping and so act as wildcards: "a_b" gives
    // "%a\_b%", which finds the query anywhere in the text. An empty query gives "%%", which
    // matches any text.
    const std::string pattern = "%" + escape_like_pattern(query) + "%";
    std::vector<db::Instrument> found;
    {
        // The result is declared outside this block so that the lock is released before the rows
        // are turned into JSON.
        auto lock = db.lock();
        KV_TRY(found, db::search_instruments(lock.conn(), pattern, market_code, sector_code));
    }
    OrderedJson out = OrderedJson::array();
    for (const db::Instrument& in : found) out.push_back(instrument_json(in));
    return out;
}

CommandResult get_price_summary(db::DbState& db, int64_t instrument_id) {
    PriceSummary summary;
    {
        auto lock = db.lock();
        KV_TRY(const db::RawPriceBounds bounds, db::select_raw_price_bounds(lock.conn(), instrument_id));
        // The members are filled by position. Both dates have the same type, so swapping them here
        // or in the struct would still compile and give wrong answers.
        summary = PriceSummary{instrument_id, bounds.count, bounds.earliest, bounds.latest};
    }
    return price_summary_json(summary);
}

CommandResult update_instrument(db::DbState& db, const UpdateInstrumentRequest& request) {
    const std::string_view code = adapters::trim_cell(request.code);
    const std::string_view name = adapters::trim_cell(request.name);
    // The code is reported first when both are missing.
    if (code.empty()) return fail("Instrument code is required");
    if (name.empty()) return fail("Instrument name is required");
    auto type = db::parse_instrument_type(request.instrument_type);
    if (!type.ok()) return fail("Invalid instrument type: " + type.error());

    db::Instrument updated;
    {
        auto lock = db.lock();
        auto& conn = lock.conn();
        // The request carries only the code, name, market name and type, so the remaining values
        // are taken from the stored row; otherwise the rewrite would reset them. Reading and
        // writing under one lock keeps other holders of it from changing the row in between.
        KV_TRY(db::Instrument stored, db::select_instrument(conn, request.id));
        db::NewInstrument values;
        values.code = std::string(code);
        values.name = std::string(name);
        values.market_code = std::move(stored.market_code);
        // Taken from the request as given, without the trimming that the code and name get.
        values.market_name = request.market_name;
        values.sector_code = std::move(stored.sector_code);
        values.sector_name = std::move(stored.sector_name);
        values.instrument_type = *type;
        values.listed_at = stored.listed_at;
        values.delisted_at = stored.delisted_at;
        values.is_active = stored.is_active;
        KV_TRY(updated, db::update_instrument_row(conn, request.id, values));
    }
    return instrument_json(updated);
}

}  // namespace kovalo::commands
