/*
 * Turns an AppError into text by switching on its kind. The Database kind takes its detail from
 * the SQL error and the others from the message, since an error fills only the one that belongs to
 * its kind.
 */
#include "db/error.h"

namespace kovalo::db {

std::string format_app_error(const AppError& e) {
    switch (e.kind) {
        case AppError::Kind::Database: return "Database error: " + e.sql.text();
        case AppError::Kind::Migration: return "Migration error: " + e.message;
        case AppError::Kind::NotFound: return "Not found: " + e.message;
        case AppError::Kind::Conversion: return "Data conversion error: " + e.message;
        case AppError::Kind::Encryption: return "Encryption error: " + e.message;
    }
    return e.message;
}

// May move the message out of the error, so the caller must not read it afterwards.
std::string db_error_message(AppError&& e) {
    switch (e.kind) {
        case AppError::Kind::Database: return "A database error occurred";
        case AppError::Kind::Migration: return "A database migration error occurred";
        case AppError::Kind::NotFound: return std::move(e.message);
        case AppError::Kind::Conversion:
            // Compared in full: a conversion message that merely contains this text becomes the
            // general sentence.
            if (e.message == kDataSourceDisabled) return std::move(e.message);
            return "Failed to load data";
        case AppError::Kind::Encryption: return "A database encryption error occurred";
    }
    return "A database error occurred";
}

}  // namespace kovalo::db
