// The whole start-up of the store on real files in a temporary data folder,
// with the in-memory credential store and fakes for the random source and the
// crash-report client.
#include "lib/setup.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

#include "commands/cancel_registry.h"
#include "db/migrations.h"
#include "db/raw_sqlcipher.h"
#include "db/settings.h"
#include "support/temp_dir.h"

namespace kovalo::app {
namespace {

using platform::MemoryCredentialStore;

// Fails before writing to the span. A test puts it to use by pointing random_ at it, since
// services() dereferences that pointer for each start.
class FailingRandom final : public platform::RandomSource {
public:
    Result<void, std::string> fill(std::span<unsigned char>) override { return fail("entropy pool gone"); }
};

// Stands in for the crash-report client and keeps the options of the latest start, so a test can
// check what setup_app passed on.
class RecordingCrashReporter final : public platform::CrashReporter {
public:
    Result<std::unique_ptr<platform::CrashReportHandle>, std::string> start(platform::CrashReportOptions o) override {
        // Counted before the refusal below, so a start that fails still shows as 1 and can be told
        // apart from a client that was not tried.
        ++starts;
        options = std::move(o);
        if (fails) return fail("transport refused");
        return std::make_unique<platform::CrashReportHandle>();
    }
    int starts = 0;
    bool fails = false;
    platform::CrashReportOptions options;
};

// Every key buffer released during a test, as it looked when freed.
std::vector<std::vector<unsigned char>> g_released_keys;

// The members are public because the arrange functions of one test reach them through a
// SetupTest&. A derived test class could not do that with protected members.
class SetupTest : public ::testing::Test {
public:
    void SetUp() override {
        // The list is global and outlives the fixture, so keys from an earlier test must go before
        // the observer starts adding new ones.
        g_released_keys.clear();
        // The observer copies the bytes during the call, because the buffer itself cannot be read
        // once it is freed. The zero checks later work on these copies.
        db::DatabaseKey::set_release_observer(
            [](const unsigned char* bytes, size_t size) { g_released_keys.emplace_back(bytes, bytes + size); });
    }
    void TearDown() override { db::DatabaseKey::set_release_observer(nullptr); }

    // Builds a fresh set for each start, so a change to random_ takes effect at the next one. The
    // data folder function captures this fixture, so the set must not outlive it.
    SetupServices services() {
        SetupServices s{credentials_, *random_, crash_};
        s.app_data_dir = [this]() -> Result<std::filesystem::path, std::string> { return data_dir(); };
        s.crash_report_dsn = "https://public@example.invalid/1";
        s.before_send = [](platform::CrashEvent e) { return e; };
        return s;
    }

    // Neither level below the temporary folder exists at first, so a first start has to create
    // both. One test blocks the path by putting a plain file at the upper level.
    std::filesystem::path data_dir() const { return home_.path() / "share" / "jp.melvane.kovalo"; }
    std::filesystem::path db_path() const { return data_dir() / "kovalo.db"; }

    Result<void, std::string> start(commands::StateRegistry& registry) { return setup_app(services(), registry); }
    // For tests that don't look at the shared state. The registry dies on return, so whatever it
    // alone owned is released before the test reads the file or starts again.
    Result<void, std::string> start() {
        commands::StateRegistry registry;
        return start(registry);
    }

    std::optional<std::string> stored_key() const { return credentials_.secret(kKeyService, kKeyEntryName); }

    // A start that must fail with `text`, registering nothing.
    void expect_failure(const std::string& text) {
        // A new registry for each call, so the size check below speaks for this start alone. A
        // failed ASSERT leaves only this helper, and the calling test goes on.
        commands::StateRegistry registry;
        auto r = start(registry);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), text);
        EXPECT_EQ(registry.size(), 0u);
    }

    // Passes on an empty list too, so it proves wiping only where a key was released. The
    // first-start test asserts that separately.
    void expect_every_released_key_zeroed() {
        for (const auto& bytes : g_released_keys)
            EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; }));
    }

    // Declared first and so destroyed last: the folder is still there while the other members are
    // torn down.
    test::TempDir home_;
    MemoryCredentialStore credentials_;
    platform::SystemRandom system_random_;
    // Points at the real source unless a test redirects it. A test that does so in a loop has to
    // set it back for the next round.
    platform::RandomSource* random_ = &system_random_;
    RecordingCrashReporter crash_;
};

