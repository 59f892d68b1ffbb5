/*
 * Each function works on one `user_settings` row, with a statement prepared for that call and
 * finalized on return, so no state passes between calls. A failed prepare, bind or step ends the
 * function early and reaches the caller as an AppError.
 */
#include "db/settings.h"

namespace kovalo::db {

Result<std::optional<std::string>, AppError> select_user_setting(Connection& conn, std::string_view key) {
    KV_TRY(Statement st, conn.prepare("SELECT value FROM user_settings WHERE key = ?1"));
    KV_TRY_VOID(st.bind(1, key));
    KV_TRY(bool row, st.step());
    // A missing row is a success without a value, while a stored empty text comes back as an
    // optional holding "". A NULL value is neither: read_text fails on it with TypeMismatch.
    if (!row) return std::optional<std::string>();
    KV_TRY(std::string value, st.read_text(0));
    return std::optional<std::string>(std::move(value));
}

Result<void, AppError> upsert_user_setting(Connection& conn, std::string_view key, std::string_view value) {
    KV_TRY(Statement st, conn.prepare(
                             "INSERT INTO user_settings (key, value, updated_at) VALUES (?1, ?2, datetime('now')) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at"));
    KV_TRY_VOID(st.bind_all(key, value));
    KV_TRY_VOID(st.run());
    return {};
}

Result<void, AppError> delete_user_setting(Connection& conn, std::string_view key) {
    KV_TRY(Statement st, conn.prepare("DELETE FROM user_settings WHERE key = ?1"));
    KV_TRY_VOID(st.bind(1, key));
    KV_TRY_VOID(st.run());
    return {};
}

}  // namespace kovalo::db
