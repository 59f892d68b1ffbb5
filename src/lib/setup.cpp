// Start-up of the store: folder, key, conversion, keyed connection,
// migrations, crash-report consent, shared state.
#include "lib/setup.h"

#include <memory>
#include <system_error>

#include "commands/cancel_registry.h"
#include "db/migrations.h"
#include "db/settings.h"

namespace kovalo::app {

using db::AppError;
using db::DatabaseKey;

Result<DatabaseKey, AppError> generate_database_key(platform::RandomSource& random) {
    DatabaseKey key;
    // Drawn straight into the key's buffer, so the bytes are wiped with it.
    if (auto drawn = random.fill(key.raw_area()); !drawn.ok())
        return fail(AppError::encryption("Key generation failed: " + drawn.error()));
    key.encode_raw();
    return key;
}

Result<DatabaseKey, AppError> load_database_key(platform::CredentialStore& credentials, platform::RandomSource& random,
                                                bool encrypted_file_exists) {
    auto entry = credentials.open_entry(kKeyService, kKeyEntryName);
    if (!entry.ok()) return fail(AppError::encryption("Keyring access failed: " + entry.error()));

    DatabaseKey key;
    auto read = (*entry)->read_secret(key.input_area());
    if (read.ok()) {
        // The text is about to be used as a hex literal; the message must not
        // quote it, since it may be the real key in a damaged form.
        if (!key.accept_input(*read))
            return fail(AppError::encryption("Stored database key is not 64 hexadecimal digits"));
        return key;
    }
    if (read.error().kind != platform::CredentialReadError::Kind::NoEntry)
        return fail(AppError::encryption("Keyring error: " + read.error().message));

    if (encrypted_file_exists) return fail(AppError::encryption(std::string(kExistingDatabaseKeyMissing)));

    // First start: the new key is stored before the database is opened, so
    // it stays in the store even if a later step fails.
    KV_TRY(DatabaseKey fresh, generate_database_key(random));
    if (auto stored = (*entry)->write_secret(fresh.hex()); !stored.ok())
        return fail(AppError::encryption("Failed to store key: " + stored.error()));
    return fresh;
}

bool crash_reporting_consented(const Result<std::optional<std::string>, AppError>& stored) {
    if (!stored.ok() || !stored->has_value()) return true;
    return **stored == "true";
}

platform::CrashReportGuard start_crash_reporting(db::DbState& state, const SetupServices& services) {
    bool consented;
    {
        auto lock = state.lock();
        consented = crash_reporting_consented(db::select_user_setting(lock.conn(), kConsentSettingKey));
    }
    // Without the scrubbing hook an event could carry prices, keys or paths.
    if (!consented || !services.before_send) return {};
    auto started = services.crash_reporter.start(platform::CrashReportOptions{
        services.crash_report_dsn, "1.0.0", "production", services.before_send});
    if (!started.ok()) return {};
    return platform::CrashReportGuard{std::move(started).value()};
}

namespace {

// Steps from the key through the migrations. The key lives only inside this
// function, so it is wiped on every way out of it. The file is looked at
// before the key, so that a missing entry beside an existing database is
// never answered with a new key.
Result<std::shared_ptr<db::DbState>, AppError> open_store(const std::filesystem::path& db_path,
                                                          const SetupServices& services) {
    KV_TRY(const db::DatabaseFileState file, db::inspect_database_file(db_path));
    KV_TRY(DatabaseKey key, load_database_key(services.credentials, services.random,
                                              file == db::DatabaseFileState::Encrypted));
    if (file == db::DatabaseFileState::NotCreated) KV_TRY_VOID(db::create_encrypted_database(db_path, key));
    if (file == db::DatabaseFileState::Plaintext) KV_TRY_VOID(db::convert_plaintext_database(db_path, key));

    KV_TRY(db::Connection conn, db::open_encrypted_database(db_path, key));
    auto state = std::make_shared<db::DbState>(std::move(conn));
    {
        auto lock = state->lock();
        KV_TRY_VOID(db::run_migrations(lock.conn()));
    }
    return state;
}

}  // namespace

Result<void, std::string> setup_app(const SetupServices& services, commands::StateRegistry& registry) {
    KV_TRY(std::filesystem::path dir, services.app_data_dir());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    const auto db_path = dir / kDatabaseFileName;

    auto opened = open_store(db_path, services);
    if (!opened.ok()) return fail("Failed to open database: " + db::format_app_error(opened.error()));
    std::shared_ptr<db::DbState> state = std::move(opened).value();

    auto guard = std::make_shared<platform::CrashReportGuard>(start_crash_reporting(*state, services));
    // Each type is registered once per process; setup runs once.
    registry.manage(std::move(guard));
    registry.manage(std::move(state));
    registry.manage(std::make_shared<commands::CancelRegistry>());
    return {};
}

}  // namespace kovalo::app