// 64 digits stand for a key of 32 bytes. Capital letters are refused, and the cast keeps a
// negative char away from isdigit, where it would be undefined behaviour.
bool is_lower_hex_key(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
           });
}

// Well formed, so it passes the check for 64 hexadecimal digits and gets as far as the database.
// It serves both as a wrong key and as a key stored beforehand.
const std::string kForeignKey(64, 'a');

TEST_F(SetupTest, FirstStartCreatesTheKeyAndAnEncryptedMigratedFile) {
    commands::StateRegistry registry;
    auto r = start(registry);
    ASSERT_TRUE(r.ok()) << r.error();

    auto key = stored_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(is_lower_hex_key(*key)) << *key;
    EXPECT_EQ(credentials_.write_count(), 1);

    // A plaintext SQLite file begins with a fixed 16-byte text. Its absence shows that the first
    // page is encrypted as well.
    EXPECT_FALSE(test::has_sqlite_header(db_path()));
    // A complete start leaves 17 rows here. Adding a migration changes this number, here and in
    // the other tests that expect it.
    EXPECT_EQ(test::raw_query_int(db_path(), *key, "SELECT count(*) FROM _migrations"), 17);
    // The same query without a key and with a wrong one gives no value, so the count above was
    // readable only because the key fits.
    EXPECT_EQ(test::raw_query_int(db_path(), std::nullopt, "SELECT count(*) FROM _migrations"), std::nullopt);
    EXPECT_EQ(test::raw_query_int(db_path(), kForeignKey, "SELECT count(*) FROM _migrations"), std::nullopt);

    // The shared state the commands look up by type.
    EXPECT_EQ(registry.size(), 3u);
    auto guard = registry.get<platform::CrashReportGuard>();
    ASSERT_TRUE(guard);
    EXPECT_TRUE(guard->active());
    auto runs = registry.get<commands::CancelRegistry>();
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->size(), 0u);
    auto state = registry.get<db::DbState>();
    ASSERT_TRUE(state);
    {
        auto lock = state->lock();
        // SQLite keeps this setting per connection and not in the file, so it has to be asked on
        // the connection that start-up registered. A raw query on the file would say nothing about
        // it.
        auto fk = lock->prepare("PRAGMA foreign_keys");
        ASSERT_TRUE(fk.ok() && fk->step_row().ok());
        EXPECT_EQ(fk->read_i64(0).value(), 1);
    }
    EXPECT_FALSE(registry.manage(std::make_shared<commands::CancelRegistry>()));  // once per type

    EXPECT_EQ(crash_.starts, 1);
    EXPECT_EQ(crash_.options.dsn, "https://public@example.invalid/1");
    EXPECT_EQ(crash_.options.release, "1.0.0");
    EXPECT_EQ(crash_.options.environment, "production");
    EXPECT_TRUE(crash_.options.before_send);

    // Without this the next check would pass even if the observer had never been called.
    ASSERT_FALSE(g_released_keys.empty());
    expect_every_released_key_zeroed();
}

TEST_F(SetupTest, ASecondStartReusesTheKeyAndTheData) {
    {
        // The inner block ends the first run before the second start: the lock goes first, then
        // the registry, in reverse order of declaration.
        commands::StateRegistry registry;
        ASSERT_TRUE(start(registry).ok());
        auto lock = registry.get<db::DbState>()->lock();
        ASSERT_TRUE(db::upsert_user_setting(lock.conn(), "export_directory", "/exports").ok());
    }
    auto key = stored_key();
    commands::StateRegistry registry;
    ASSERT_TRUE(start(registry).ok());
    EXPECT_EQ(stored_key(), key);
    // Still the single write of the first start: the second one read the entry and did not store
    // it again.
    EXPECT_EQ(credentials_.write_count(), 1);
    auto lock = registry.get<db::DbState>()->lock();
    EXPECT_EQ(db::select_user_setting(lock.conn(), "export_directory").value(), "/exports");
}

TEST_F(SetupTest, AStoredKeyWithoutADatabaseGetsANewEmptyDatabase) {
    // Placing a secret this way does not add to write_count, so the 0 expected below means that
    // start-up itself wrote nothing.
    credentials_.set_secret(kKeyService, kKeyEntryName, kForeignKey);
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(test::raw_query_int(db_path(), kForeignKey, "SELECT count(*) FROM _migrations"), 17);
    EXPECT_EQ(credentials_.write_count(), 0);
}

