// Statements of the instrument repository. See instruments.h.
#include "db/instruments.h"

#include <string>

namespace kovalo::db {

namespace {

std::string not_found_by_id(int64_t id) { return "Instrument with id " + std::to_string(id) + " not found"; }

// The ten written columns in the order of both the update and the upsert.
Result<void, SqlError> bind_instrument(Statement& st, const NewInstrument& in) {
    // bind_all fills ?1 to ?7 from the seven values, which is why the dates continue at 8 and 9
    // and the flag at 10. Both statements that use this function must keep that numbering; the
    // update adds its id as ?11.
    KV_TRY_VOID(st.bind_all(in.code, in.name, in.market_code, in.market_name, in.sector_code, in.sector_name,
                            instrument_type_stored_text(in.instrument_type)));
    KV_TRY_VOID(bind_date(st, 8, in.listed_at));
    KV_TRY_VOID(bind_date(st, 9, in.delisted_at));
    return st.bind(10, in.is_active);
}

// The first row of a SELECT of kInstrumentColumns, or nullopt.
Result<std::optional<Instrument>, SqlError> first_instrument(Statement& st) {
    // Steps once only, which suffices for its callers: they select by id or by code, and both are
    // unique.
    KV_TRY(bool row, st.step());
    if (!row) return std::optional<Instrument>();
    KV_TRY(Instrument in, read_instrument_row(st));
    return std::optional<Instrument>(std::move(in));
}

}  // namespace

// Index n is the n-th name in kInstrumentColumns, counted from 0, so reordering that list without
// these reads would put values into the wrong fields. Columns that may be NULL use the optional
// readers.
Result<Instrument, SqlError> read_instrument_row(const Statement& row) {
    Instrument in;
    KV_TRY(in.id, row.read_i64(0));
    KV_TRY(in.code, row.read_text(1));
    KV_TRY(in.name, row.read_text(2));
    KV_TRY(in.market_code, row.read_optional_text(3));
    KV_TRY(in.market_name, row.read_optional_text(4));
    KV_TRY(in.sector_code, row.read_optional_text(5));
    KV_TRY(in.sector_name, row.read_optional_text(6));
    KV_TRY(in.instrument_type, read_instrument_type_column(row, 7));
    KV_TRY(in.listed_at, read_optional_date_column(row, 8));
    KV_TRY(in.delisted_at, read_optional_date_column(row, 9));
    KV_TRY(in.is_active, row.read_bool(10));
    return in;
}

Result<Instrument, AppError> select_instrument(Connection& conn, int64_t id) {
    KV_TRY(Statement st, conn.prepare("SELECT " + std::string(kInstrumentColumns) + " FROM instruments WHERE id = ?1"));
    KV_TRY_VOID(st.bind(1, id));
    KV_TRY(std::optional<Instrument> in, first_instrument(st));
    if (!in) return fail(AppError::not_found(not_found_by_id(id)));
    return std::move(*in);
}

Result<Instrument, AppError> update_instrument_row(Connection& conn, int64_t id, const NewInstrument& instrument) {
    KV_TRY(Statement st, conn.prepare("UPDATE instruments SET code = ?1, name = ?2, market_code = ?3, market_name = ?4, "
                                      "sector_code = ?5, sector_name = ?6, instrument_type = ?7, listed_at = ?8, "
                                      "delisted_at = ?9, is_active = ?10 WHERE id = ?11"));
    KV_TRY_VOID(bind_instrument(st, instrument));
    KV_TRY_VOID(st.bind(11, id));
    KV_TRY_VOID(st.run());
    // An UPDATE that matches no row is a success to SQLite, so the unknown id has to be recognised
    // by the count, before any other write replaces it.
    if (conn.changes() == 0) return fail(AppError::not_found(not_found_by_id(id)));
    return select_instrument(conn, id);
}

Result<Instrument, AppError> upsert_instrument(Connection& conn, const NewInstrument& instrument) {
    {
        // `excluded` is the row that could not be inserted. With a stored market_code 'A' and none
        // given, COALESCE(NULL, 'A') keeps 'A'; a given 'B' replaces it. The code is not in the
        // SET list because a conflict means it is already equal.
        KV_TRY(Statement st,
               conn.prepare("INSERT INTO instruments (code, name, market_code, market_name, sector_code, sector_name, "
                            "instrument_type, listed_at, delisted_at, is_active) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                            "ON CONFLICT(code) DO UPDATE SET name = excluded.name, "
                            "market_code = COALESCE(excluded.market_code, instruments.market_code), "
                            "market_name = excluded.market_name, sector_code = excluded.sector_code, "
                            "sector_name = excluded.sector_name, instrument_type = excluded.instrument_type, "
                            "listed_at = excluded.listed_at, delisted_at = excluded.delisted_at, "
                            "is_active = excluded.is_active"));
        KV_TRY_VOID(bind_instrument(st, instrument));
        KV_TRY_VOID(st.run());
    }
    // Looks the row up by code and not by the last inserted row id, because SQLite leaves that id
    // alone when an upsert takes its update branch; it could then name some earlier insert.
    KV_TRY(Statement st,
           conn.prepare("SELECT " + std::string(kInstrumentColumns) + " FROM instruments WHERE code = ?1"));
    KV_TRY_VOID(st.bind(1, instrument.code));
    KV_TRY(std::optional<Instrument> in, first_instrument(st));
    if (!in) return fail(AppError::not_found("Instrument with code '" + instrument.code + "' not found"));
    return std::move(*in);
}

Result<std::optional<Instrument>, AppError> next_instrument_search_row(Statement& query) {
    KV_TRY(std::optional<Instrument> in, next_row(query, read_instrument_row));
    return in;
}

namespace {

// The statement numbers each placeholder by the position of its parameter,
// so the sector code is ?2 when no market code comes before it.
std::string search_sql(bool by_market, bool by_sector) {
    std::string sql = "SELECT ";
    sql += kInstrumentColumns;
    // One binding of ?1 serves both comparisons. The parentheses matter once filters follow: AND
    // binds tighter than OR, so without them the market and sector would restrict only the matches
    // by name. The doubled backslash is C++ spelling for the single character that ESCAPE
    // requires.
    sql += " FROM instruments WHERE (code LIKE ?1 ESCAPE '\\' OR name LIKE ?1 ESCAPE '\\')";
    int next = 2;
    // With both filters the market is ?2 and the sector ?3; with the sector alone it is ?2.
    if (by_market) sql += " AND market_code = ?" + std::to_string(next++);
    if (by_sector) sql += " AND sector_code = ?" + std::to_string(next++);
    sql += " ORDER BY code";
    return sql;
}

}  // namespace

Result<std::vector<Instrument>, AppError> search_instruments(Connection& conn, std::string_view pattern,
                                                             const std::optional<std::string>& market_code,
                                                             const std::optional<std::string>& sector_code) {
    KV_TRY(Statement st, conn.prepare(search_sql(market_code.has_value(), sector_code.has_value())));
    int index = 1;
    // The pattern is bound as it comes, so wildcards and escapes are the caller's task: "abc"
    // without a % matches only a code or name that is exactly that long. The index advances in the
    // order in which search_sql numbers its placeholders, and the two must change together.
    KV_TRY_VOID(st.bind(index++, pattern));
    if (market_code) KV_TRY_VOID(st.bind(index++, *market_code));
    if (sector_code) KV_TRY_VOID(st.bind(index++, *sector_code));
    std::vector<Instrument> found;
    for (;;) {
        // A failing row returns at once and drops the instruments gathered so far, so the caller
        // gets the complete list or an error.
        KV_TRY(std::optional<Instrument> row, next_instrument_search_row(st));
        if (!row) return found;
        found.push_back(std::move(*row));
    }
}


}  // namespace kovalo::db
