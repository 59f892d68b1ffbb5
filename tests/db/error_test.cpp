// Display texts and user texts of the store's error.
#include "db/error.h"

#include <gtest/gtest.h>

namespace kovalo::db {
namespace {

// Pins the two texts of a store error: the full one from format_app_error, with a prefix for its
// kind, and the shorter one from db_error_message meant for the user. Each case in the table is
// run through both functions. A second test checks that a SqlError travelling up through KV_TRY
// arrives as an AppError of kind Database with the SQL error still inside.
struct ErrorCase {
    const char* shows;
    AppError error;
    std::string display;
    std::string user;
};

TEST(AppErrorTexts, EachVariantHasItsPrefixAndItsUserText) {
    // 19 is SQLite's general constraint code and 2067 its extended form for UNIQUE (19 + 8 * 256).
    // A conversion message reaches the user only when it equals data_source_disabled exactly; a
    // suffix or another case falls back to the general text.
    const ErrorCase cases[] = {
        {"a constraint failure hides SQLite's words from the user",
         AppError(SqlError::sqlite(19, 2067, "UNIQUE constraint failed: instruments.code")),
         "Database error: UNIQUE constraint failed: instruments.code", "A database error occurred"},
        {"a reader failure is a database error too", AppError(SqlError::no_row()),
         "Database error: Query returned no rows", "A database error occurred"},
        {"migration", AppError::migration("Failed to commit migration 3: disk I/O error"),
         "Migration error: Failed to commit migration 3: disk I/O error", "A database migration error occurred"},
        {"not found passes its own message", AppError::not_found("Backtest with id 7 not found"),
         "Not found: Backtest with id 7 not found", "Backtest with id 7 not found"},
        {"a disabled source passes unchanged", AppError::conversion("data_source_disabled"),
         "Data conversion error: data_source_disabled", "data_source_disabled"},
        {"only the exact text passes", AppError::conversion("data_source_disabled: 3"),
         "Data conversion error: data_source_disabled: 3", "Failed to load data"},
        {"case matters", AppError::conversion("Data_source_disabled"),
         "Data conversion error: Data_source_disabled", "Failed to load data"},
        {"other conversions", AppError::conversion("Invalid date in DB: 2024-13-01"),
         "Data conversion error: Invalid date in DB: 2024-13-01", "Failed to load data"},
        {"encryption", AppError::encryption("Encryption key rejected by database"),
         "Encryption error: Encryption key rejected by database", "A database encryption error occurred"},
        {"an empty message is used as it is", AppError::not_found(""), "Not found: ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(format_app_error(c.error), c.display);
        // The user text is taken from an error that is moved in, and the table is const, so a copy
        // is given away.
        AppError copy = c.error;
        EXPECT_EQ(db_error_message(std::move(copy)), c.user);
    }
}

TEST(AppErrorTexts, SqlErrorBecomesDatabaseThroughTry) {
    auto inner = []() -> Result<int, SqlError> { return fail(SqlError::no_row()); };
    auto outer = [&]() -> Result<int, AppError> {
        // The error types differ: inner fails with a SqlError and outer returns an AppError, so
        // the early return has to convert.
        KV_TRY(int v, inner());
        return v;
    };
    auto r = outer();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, AppError::Kind::Database);
    EXPECT_EQ(r.error().sql.kind, SqlError::Kind::NoRow);
}

}  // namespace
}  // namespace kovalo::db