TEST_F(SetupTest, AKeyThatDoesNotFitTheFileIsRejected) {
    // Creates the file under a generated key. Swapping the stored entry afterwards leaves file and
    // key each valid alone but not matching.
    ASSERT_TRUE(start().ok());
    const std::string rejected = "Failed to open database: Encryption error: Encryption key rejected by database";

    // Another key in the store.
    credentials_.set_secret(kKeyService, kKeyEntryName, kForeignKey);
    expect_failure(rejected);

    expect_every_released_key_zeroed();
}

// A file that cannot be opened gives an empty string, because the stream iterator is then at its
// end from the beginning.
std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(SetupTest, AMissingEntryBesideAnEncryptedFileStoresNothingAndSaysSo) {
    ASSERT_TRUE(start().ok());
    const std::string key = *stored_key();
    // The whole content is kept, so the comparison in the loop catches a refused start that
    // changes even one byte of the database.
    const std::string bytes = file_bytes(db_path());
    const int writes = credentials_.write_count();

    credentials_.remove(kKeyService, kKeyEntryName);
    // The second attempt shows that the first refusal left nothing behind, such as a new key, that
    // would lead the next start down another path.
    for (int attempt = 0; attempt < 2; ++attempt) {
        expect_failure("Failed to open database: Encryption error: The key of the existing database is missing "
                       "from the keyring");
        EXPECT_EQ(stored_key(), std::nullopt) << "no new key beside the file";
        EXPECT_EQ(credentials_.write_count(), writes);
        EXPECT_EQ(file_bytes(db_path()), bytes);
    }
    // The original key back: the file opens as before.
    credentials_.set_secret(kKeyService, kKeyEntryName, key);
    ASSERT_TRUE(start().ok());
    expect_every_released_key_zeroed();
}

TEST_F(SetupTest, AStoredKeyThatIsNot64HexDigitsIsRefusedWithoutQuotingIt) {
    // One digit short, one too many, then two of the right length with wrong characters. The SQL
    // text has 20 characters and 44 digits follow, so it also comes to 64 and a check of the
    // length alone would let it pass.
    const std::string texts[] = {std::string(63, 'b'), std::string(65, 'b'), std::string(63, 'b') + "'",
                                 "x'; DROP TABLE t; --" + std::string(44, 'c'), ""};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        credentials_.set_secret(kKeyService, kKeyEntryName, text);
        commands::StateRegistry registry;
        auto r = start(registry);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Failed to open database: Encryption error: Stored database key is not 64 hexadecimal digits");
        // Searching for an empty string succeeds at position 0, so the check could not hold for an
        // empty text. For the SQL case the 20 characters searched are exactly the SQL part.
        if (!text.empty()) {
            EXPECT_EQ(r.error().find(text.substr(0, 20)), std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(db_path()));
        EXPECT_EQ(credentials_.write_count(), 0);  // the damaged key is kept, not replaced
    }
    expect_every_released_key_zeroed();
}

