// Settings, onboarding, consent and health check. Each command holds the
// database lock for all of its database work; save_settings holds it across
// the export-folder test too, so that no other writer sees half a save.
#include "commands/settings.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "core/decimal.h"
#include "db/migrations.h"
#include "db/settings.h"

namespace kovalo::commands {

namespace {

// The names are compared byte for byte, so "allin" is refused. save_settings stores the text as
// given, so a new sizing type has to be added here before it can be saved.
constexpr std::string_view kSizingTypes[] = {"AllIn", "FixedShares", "FixedAmount"};

bool is_sizing_type(std::string_view text) {
    for (std::string_view name : kSizingTypes) {
        if (text == name) return true;
    }
    return false;
}

// A missing, a plain-file and an unreadable path all fail alike.
bool is_existing_folder(const std::string& path) {
    // With an error_code the call reports trouble through ec instead of throwing. It follows
    // symbolic links, so a link to a folder counts as a folder.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::is_directory(status);
}

// A row that holds exactly "true" (byte for byte: "TRUE" is not).
bool holds_true(const std::optional<std::string>& row) {
    return row.has_value() && std::string_view(*row) == std::string_view("true");
}

// Keeps the presence of the row in step with the value: no value deletes the row, so get_settings
// later finds none and answers null. An empty text is still a value and is stored as one.
Result<void, db::AppError> write_optional(db::Connection& conn, std::string_view key,
                                          const std::optional<std::string>& value) {
    if (value) return db::upsert_user_setting(conn, key, *value);
    return db::delete_user_setting(conn, key);
}

}  // namespace

// The keys are written out as literals here, while user_settings_json takes its keys from
// constants. Renaming a setting therefore means changing both, or the page could not send back
// what it was given.
ReadResult<UserSettings> read_user_settings(const Json& v) {
    UserSettings s;
    KV_TRY_VOID(read_struct(v, "UserSettings",
                            {
                                field("default_commission_rate", s.default_commission_rate, read_string),
                                field("default_commission_minimum", s.default_commission_minimum, read_string),
                                field("default_slippage_rate", s.default_slippage_rate, read_string),
                                field("default_sizing_type", s.default_sizing_type, read_string),
                                optional_field("default_fixed_shares", s.default_fixed_shares, read_i64),
                                optional_field("default_fixed_amount", s.default_fixed_amount, read_string),
                                field("default_initial_cash", s.default_initial_cash, read_string),
                                optional_field("export_directory", s.export_directory, read_string),
                            }));
    return s;
}

// The constants used as keys here also name the stored rows in get_settings and save_settings, so
// changing one alters both the JSON and where the value is looked up.
OrderedJson user_settings_json(const UserSettings& s) {
    OrderedJson out = OrderedJson::object();
    out[kDefaultCommissionRate] = s.default_commission_rate;
    out[kDefaultCommissionMinimum] = s.default_commission_minimum;
    out[kDefaultSlippageRate] = s.default_slippage_rate;
    out[kDefaultSizingType] = s.default_sizing_type;
    // A default-constructed OrderedJson is null, so an absent value keeps its key in the answer
    // instead of dropping out.
    out[kDefaultFixedShares] = s.default_fixed_shares ? OrderedJson(*s.default_fixed_shares) : OrderedJson();
    out[kDefaultFixedAmount] = s.default_fixed_amount ? OrderedJson(*s.default_fixed_amount) : OrderedJson();
    out[kDefaultInitialCash] = s.default_initial_cash;
    out[kExportDirectory] = s.export_directory ? OrderedJson(*s.export_directory) : OrderedJson();
    return out;
}

// Accepts a whole number with an optional sign and nothing around it: "100" and "+100" both give
// 100, and "-5" gives -5. A lone "+", "+-5" and the empty text give no value.
std::optional<int64_t> parse_stored_fixed_shares(std::string_view text) {
    // from_chars takes a leading minus but no plus; a plus followed by a
    // minus must still fail, hence the digit test after it.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A number too large for 64 bits sets ec, and so does text without digits. Trailing characters
    // leave ptr short of the end, so "12a" and "12 " are refused instead of being read as 12.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// The name goes to the front of the message, so the user can tell which setting was refused. The
// number is only tested, not returned; save_settings stores the original text.
Result<void, std::string> check_setting_number(std::string_view value, std::string_view name) {
    const auto number = Decimal::parse_plain(value);
    if (!number) return fail(std::string(name) + " is not a valid number: " + std::string(value));
    // The zero test lets a zero with a minus sign such as "-0" pass, while "-0.5" is refused.
    if (number->is_negative() && !number->is_zero())
        return fail(std::string(name) + " must be non-negative: " + std::string(value));
    return {};
}

CommandResult get_settings(db::DbState& db) {
    UserSettings s;
    {
        auto lock = db.lock();
        auto& conn = lock.conn();
        // When there is no row, the target keeps the default that UserSettings gave it. A database
        // error returns only from the lambda, so each call below is wrapped again to pass the
        // error out of the command.
        const auto read_into = [&](std::string_view key, std::string& target) -> Result<void, db::AppError> {
            KV_TRY(auto row, db::select_user_setting(conn, key));
            if (row) target = std::move(*row);
            return {};
        };
        KV_TRY_VOID(read_into(kDefaultCommissionRate, s.default_commission_rate));
        KV_TRY_VOID(read_into(kDefaultCommissionMinimum, s.default_commission_minimum));
        KV_TRY_VOID(read_into(kDefaultSlippageRate, s.default_slippage_rate));
        KV_TRY_VOID(read_into(kDefaultSizingType, s.default_sizing_type));
        KV_TRY(auto shares, db::select_user_setting(conn, kDefaultFixedShares));
        // Text that does not parse becomes no value, so one unreadable row does not keep the other
        // settings from loading.
        if (shares) s.default_fixed_shares = parse_stored_fixed_shares(*shares);
        // Assigned directly, without read_into, because here a missing row is itself the answer
        // and must stay absent.
        KV_TRY(s.default_fixed_amount, db::select_user_setting(conn, kDefaultFixedAmount));
        KV_TRY_VOID(read_into(kDefaultInitialCash, s.default_initial_cash));
        KV_TRY(s.export_directory, db::select_user_setting(conn, kExportDirectory));
    }
    return user_settings_json(s);
}

CommandResult save_settings(db::DbState& db, const UserSettings& s) {
    auto lock = db.lock();
    auto& conn = lock.conn();

    // The sizing type and the four numbers are checked before the first write, so a request
    // refused by one of these checks leaves every row as it was. The first failing check decides
    // the message.
    if (!is_sizing_type(s.default_sizing_type)) return fail("Invalid sizing type: " + s.default_sizing_type);
    KV_TRY_VOID(check_setting_number(s.default_commission_rate, "commission_rate"));
    KV_TRY_VOID(check_setting_number(s.default_commission_minimum, "commission_minimum"));
    KV_TRY_VOID(check_setting_number(s.default_slippage_rate, "slippage_rate"));
    KV_TRY_VOID(check_setting_number(s.default_initial_cash, "initial_cash"));

    // Each row on its own: the keys are independent, and a failure part-way
    // is put right by the next save.
    KV_TRY_VOID(db::upsert_user_setting(conn, kDefaultCommissionRate, s.default_commission_rate));
    KV_TRY_VOID(db::upsert_user_setting(conn, kDefaultCommissionMinimum, s.default_commission_minimum));
    KV_TRY_VOID(db::upsert_user_setting(conn, kDefaultSlippageRate, s.default_slippage_rate));
    KV_TRY_VOID(db::upsert_user_setting(conn, kDefaultSizingType, s.default_sizing_type));
    // The count is stored as decimal text, 100 as "100", which parse_stored_fixed_shares reads
    // back to the same number.
    const auto shares = s.default_fixed_shares ? std::optional<std::string>(std::to_string(*s.default_fixed_shares))
                                               : std::nullopt;
    KV_TRY_VOID(write_optional(conn, kDefaultFixedShares, shares));
    KV_TRY_VOID(write_optional(conn, kDefaultFixedAmount, s.default_fixed_amount));
    KV_TRY_VOID(db::upsert_user_setting(conn, kDefaultInitialCash, s.default_initial_cash));

    // An empty text counts as no folder and removes the row, so get_settings answers null for it,
    // not an empty string.
    if (!s.export_directory || s.export_directory->empty()) {
        KV_TRY_VOID(db::delete_user_setting(conn, kExportDirectory));
    } else {
        // The test comes before the upsert, so a path that fails it never replaces the folder
        // stored earlier.
        if (!is_existing_folder(*s.export_directory))
            return fail("Export directory does not exist: " + *s.export_directory);
        KV_TRY_VOID(db::upsert_user_setting(conn, kExportDirectory, *s.export_directory));
    }
    return OrderedJson();
}

CommandResult get_sentry_consent(db::DbState& db) {
    auto lock = db.lock();
    KV_TRY(auto row, db::select_user_setting(lock.conn(), kSentryConsent));
    // Consent unless turned off: only a row with another text refuses it.
    return OrderedJson(!row.has_value() || holds_true(row));
}

CommandResult set_sentry_consent(db::DbState& db, bool enabled) {
    auto lock = db.lock();
    // The spelling matters: holds_true accepts only the exact text "true", so another form of yes
    // would read back as refused.
    KV_TRY_VOID(db::upsert_user_setting(lock.conn(), kSentryConsent, enabled ? "true" : "false"));
    return OrderedJson();
}

// A missing row means not completed, the opposite of get_sentry_consent, where a missing row
// counts as yes.
CommandResult check_onboarding(db::DbState& db) {
    auto lock = db.lock();
    KV_TRY(auto row, db::select_user_setting(lock.conn(), kOnboardingCompleted));
    return OrderedJson(holds_true(row));
}

// The upsert makes a repeated call harmless: the row simply holds "true" again.
CommandResult complete_onboarding(db::DbState& db) {
    auto lock = db.lock();
    KV_TRY_VOID(db::upsert_user_setting(lock.conn(), kOnboardingCompleted, "true"));
    return OrderedJson();
}

// A failed count returns as the command's error, so an answer with "ok" means that the database
// could be locked and queried. The number of tables is only reported, not compared with an
// expected one.
CommandResult health_check(db::DbState& db) {
    int64_t tables = 0;
    {
        auto lock = db.lock();
        KV_TRY(tables, db::count_schema_tables(lock.conn()));
    }
    OrderedJson out = OrderedJson::object();
    out["ok"] = true;
    out["message"] = "Database ready with " + std::to_string(tables) + " tables";
    return out;
}

}  // namespace kovalo::commands
