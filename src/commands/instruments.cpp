// The instrument commands. Each holds the database lock for its database
// work only; update_instrument checks its request before taking it.
#include "commands/instruments.h"

#include <utility>
#include <vector>

#include "adapters/cells.h"
#include "db/instruments.h"
#include "db/records.h"
#include "db/row_json.h"

namespace kovalo::commands {

namespace {

// The earliest or latest raw date of the instrument. A stored text that is
// no date is a damaged row the user cannot mend here, hence Conversion.
Result<std::optional<Date>, db::AppError> raw_date_bound(db::Connection& conn, std::string_view sql,
                                                         int64_t instrument_id) {
    KV_TRY(db::Statement st, conn.prepare(sql));
    KV_TRY_VOID(st.bind(1, instrument_id));
    KV_TRY_VOID(st.step_row());
    KV_TRY(std::optional<std::string> text, st.read_optional_text(0));
    if (!text) return std::optional<Date>();
    auto date = parse_date(*text, "%Y-%m-%d");
    if (!date.ok())
        return fail(db::AppError::conversion("Invalid date in DB: " + std::string(date_parse_error_text(date.error()))));
    return std::optional<Date>(*date);
}

Result<PriceSummary, db::AppError> read_price_summary(db::Connection& conn, int64_t instrument_id) {
    PriceSummary s;
    s.instrument_id = instrument_id;
    {
        KV_TRY(db::Statement st, conn.prepare("SELECT COUNT(*) FROM daily_prices_raw WHERE instrument_id = ?1"));
        KV_TRY_VOID(st.bind(1, instrument_id));
        KV_TRY_VOID(st.step_row());
        KV_TRY(s.price_count, st.read_i64(0));
    }
    KV_TRY(s.earliest_date,
           raw_date_bound(conn, "SELECT MIN(date) FROM daily_prices_raw WHERE instrument_id = ?1", instrument_id));
    KV_TRY(s.latest_date,
           raw_date_bound(conn, "SELECT MAX(date) FROM daily_prices_raw WHERE instrument_id = ?1", instrument_id));
    return s;
}

// The statement numbers each placeholder by the position of its parameter,
// so the sector code is ?2 when no market code comes before it.
std::string search_sql(bool by_market, bool by_sector) {
    std::string sql = "SELECT ";
    sql += db::kInstrumentColumns;
    sql += " FROM instruments WHERE (code LIKE ?1 ESCAPE '\\' OR name LIKE ?1 ESCAPE '\\')";
    int next = 2;
    if (by_market) sql += " AND market_code = ?" + std::to_string(next++);
    if (by_sector) sql += " AND sector_code = ?" + std::to_string(next++);
    sql += " ORDER BY code";
    return sql;
}

Result<std::vector<db::Instrument>, db::AppError> find_instruments(db::Connection& conn, const std::string& pattern,
                                                                   const std::optional<std::string>& market_code,
                                                                   const std::optional<std::string>& sector_code) {
    KV_TRY(db::Statement st, conn.prepare(search_sql(market_code.has_value(), sector_code.has_value())));
    int index = 1;
    KV_TRY_VOID(st.bind(index++, pattern));
    if (market_code) KV_TRY_VOID(st.bind(index++, *market_code));
    if (sector_code) KV_TRY_VOID(st.bind(index++, *sector_code));
    std::vector<db::Instrument> found;
    for (;;) {
        KV_TRY(std::optional<db::Instrument> row, db::next_instrument_search_row(st));
        if (!row) return found;
        found.push_back(std::move(*row));
    }
}

}  // namespace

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
    o["earliest_date"] = db::date_json(s.earliest_date);
    o["latest_date"] = db::date_json(s.latest_date);
    return o;
}

std::string escape_like_pattern(std::string_view query) {
    // One pass gives what replacing backslashes first, then "%", then "_"
    // gives: no inserted backslash is ever escaped again.
    std::string out;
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
    const std::string pattern = "%" + escape_like_pattern(query) + "%";
    std::vector<db::Instrument> found;
    {
        auto lock = db.lock();
        KV_TRY(found, find_instruments(lock.conn(), pattern, market_code, sector_code));
    }
    OrderedJson out = OrderedJson::array();
    for (const db::Instrument& in : found) out.push_back(db::instrument_json(in));
    return out;
}

CommandResult get_price_summary(db::DbState& db, int64_t instrument_id) {
    PriceSummary summary;
    {
        auto lock = db.lock();
        KV_TRY(summary, read_price_summary(lock.conn(), instrument_id));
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
        KV_TRY(db::Instrument stored, db::select_instrument(conn, request.id));
        db::NewInstrument values;
        values.code = std::string(code);
        values.name = std::string(name);
        values.market_code = std::move(stored.market_code);
        values.market_name = request.market_name;
        values.sector_code = std::move(stored.sector_code);
        values.sector_name = std::move(stored.sector_name);
        values.instrument_type = *type;
        values.listed_at = stored.listed_at;
        values.delisted_at = stored.delisted_at;
        values.is_active = stored.is_active;
        KV_TRY(updated, db::update_instrument_row(conn, request.id, values));
    }
    return db::instrument_json(updated);
}

}  // namespace kovalo::commands
