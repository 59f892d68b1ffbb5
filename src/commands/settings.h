// The settings commands (the user's defaults for new backtests and the
// export folder), the onboarding and crash-report consent flags, and the
// database health probe. All of them keep their values as rows of the
// settings table, read and written under the database lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/handler.h"
#include "core/json_read.h"
#include "core/result.h"
#include "db/state.h"

namespace kovalo::commands {

// Setting keys; each is also the key of its row.
inline constexpr std::string_view kDefaultCommissionRate = "default_commission_rate";
inline constexpr std::string_view kDefaultCommissionMinimum = "default_commission_minimum";
inline constexpr std::string_view kDefaultSlippageRate = "default_slippage_rate";
inline constexpr std::string_view kDefaultSizingType = "default_sizing_type";
inline constexpr std::string_view kDefaultFixedShares = "default_fixed_shares";
inline constexpr std::string_view kDefaultFixedAmount = "default_fixed_amount";
inline constexpr std::string_view kDefaultInitialCash = "default_initial_cash";
inline constexpr std::string_view kExportDirectory = "export_directory";
inline constexpr std::string_view kSentryConsent = "sentry_consent";
inline constexpr std::string_view kOnboardingCompleted = "onboarding_completed";

// The user's defaults, in the order they travel. Amounts and rates are kept
// as the text received: they are checked when saved, never rewritten.
struct UserSettings {
    std::string default_commission_rate = "0.001";
    std::string default_commission_minimum = "0";
    std::string default_slippage_rate = "0.001";
    std::string default_sizing_type = "AllIn";
    std::optional<int64_t> default_fixed_shares;
    std::optional<std::string> default_fixed_amount;
    std::string default_initial_cash = "10000000";
    std::optional<std::string> export_directory;
};

// The `settings` argument: an object whose five text members are required;
// the fixed shares an i64 or null, the fixed amount and the export folder a
// string or null, each of the three optional.
ReadResult<UserSettings> read_user_settings(const Json& v);
OrderedJson user_settings_json(const UserSettings& s);

// A stored fixed-shares text as an integer: an optional sign, then digits
// only, within the signed 64-bit range; anything else is no value.
std::optional<int64_t> parse_stored_fixed_shares(std::string_view text);

// Succeeds for a decimal text not below zero; otherwise the message naming
// the setting and the value.
Result<void, std::string> check_setting_number(std::string_view value, std::string_view name);

CommandResult get_settings(db::DbState& db);
CommandResult save_settings(db::DbState& db, const UserSettings& settings);

CommandResult get_sentry_consent(db::DbState& db);
CommandResult set_sentry_consent(db::DbState& db, bool enabled);
CommandResult check_onboarding(db::DbState& db);
CommandResult complete_onboarding(db::DbState& db);

// {"ok":true,"message":"Database ready with {n} tables"}, where n counts the
// tables whose name does not begin with an underscore.
CommandResult health_check(db::DbState& db);

}  // namespace kovalo::commands
