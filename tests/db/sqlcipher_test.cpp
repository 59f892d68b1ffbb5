// The SQLCipher build itself: version 4, and a keyed file that is not
// readable as plain SQLite.
#include <sqlite3.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

std::string query_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        auto* text = sqlite3_column_text(stmt, 0);
        // Copied here because sqlite3_finalize frees the column's text.
        if (text) out = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(stmt);
    return out;
}

TEST(SqlCipher, KeyedFileIsVersion4AndHasNoPlainHeader) {
    kovalo::test::TempDir dir;
    auto path = (dir / "keyed.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f000102030405060708090a0b0c0d0e0f'\";"
                           "CREATE TABLE t(v); INSERT INTO t VALUES (42);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    EXPECT_EQ(query_text(db, "PRAGMA cipher_version").substr(0, 2), "4.");
    EXPECT_EQ(query_text(db, "PRAGMA cipher_page_size"), "4096");
    sqlite3_close(db);

    std::ifstream in(path, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), 16);
    // The explicit length keeps the trailing NUL; without it the literal would be 15 characters
    // and differ from any 16-byte head.
    EXPECT_NE(head, std::string("SQLite format 3\0", 16));
}

}  // namespace