TEST_F(SetupTest, CredentialStoreAndRandomSourceFailuresStopStartUp) {
    FailingRandom failing_random;
    struct Case {
        const char* shows;
        // Gets the fixture as an argument, so the table can be built once while each entry changes
        // the state only when its round comes.
        std::function<void(SetupTest&)> arrange;
        std::string text;
    };
    const Case cases[] = {
        {"the store cannot be reached",
         [](SetupTest& t) { t.credentials_.fail_open("no Secret Service on the session bus"); },
         "Failed to open database: Encryption error: Keyring access failed: no Secret Service on the session bus"},
        {"a locked store is an error, never a missing entry",
         [](SetupTest& t) { t.credentials_.fail_read("collection is locked"); },
         "Failed to open database: Encryption error: Keyring error: collection is locked"},
        {"the new key cannot be stored", [](SetupTest& t) { t.credentials_.fail_write("read-only keyring"); },
         "Failed to open database: Encryption error: Failed to store key: read-only keyring"},
        {"the random source fails", [&failing_random](SetupTest& t) { t.random_ = &failing_random; },
         "Failed to open database: Encryption error: Key generation failed: entropy pool gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        // Undoes the previous round. A failure left in place could stop the start earlier and hide
        // the one this case is about.
        credentials_.clear_failures();
        random_ = &system_random_;
        c.arrange(*this);
        expect_failure(c.text);
        EXPECT_EQ(stored_key(), std::nullopt);
        // These failures come while the key is being obtained, and the database file must not
        // exist yet at that point. Otherwise the next start would find a file without a key.
        EXPECT_FALSE(std::filesystem::exists(db_path()));
        EXPECT_EQ(crash_.starts, 0);
    }
    expect_every_released_key_zeroed();
}

TEST_F(SetupTest, ALockedStoreNeverReplacesTheRealKey) {
    ASSERT_TRUE(start().ok());
    auto real = stored_key();
    // The entry is still there but cannot be read. Taking that for a missing entry would lead to a
    // new key, and the existing file could no longer be opened with it.
    credentials_.fail_read("collection is locked");
    expect_failure("Failed to open database: Encryption error: Keyring error: collection is locked");
    credentials_.clear_failures();
    EXPECT_EQ(stored_key(), real);
    // The one write is from the first start. The locked attempt added none, and the start below
    // then opens the file with the same key.
    EXPECT_EQ(credentials_.write_count(), 1);
    EXPECT_TRUE(start().ok());
}

TEST_F(SetupTest, TheDataFolderErrorsKeepTheirOwnText) {
    auto s = services();
    // Replaced only in this local copy, so the later call to start() uses the normal folder
    // function again.
    s.app_data_dir = []() -> Result<std::filesystem::path, std::string> { return fail("no home directory"); };
    commands::StateRegistry registry;
    auto r = setup_app(s, registry);
    ASSERT_FALSE(r.ok());
    // The text arrives unchanged, without the "Failed to open database" prefix that errors from
    // the key and database steps carry.
    EXPECT_EQ(r.error(), "no home directory");

    // A plain file where the folder should be.
    test::write_file(home_.path() / "share", "not a folder");
    // The registry can be used again because the first failure put nothing in it. The size check
    // below therefore covers both attempts.
    auto blocked = start(registry);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), "Not a directory");
    EXPECT_EQ(registry.size(), 0u);
    EXPECT_EQ(stored_key(), std::nullopt);  // stopped before the key
}

TEST_F(SetupTest, AFileThatIsNeitherPlaintextNorOursStopsStartUp) {
    std::filesystem::create_directories(data_dir());
    // Long enough for a header to be read, but not SQLite's header, so the file is taken as
    // encrypted and it is the key that gets rejected.
    test::write_file(db_path(), std::string(4096, '\x7f'));
    credentials_.set_secret(kKeyService, kKeyEntryName, kForeignKey);
    expect_failure("Failed to open database: Encryption error: Encryption key rejected by database");
    // 15 bytes, one less than the 16 of an SQLite header, so reading the header fails before any
    // key is tried on the file.
    test::write_file(db_path(), "0123456789abcde");
    expect_failure("Failed to open database: Encryption error: Cannot read DB header: unexpected end of file");
    // Without a key the short file is still reported as it is, and no key
    // is made for it.
    credentials_.remove(kKeyService, kKeyEntryName);
    expect_failure("Failed to open database: Encryption error: Cannot read DB header: unexpected end of file");
    EXPECT_EQ(stored_key(), std::nullopt);
    expect_every_released_key_zeroed();
}

// What a first start killed before its first write leaves: a file of 0
// bytes, perhaps with a journal. It counts as not created, with or without
// a stored key, and the side files are not applied to the new file.
TEST_F(SetupTest, AnEmptyFileIsAFirstStartWithOrWithoutAKey) {
    for (const bool with_key : {true, false}) {
        SCOPED_TRACE(with_key ? "beside a stored key" : "without a key");
        // Start-up in the first round leaves a database and a key. Both must go, or the second
        // round would not begin as a first start.
        std::filesystem::remove_all(data_dir());
        credentials_.remove(kKeyService, kKeyEntryName);
        if (with_key) credentials_.set_secret(kKeyService, kKeyEntryName, kForeignKey);
        std::filesystem::create_directories(data_dir());
        test::write_file(db_path(), "");
        // The filler is no valid journal. The start has to remove it, so that SQLite does not find
        // it beside the new database under the matching name.
        test::write_file(data_dir() / "kovalo.db-journal", std::string(512, '\x5a'));
        test::write_file(data_dir() / "kovalo.db.new", "left by an earlier start");

        ASSERT_TRUE(start().ok());
        const auto key = stored_key();
        ASSERT_TRUE(key.has_value());
        if (with_key) {
            EXPECT_EQ(*key, kForeignKey);
        }
        EXPECT_EQ(test::raw_query_int(db_path(), *key, "SELECT count(*) FROM _migrations"), 17);
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "kovalo.db-journal"));
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "kovalo.db.new"));
        ASSERT_TRUE(start().ok()) << "and the next start opens it";
    }
}

