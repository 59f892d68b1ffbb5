// The user's settings: text values under text keys in `user_settings`. The
// callers own the keys and the meaning and defaults of the values; a key
// without a row is a setting that is not set. Every operation takes a
// connection its caller has already locked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/error.h"
#include "db/sql.h"

namespace kovalo::db {

Result<std::optional<std::string>, AppError> select_user_setting(Connection& conn, std::string_view key);
Result<void, AppError> upsert_user_setting(Connection& conn, std::string_view key, std::string_view value);
// Deleting a key that has no row succeeds.
Result<void, AppError> delete_user_setting(Connection& conn, std::string_view key);

}  // namespace kovalo::db
