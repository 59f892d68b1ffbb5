// The schema as a fixed, numbered list of migrations, and the runner that
// brings a database up to date at start-up. Stored databases carry their
// migration numbers, so the numbers and their order never change.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.h"
#include "db/error.h"
#include "db/sql.h"

namespace kovalo::db {

struct SchemaMigration {
    std::string_view name;
    std::string_view sql;  // one batch, statements separated by semicolons
    int32_t version;
};

// The built-in list, versions 1 to 17 in ascending order.
std::span<const SchemaMigration> schema_migrations();

// Creates `_migrations` when missing, then applies in list order every
// migration above the highest recorded version, each in its own transaction.
// A failure rolls that migration back and stops; earlier ones stay committed.
// The connection must be locked by the caller.
Result<void, AppError> run_migrations(Connection& conn);

// The tables of the schema, those whose name begins with "_" (the migration
// record) left out.
Result<int64_t, AppError> count_schema_tables(Connection& conn);
Result<void, AppError> run_migrations(Connection& conn, std::span<const SchemaMigration> migrations);

}  // namespace kovalo::db
