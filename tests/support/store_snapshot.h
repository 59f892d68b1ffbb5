// Every table of a store as text, row by row in rowid order: what tests
// compare to show that a refusal or a crash left the store exactly as it
// was, or that it holds exactly one import's rows.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/sql.h"

namespace kovalo::test {

using TableSnapshot = std::map<std::string, std::vector<std::string>>;

// Columns named in `times` (stamped anew by every write) show only whether
// they hold a value.
inline TableSnapshot snapshot_tables(db::Connection& conn, const std::set<std::string>& times = {}) {
    TableSnapshot out;
    std::vector<std::string> tables;
    {
        auto st = conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        EXPECT_TRUE(st.ok());
        if (!st.ok()) return out;
        while (st->step().value_or(false)) tables.push_back(*st->read_text(0));
    }
    for (const std::string& table : tables) {
        auto st = conn.prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
        EXPECT_TRUE(st.ok()) << table;
        if (!st.ok()) continue;
        std::vector<std::string>& rows = out[table];
        while (st->step().value_or(false)) {
            std::string row;
            for (int c = 0; c < st->column_count(); ++c) {
                row += st->column_name(c) + "=";
                if (times.contains(st->column_name(c))) {
                    row += st->is_null(c) ? "NULL|" : "<time>|";
                    continue;
                }
                switch (st->column_type(c)) {
                    case db::StorageClass::Null: row += "NULL"; break;
                    case db::StorageClass::Integer: row += std::to_string(*st->read_i64(c)); break;
                    case db::StorageClass::Real: row += std::to_string(*st->read_double(c)); break;
                    default: row += "'" + st->read_text(c).value_or("<blob>") + "'"; break;
                }
                row += "|";
            }
            rows.push_back(std::move(row));
        }
    }
    return out;
}

}  // namespace kovalo::test
