// The corporate-action commands: the splits, reverse splits and cash
// dividends the user keeps for an instrument. The two that change the list
// rebuild the instrument's adjusted prices at once and answer the whole list,
// so the page redraws it from the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/handler.h"
#include "core/decimal.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/result.h"
#include "db/records.h"
#include "db/state.h"

namespace kovalo::commands {

// The `request` of add_corporate_action, texts as received: they are checked
// by the command, whose messages name what was wrong with them.
struct AddCorporateActionRequest {
    int64_t instrument_id = 0;
    std::string action_type;
    std::string effective_date;
    std::optional<std::string> ratio;
    std::optional<std::string> cash_amount;
};

// An object with `instrument_id` (i64), `action_type` and `effective_date`
// (strings), and optional `ratio` and `cash_amount` (string or null); other
// members are ignored.
ReadResult<AddCorporateActionRequest> read_add_corporate_action_request(const Json& v);

// A decimal text as a corporate action's ratio or cash amount is written:
// an optional leading sign, digits with at most one point, "_" between
// digits ignored. The error says what is wrong ("Invalid decimal: empty",
// "Invalid decimal: unknown character", ...).
Result<Decimal, std::string> parse_action_decimal(std::string_view text);

// One action as the page receives it, and the list of an instrument.
OrderedJson corporate_action_json(const db::CorporateAction& action);
OrderedJson corporate_actions_json(std::span<const db::CorporateAction> actions);

CommandResult list_corporate_actions(db::DbState& db, int64_t instrument_id);
// Stores the action (replacing the instrument's one of the same type and
// date), rebuilds the instrument's adjusted prices and answers its list.
CommandResult add_corporate_action(db::DbState& db, const AddCorporateActionRequest& request);
// Deletes the action by its id alone; `instrument_id` only chooses which
// instrument is rebuilt and listed.
CommandResult delete_corporate_action(db::DbState& db, int64_t action_id, int64_t instrument_id);

}  // namespace kovalo::commands
