// AppError: the one error of the store and of every command that touches the
// database. Two text forms: the display text keeps the detail (for longer
// messages such as the start-up failure), the user text is the short message
// a command hands to the front end instead of the detail.
#pragma once

#include <string>

#include "db/sql.h"

namespace kovalo::db {

struct AppError {
    // The order is fixed: it is the order in which the variants are listed
    // wherever errors are matched.
    enum class Kind { Database, Migration, NotFound, Conversion, Encryption };

    Kind kind = Kind::Database;
    SqlError sql;         // Database only
    std::string message;  // every other variant

    AppError() = default;
    // Every SQL failure that reaches a store operation is Database, unchanged;
    // this lets KV_TRY pass a SqlError up from a function returning AppError.
    AppError(SqlError e) : kind(Kind::Database), sql(std::move(e)) {}

    static AppError database(SqlError e) { return AppError(std::move(e)); }
    static AppError migration(std::string m) { return AppError(Kind::Migration, std::move(m)); }
    static AppError not_found(std::string m) { return AppError(Kind::NotFound, std::move(m)); }
    static AppError conversion(std::string m) { return AppError(Kind::Conversion, std::move(m)); }
    static AppError encryption(std::string m) { return AppError(Kind::Encryption, std::move(m)); }

private:
    AppError(Kind k, std::string m) : kind(k), message(std::move(m)) {}
};

// The message with which an import into a disabled data source is refused;
// the front end recognises it, so it reaches the user unchanged.
inline constexpr std::string_view kDataSourceDisabled = "data_source_disabled";

// "Database error: ...", "Migration error: ...", "Not found: ...",
// "Data conversion error: ...", "Encryption error: ...".
std::string format_app_error(const AppError& e);

// The text a command answers with: a fixed sentence per variant, except a
// not-found message and "data_source_disabled", which pass unchanged.
std::string db_error_message(AppError&& e);

}  // namespace kovalo::db
