// The user settings table on a migrated database.
#include "db/settings.h"

#include <gtest/gtest.h>

#include "db/migrations.h"
#include "support/temp_dir.h"

namespace kovalo::db {
namespace {

// Exercises reading, writing and deleting user settings against a migrated database file. SetUp
// opens the connection and then runs the migrations, which must come before any test touches
// user_settings. The tests write through the repository functions, or by raw SQL where a state
// cannot be reached otherwise, and mostly read back through get().
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Connection::open(dir_ / "s.db");
        ASSERT_TRUE(opened.ok());
        conn_ = std::move(opened).value();
        ASSERT_TRUE(run_migrations(conn_).ok());
    }

    // Nullopt stands for an unset key. A failed read gives nullopt too, but records a test failure
    // first, so the two cannot be confused.
    std::optional<std::string> get(std::string_view key) {
        auto r = select_user_setting(conn_, key);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : format_app_error(r.error()));
        return r.ok() ? *r : std::nullopt;
    }

    // Declared before conn_ and so destroyed after it: the connection is gone before the directory
    // object is.
    test::TempDir dir_;
    Connection conn_;
};

TEST_F(SettingsTest, AKeyNeverWrittenIsUnsetNotAnError) { EXPECT_EQ(get("export_directory"), std::nullopt); }

TEST_F(SettingsTest, WritingTwiceKeepsOneRowWithTheNewValueAndAFreshTime) {
    ASSERT_TRUE(upsert_user_setting(conn_, "sentry_consent", "true").ok());
    // Ages the row by hand, so that the second write shows a newer time without the test having to
    // wait.
    ASSERT_TRUE(conn_.exec("UPDATE user_settings SET updated_at = '2000-01-01 00:00:00'").ok());
    ASSERT_TRUE(upsert_user_setting(conn_, "sentry_consent", "false").ok());
    EXPECT_EQ(get("sentry_consent"), "false");
    // The comparison yields 1 when the time moved on from the planted value.
    auto st = conn_.prepare("SELECT count(*), max(updated_at) > '2000-01-01 00:00:00' FROM user_settings");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->step_row().ok());
    EXPECT_EQ(st->read_i64(0).value(), 1);
    EXPECT_EQ(st->read_i64(1).value(), 1);
}

TEST_F(SettingsTest, DeletingUnsetsAndDeletingAgainSucceeds) {
    ASSERT_TRUE(upsert_user_setting(conn_, "onboarding_completed", "true").ok());
    ASSERT_TRUE(delete_user_setting(conn_, "onboarding_completed").ok());
    EXPECT_EQ(get("onboarding_completed"), std::nullopt);
    // The key is already gone, and deleting nothing still counts as success.
    EXPECT_TRUE(delete_user_setting(conn_, "onboarding_completed").ok());
}

TEST_F(SettingsTest, KeysAreExactAndAnEmptyValueIsAValue) {
    ASSERT_TRUE(upsert_user_setting(conn_, "Export_Directory", "/a").ok());
    ASSERT_TRUE(upsert_user_setting(conn_, "export_directory", "").ok());
    EXPECT_EQ(get("Export_Directory"), "/a");
    EXPECT_EQ(get("export_directory"), "");
    EXPECT_EQ(get("export_directory "), std::nullopt);
    // Keys and values are bound, never spliced into the SQL.
    ASSERT_TRUE(upsert_user_setting(conn_, "k'; DROP TABLE user_settings; --", "v'").ok());
    EXPECT_EQ(get("k'; DROP TABLE user_settings; --"), "v'");
}

TEST_F(SettingsTest, AnUnreadableValueIsADatabaseError) {
    // A blob is not text, so the read must fail instead of reporting the key as unset.
    ASSERT_TRUE(conn_.exec("INSERT INTO user_settings (key, value) VALUES ('sentry_consent', x'00')").ok());
    auto r = select_user_setting(conn_, "sentry_consent");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, AppError::Kind::Database);
}

}  // namespace
}  // namespace kovalo::db