// A plaintext database as an older version left it: migrated up to 10, with
// a row, and a last row still in its -wal.
void make_old_plaintext_database(const std::filesystem::path& path, const std::filesystem::path& scratch) {
    {
        auto conn = db::Connection::open(scratch).value();
        // Only the first ten migrations are run, so the start under test has both a conversion and
        // the remaining migrations to do.
        ASSERT_TRUE(db::run_migrations(conn, db::schema_migrations().first(10)).ok());
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(scratch.c_str(), &raw), SQLITE_OK);
    // The order decides where each row ends up. With automatic checkpoints off, the explicit one
    // moves the instrument row into the main file and empties the -wal. The setting inserted after
    // it then exists only in the -wal.
    ASSERT_EQ(sqlite3_exec(raw,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "INSERT INTO instruments (code, name) VALUES ('7203', 'Toyota');"
                           "PRAGMA wal_checkpoint(TRUNCATE);"
                           "INSERT INTO user_settings (key, value) VALUES ('sentry_consent', 'false');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::filesystem::create_directories(path.parent_path());
    // Copied while the raw connection is still open: closing the last connection would fold the
    // -wal into the main file and delete it. The -shm is not needed, since SQLite rebuilds it from
    // the -wal.
    for (const char* suffix : {"", "-wal"}) {
        std::filesystem::path from = scratch, to = path;
        from += suffix;
        to += suffix;
        std::filesystem::copy_file(from, to);
    }
    sqlite3_close(raw);
}

TEST_F(SetupTest, APlaintextDatabaseIsConvertedAndMigratedOn) {
    make_old_plaintext_database(db_path(), home_.path() / "scratch.db");
    ASSERT_TRUE(test::has_sqlite_header(db_path()));

    commands::StateRegistry registry;
    auto r = start(registry);
    ASSERT_TRUE(r.ok()) << r.error();
    auto key = stored_key().value();
    EXPECT_FALSE(test::has_sqlite_header(db_path()));
    // The .enc file is the conversion's working copy and must not remain beside the finished
    // database.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "kovalo.db.enc"));
    EXPECT_EQ(test::raw_query_int(db_path(), key, "SELECT count(*) FROM instruments WHERE code = '7203'"), 1);
    EXPECT_EQ(test::raw_query_int(db_path(), key, "SELECT count(*) FROM _migrations"), 17);
    // The row that was only in the -wal made it: its consent turned reporting off.
    EXPECT_FALSE(registry.get<platform::CrashReportGuard>()->active());
    EXPECT_EQ(crash_.starts, 0);
}

TEST_F(SetupTest, AFailedConversionLeavesThePlaintextIntact) {
    make_old_plaintext_database(db_path(), home_.path() / "scratch.db");
    {
        // Fold the -wal in (a read makes SQLite open it, the close
        // checkpoints it), then damage every page after the first.
        auto conn = db::Connection::open(db_path()).value();
        ASSERT_TRUE(conn.exec("SELECT count(*) FROM sqlite_master").ok());
    }
    ASSERT_FALSE(std::filesystem::exists(data_dir() / "kovalo.db-wal"));
    auto bytes = test::file_bytes(db_path());
    // Makes sure there is something after the first 4096 bytes to damage. With a single page the
    // fill below would change nothing.
    ASSERT_GT(bytes.size(), 4096u);
    // The first page stays whole, so the file is still recognised as plaintext and the conversion
    // begins. The damage shows only when the export reads the later pages.
    std::fill(bytes.begin() + 4096, bytes.end(), 0xee);
    test::write_file(db_path(), std::string(bytes.begin(), bytes.end()));

    commands::StateRegistry registry;
    auto r = start(registry);
    ASSERT_FALSE(r.ok());
    // Only the beginning is compared, because the rest of the message is SQLite's own text for the
    // damage.
    EXPECT_EQ(r.error().rfind("Failed to open database: Encryption error: sqlcipher_export failed: ", 0), 0u) << r.error();
    EXPECT_EQ(test::file_bytes(db_path()), bytes);
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "kovalo.db.enc"));
    EXPECT_EQ(registry.size(), 0u);
    expect_every_released_key_zeroed();
}

