// The corporate action repository: splits, reverse splits and dividends of
// each instrument, at most one of each kind per instrument and effective
// date. Every operation takes a connection its caller has already locked and
// never locks it. (parse_action_type, for the user's action-type text, is in
// records.h.)
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sql.h"

namespace kovalo::db {

// The columns of CorporateAction in field order.
inline constexpr std::string_view kCorporateActionColumns =
    "id, instrument_id, action_type, effective_date, ratio, cash_amount, source_id, imported_at";

Result<CorporateAction, SqlError> read_corporate_action_row(const Statement& row);

// Every action of the instrument, ascending by effective date (equal dates in
// SQLite's order); one unreadable row fails the whole list.
Result<std::vector<CorporateAction>, AppError> select_corporate_actions(Connection& conn, int64_t instrument_id);

// Inserts the action, or, when the instrument already has one of that kind on
// that date, replaces its ratio, cash amount and source (absent values clear
// them) and its import time, keeping its id. True when a row was written.
Result<bool, AppError> upsert_corporate_action(Connection& conn, const NewCorporateAction& action);

// NotFound "Corporate action with id {} not found" when no action has the id.
Result<void, AppError> delete_corporate_action(Connection& conn, int64_t id);

}  // namespace kovalo::db
