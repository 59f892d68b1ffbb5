// The corporate-action commands. See corporate_actions.h.
//
// Every check of a request runs before the database lock is taken and leaves
// the store untouched. The upsert or delete commits on its own before the
// rebuild starts, so a failed rebuild leaves the change stored and the
// adjusted prices as they were; the next rebuild brings them in line.
#include "commands/corporate_actions.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "commands/adjusted_prices.h"
#include "core/date.h"
#include "db/corporate_actions.h"
#include "commands/row_json.h"

namespace kovalo::commands {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Result<std::vector<db::CorporateAction>, db::AppError> rebuild_and_list(db::Connection& conn, int64_t instrument_id) {
    KV_TRY_VOID(rebuild_instrument_adjusted_prices(conn, instrument_id));
    return db::select_corporate_actions(conn, instrument_id);
}

}  // namespace

ReadResult<AddCorporateActionRequest> read_add_corporate_action_request(const Json& v) {
    AddCorporateActionRequest r;
    KV_TRY_VOID(read_struct(v, "AddCorporateActionRequest",
                            {
                                field("instrument_id", r.instrument_id, read_i64),
                                field("action_type", r.action_type, read_string),
                                field("effective_date", r.effective_date, read_string),
                                optional_field("ratio", r.ratio, read_string),
                                optional_field("cash_amount", r.cash_amount, read_string),
                            }));
    return r;
}

Result<Decimal, std::string> parse_action_decimal(std::string_view text) {
    if (text.empty()) return fail("Invalid decimal: empty");
    std::string cleaned;
    cleaned.reserve(text.size());
    bool digits = false, point = false;
    std::size_t integer_end = std::string::npos;  // in `cleaned`
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (is_digit(c)) {
            digits = true;
            cleaned.push_back(c);
        } else if (c == '.') {
            if (point) return fail("Invalid decimal: two decimal points");
            point = true;
            integer_end = cleaned.size();
            cleaned.push_back(c);
        } else if ((c == '-' || c == '+') && i == 0) {
            cleaned.push_back(c);
        } else if (c == '_') {
            // A separator between digits ("1_000"), never in front of them.
            if (!digits) return fail("Invalid decimal: must start lead with a number");
        } else {
            return fail("Invalid decimal: unknown character");
        }
    }
    if (!digits) return fail("Invalid decimal: no digits found");
    if (auto value = Decimal::parse_plain(cleaned)) return *value;
    // Fraction digits are rounded away, so only an integer part beyond 96
    // bits, or one that rounding carries beyond them, fails.
    Decimal::Mantissa integer = 0;
    for (std::size_t i = 0; i < std::min(integer_end, cleaned.size()); ++i) {
        if (!is_digit(cleaned[i])) continue;
        integer = integer * 10 + static_cast<Decimal::Mantissa>(cleaned[i] - '0');
        if (integer > Decimal::kMaxMantissa) return fail("Invalid decimal: overflow from too many digits");
    }
    return fail("Invalid decimal: overflow from mantissa after rounding");
}

OrderedJson corporate_action_json(const db::CorporateAction& a) {
    OrderedJson j = OrderedJson::object();
    j["id"] = a.id;
    j["instrument_id"] = a.instrument_id;
    j["action_type"] = action_type_json_name(a.action_type);
    j["effective_date"] = date_json(a.effective_date);
    j["ratio"] = decimal_json(a.ratio);
    j["cash_amount"] = decimal_json(a.cash_amount);
    j["source_id"] = a.source_id ? OrderedJson(*a.source_id) : OrderedJson();
    j["imported_at"] = timestamp_json(a.imported_at);
    return j;
}

OrderedJson corporate_actions_json(std::span<const db::CorporateAction> actions) {
    OrderedJson list = OrderedJson::array();
    for (const db::CorporateAction& a : actions) list.push_back(corporate_action_json(a));
    return list;
}

CommandResult list_corporate_actions(db::DbState& db, int64_t instrument_id) {
    std::vector<db::CorporateAction> actions;
    {
        auto lock = db.lock();
        KV_TRY(actions, db::select_corporate_actions(lock.conn(), instrument_id));
    }
    return corporate_actions_json(actions);
}

CommandResult add_corporate_action(db::DbState& db, const AddCorporateActionRequest& request) {
    db::NewCorporateAction action;
    action.instrument_id = request.instrument_id;
    KV_TRY(action.action_type, db::parse_action_type(request.action_type));
    auto date = parse_date(request.effective_date, "%Y-%m-%d");
    if (!date.ok()) return fail("Invalid date: " + std::string(date_parse_error_text(date.error())));
    action.effective_date = *date;
    if (request.ratio) {
        auto ratio = parse_action_decimal(*request.ratio);
        if (!ratio.ok()) return fail("Invalid ratio: " + ratio.error());
        // A split's ratio of zero or below would cancel or flip the sign of
        // every earlier price; it is refused rather than stored.
        if (action.action_type != db::ActionType::Dividend && !ratio->is_positive())
            return fail("Invalid ratio: ratio must be greater than 0");
        action.ratio = *ratio;
    }
    if (request.cash_amount) {
        auto cash = parse_action_decimal(*request.cash_amount);
        if (!cash.ok()) return fail("Invalid cash_amount: " + cash.error());
        action.cash_amount = *cash;
    }

    std::vector<db::CorporateAction> actions;
    {
        auto lock = db.lock();
        KV_TRY_VOID(db::upsert_corporate_action(lock.conn(), action));
        KV_TRY(actions, rebuild_and_list(lock.conn(), action.instrument_id));
    }
    return corporate_actions_json(actions);
}

CommandResult delete_corporate_action(db::DbState& db, int64_t action_id, int64_t instrument_id) {
    std::vector<db::CorporateAction> actions;
    {
        auto lock = db.lock();
        db::Connection& conn = lock.conn();
        KV_TRY_VOID(db::delete_corporate_action(conn, action_id));
        KV_TRY(actions, rebuild_and_list(conn, instrument_id));
    }
    return corporate_actions_json(actions);
}

}  // namespace kovalo::commands