TEST_F(SetupTest, AFailingMigrationStopsStartUpWithItsText) {
    // A database recorded at version 4 whose trades table already has the
    // column that version 5 adds.
    std::filesystem::create_directories(data_dir());
    {
        auto conn = db::Connection::open(db_path()).value();
        ASSERT_TRUE(db::run_migrations(conn, db::schema_migrations().first(4)).ok());
        // Adds the column by hand without recording a version, so migration 5 is still due and
        // fails on the duplicate name.
        ASSERT_TRUE(conn.exec("ALTER TABLE backtest_trades ADD COLUMN direction TEXT").ok());
    }
    expect_failure(
        "Failed to open database: Migration error: Failed to apply migration 5 (add_trade_direction): "
        "duplicate column name: direction");
    // It was converted first and stays at version 4, to be tried again.
    auto key = stored_key().value();
    // Reading it with the key shows that the conversion was finished, and the 4 shows that the
    // failed migration was not recorded.
    EXPECT_EQ(test::raw_query_int(db_path(), key, "SELECT max(version) FROM _migrations"), 4);
    expect_every_released_key_zeroed();
}

TEST_F(SetupTest, StoredConsentDecidesWhetherReportingStarts) {
    struct Case {
        const char* shows;
        // An SQL literal with its own quotes, pasted into the statement as it stands. This lets a
        // case store a blob such as x'00' as well as text.
        const char* insert;  // the consent row, or null for none
        bool starts;
    };
    const Case cases[] = {
        {"no stored value counts as consent", nullptr, true},
        {"true", "'true'", true},
        {"an unreadable value counts as consent", "x'00'", true},
        {"false", "'false'", false},
        {"case matters", "'TRUE'", false},
        {"any other text", "'yes'", false},
        {"an empty text", "''", false},
    };
    ASSERT_TRUE(start().ok());
    const auto key = stored_key().value();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        {
            // Each case takes two starts: this one only gives access to the settings table, and
            // the one after the block reads the stored consent.
            commands::StateRegistry registry;
            ASSERT_TRUE(start(registry).ok());
            auto lock = registry.get<db::DbState>()->lock();
            // Removes the row of the previous case, which also leaves the table empty for the case
            // that inserts nothing.
            ASSERT_TRUE(lock->exec("DELETE FROM user_settings").ok());
            if (c.insert) {
                ASSERT_TRUE(lock->exec(std::string("INSERT INTO user_settings (key, value) VALUES ('sentry_consent', ") +
                                       c.insert + ")")
                                .ok());
            }
        }
        // The start above may have started the client, depending on the previous case's row. Only
        // the next start is to be counted.
        crash_.starts = 0;
        commands::StateRegistry registry;
        ASSERT_TRUE(start(registry).ok());
        EXPECT_EQ(crash_.starts, c.starts ? 1 : 0);
        EXPECT_EQ(registry.get<platform::CrashReportGuard>()->active(), c.starts);
    }
}

TEST_F(SetupTest, NoClientStartsWithoutTheScrubbingHook) {
    auto s = services();
    // No consent is stored, which counts as consent, so the missing hook is the only reason left
    // for the client not to start.
    s.before_send = nullptr;
    commands::StateRegistry registry;
    ASSERT_TRUE(setup_app(s, registry).ok());
    EXPECT_EQ(crash_.starts, 0);
    EXPECT_FALSE(registry.get<platform::CrashReportGuard>()->active());
}

TEST_F(SetupTest, AClientThatFailsToStartLeavesReportingOff) {
    crash_.fails = true;
    commands::StateRegistry registry;
    ASSERT_TRUE(start(registry).ok());
    // The client was tried once and refused. Start-up still succeeds, with an inactive guard
    // registered and the database available.
    EXPECT_EQ(crash_.starts, 1);
    auto guard = registry.get<platform::CrashReportGuard>();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(guard->active());
    EXPECT_TRUE(registry.get<db::DbState>());
}

}  // namespace
}  // namespace kovalo::app
