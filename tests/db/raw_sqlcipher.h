// Test helpers that read database files through SQLCipher's C interface
// directly, independent of the SQL layer under test: a second reader that
// must agree with what the store wrote.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kovalo::test {

inline std::vector<unsigned char> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool has_sqlite_header(const std::filesystem::path& p) {
    auto bytes = file_bytes(p);
    static const std::string header("SQLite format 3\0", 16);
    return bytes.size() >= 16 && std::string(bytes.begin(), bytes.begin() + 16) == header;
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Opens `path` read-only, keys it with the 64 hex digits (when given) and
// answers the single integer of `sql`, or nullopt when any step fails.
inline std::optional<long long> raw_query_int(const std::filesystem::path& path, const std::optional<std::string>& hex_key,
                                              const std::string& sql) {
    sqlite3* db = nullptr;
    std::optional<long long> out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        bool keyed = true;
        if (hex_key) {
            std::string pragma = "PRAGMA key = \"x'" + *hex_key + "'\";";
            keyed = sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        sqlite3_stmt* stmt = nullptr;
        if (keyed && sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            out = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace kovalo::test
