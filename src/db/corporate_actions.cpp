// Statements of the corporate action repository. See corporate_actions.h.
#include "db/corporate_actions.h"

#include <string>

namespace kovalo::db {

// Each index is a position in kCorporateActionColumns, so the list and these reads must change
// together: a column inserted after id would shift every index from 1 up.
Result<CorporateAction, SqlError> read_corporate_action_row(const Statement& row) {
    CorporateAction a;
    KV_TRY(a.id, row.read_i64(0));
    KV_TRY(a.instrument_id, row.read_i64(1));
    KV_TRY(a.action_type, read_action_type_column(row, 2));
    KV_TRY(a.effective_date, read_date_column(row, 3));
    KV_TRY(a.ratio, read_optional_decimal_column(row, 4));
    KV_TRY(a.cash_amount, read_optional_decimal_column(row, 5));
    KV_TRY(a.source_id, row.read_optional_i64(6));
    KV_TRY(a.imported_at, read_timestamp_column(row, 7));
    return a;
}

Result<std::vector<CorporateAction>, AppError> select_corporate_actions(Connection& conn, int64_t instrument_id) {
    KV_TRY(Statement st, conn.prepare("SELECT " + std::string(kCorporateActionColumns) +
                                      " FROM corporate_actions WHERE instrument_id = ?1 ORDER BY effective_date"));
    KV_TRY_VOID(st.bind(1, instrument_id));
    // The reader is handed over as the row mapper and its SqlError leaves here as a Database
    // AppError.
    KV_TRY(std::vector<CorporateAction> rows, collect_rows(st, read_corporate_action_row));
    return rows;
}

Result<bool, AppError> upsert_corporate_action(Connection& conn, const NewCorporateAction& action) {
    // The conflict target must match the table's UNIQUE constraint, or SQLite refuses to prepare
    // the statement. A new row gets imported_at from the column default; the update branch has to
    // set it itself, or a replaced action would keep its first import time.
    KV_TRY(Statement st,
           conn.prepare("INSERT INTO corporate_actions (instrument_id, action_type, effective_date, ratio, cash_amount, "
                        "source_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                        "ON CONFLICT(instrument_id, effective_date, action_type) DO UPDATE SET "
                        "ratio = excluded.ratio, cash_amount = excluded.cash_amount, source_id = excluded.source_id, "
                        "imported_at = datetime('now')"));
    KV_TRY_VOID(st.bind(1, action.instrument_id));
    KV_TRY_VOID(st.bind(2, action_type_stored_text(action.action_type)));
    KV_TRY_VOID(bind_date(st, 3, action.effective_date));
    KV_TRY_VOID(bind_decimal(st, 4, action.ratio));
    KV_TRY_VOID(bind_decimal(st, 5, action.cash_amount));
    KV_TRY_VOID(st.bind(6, action.source_id));
    KV_TRY_VOID(st.run());
    // The count belongs to the connection's latest write, so no other write may come between run
    // and this line.
    return conn.changes() > 0;
}

Result<void, AppError> delete_corporate_action(Connection& conn, int64_t id) {
    KV_TRY(Statement del, conn.prepare("DELETE FROM corporate_actions WHERE id = ?1"));
    KV_TRY_VOID(del.bind(1, id));
    KV_TRY_VOID(del.run());
    // A DELETE that matches nothing still succeeds in SQLite; the zero count is what reveals an
    // unknown id.
    if (conn.changes() == 0)
        return fail(AppError::not_found("Corporate action with id " + std::to_string(id) + " not found"));
    return {};
}

}  // namespace kovalo::db
