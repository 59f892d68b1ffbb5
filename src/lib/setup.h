// The start-up hook: prepares everything the commands need from the store and
// registers it as shared state. The platform services come in as interfaces,
// so the whole sequence runs in tests against a temporary folder and an
// in-memory credential store.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "commands/state_registry.h"
#include "core/result.h"
#include "db/error.h"
#include "db/open.h"
#include "db/state.h"
#include "platform/app_dirs.h"
#include "platform/credential_store.h"
#include "platform/crash_reporter.h"
#include "platform/random.h"

namespace kovalo::app {

// Where the database key is kept: must stay readable across versions.
inline constexpr std::string_view kKeyService = "jp.melvane.kovalo";
inline constexpr std::string_view kKeyEntryName = "db_encryption_key";

inline constexpr std::string_view kDatabaseFileName = "kovalo.db";
inline constexpr std::string_view kConsentSettingKey = "sentry_consent";

struct SetupServices {
    SetupServices(platform::CredentialStore& credentials, platform::RandomSource& random,
                  platform::CrashReporter& crash_reporter)
        : credentials(credentials), random(random), crash_reporter(crash_reporter) {}

    platform::CredentialStore& credentials;
    platform::RandomSource& random;
    platform::CrashReporter& crash_reporter;
    // Names the application-data folder, or answers its own error text.
    std::function<Result<std::filesystem::path, std::string>()> app_data_dir = platform::app_data_dir;
    std::string crash_report_dsn;
    // Every crash event passes through it before it is sent (the scrubbing);
    // without one, reporting stays off.
    platform::BeforeSendHook before_send;
};

inline constexpr std::string_view kExistingDatabaseKeyMissing =
    "The key of the existing database is missing from the keyring";

// The key from the credential store, or without an entry a new one, stored
// before it is used. A stored text that is not 64 hex digits is refused and
// never reaches SQL. When an encrypted database already exists
// (`encrypted_file_exists`), a missing entry is a failure that stores
// nothing: a new key could never open that file, and storing one would
// bury the real cause.
Result<db::DatabaseKey, db::AppError> load_database_key(platform::CredentialStore& credentials,
                                                        platform::RandomSource& random,
                                                        bool encrypted_file_exists = false);

// 32 random bytes as 64 lower-case hex digits.
Result<db::DatabaseKey, db::AppError> generate_database_key(platform::RandomSource& random);

// Reporting is on unless the stored consent is a value other than "true";
// no value, or a failed read, counts as consent.
bool crash_reporting_consented(const Result<std::optional<std::string>, db::AppError>& stored);

// Reads the consent under the database lock and starts the client when it is
// given (and a scrubbing hook is there). A client that fails to start leaves
// reporting off; it never stops start-up.
platform::CrashReportGuard start_crash_reporting(db::DbState& state, const SetupServices& services);

// The whole start-up of the store. On success `registry` holds, registered in
// this order, the CrashReportGuard, the DbState and an empty CancelRegistry;
// on failure it holds nothing and the error is the text to show.
Result<void, std::string> setup_app(const SetupServices& services, commands::StateRegistry& registry);

}  // namespace kovalo::app
