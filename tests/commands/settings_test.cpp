// Settings, consent, onboarding and health check, called by name through the
// real dispatcher on a database opened by the real start-up.
#include "commands/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "support/started_app.h"

namespace kovalo::commands {
namespace {

using nlohmann::json;
using test::err_text;
using test::ok_text;

// Compared as raw text, so the order of the members counts as well as their values: parsing both
// sides into nlohmann::json would sort the keys and hide a change of order. Rates and amounts are
// texts, and a member without a default is null.
constexpr std::string_view kDefaults =
    R"({"default_commission_rate":"0.001","default_commission_minimum":"0","default_slippage_rate":"0.001",)"
    R"("default_sizing_type":"AllIn","default_fixed_shares":null,"default_fixed_amount":null,)"
    R"("default_initial_cash":"10000000","export_directory":null})";

// googletest builds a new fixture for each test, so app_ is built anew and kDefaults can be
// expected until the first save. The tests reach the database in two ways, through the commands by
// name and past them with put_row, row and exec, so that one way can check the other.
class SettingsCommands : public ::testing::Test {
protected:
    // Passes save_settings as it stands. export_directory is left out, which the command takes as
    // null, so a test that needs a folder adds its own. Each member given here differs from
    // kDefaults, so that even a partial write shows in get_settings.
    static json valid_settings() {
        return json{{"default_commission_rate", "0.0010"}, {"default_commission_minimum", "100"},
                    {"default_slippage_rate", "0"},        {"default_sizing_type", "FixedShares"},
                    {"default_fixed_shares", 200},         {"default_fixed_amount", "50000"},
                    {"default_initial_cash", "3000000.00"}};
    }
    // The argument has to stand under the name "settings". It may be any JSON value, which the
    // decoding test uses to send a bare text instead of an object.
    lib::Answer save(const json& settings) { return app_.call("save_settings", json{{"settings", settings}}); }
    // A failed call is recorded and answered with a null value, because the error text is plain
    // words and json::parse would throw on it.
    json settings() {
        auto a = app_.call("get_settings");
        EXPECT_TRUE(a.ok) << a.text;
        return a.ok ? json::parse(a.text) : json();
    }
    // Stores values that save_settings would refuse, such as a negative rate. The lock lives only
    // as long as the helper, so it is gone before the test calls its next command.
    void put_row(std::string_view key, std::string_view value) {
        auto lock = app_.db().lock();
        ASSERT_TRUE(db::upsert_user_setting(lock.conn(), key, value).ok());
    }
    // nullopt means that the row is absent. A failed read gives nullopt too, but is recorded as a
    // failure first; ASSERT_TRUE cannot be used here because it needs a function that returns
    // void.
    std::optional<std::string> row(std::string_view key) {
        auto lock = app_.db().lock();
        auto r = db::select_user_setting(lock.conn(), key);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::nullopt;
    }
    // The text may hold several statements, as in the health check test.
    void exec(std::string_view sql) {
        auto lock = app_.db().lock();
        ASSERT_TRUE(lock->exec(sql).ok()) << sql;
    }

    test::StartedApp app_;
};

TEST_F(SettingsCommands, AFreshDatabaseAnswersTheDefaultsInOrder) {
    EXPECT_EQ(ok_text(app_.call("get_settings")), kDefaults);
}

TEST_F(SettingsCommands, SavedSettingsComeBackExactlyAsSent) {
    json s = valid_settings();
    // Neither the sign of the share count nor the text of the amount is looked at, although the
    // sizing type is FixedShares.
    s["default_fixed_shares"] = -5;
    s["default_fixed_amount"] = "not a number";  // never tested
    // The folder has to exist for the save to pass, so the application's own test folder is used.
    s["export_directory"] = app_.dir().string();
    ASSERT_EQ(ok_text(save(s)), "null");
    EXPECT_EQ(settings(), s);
    // Texts are stored as received, trailing zeros and all.
    EXPECT_EQ(row(kDefaultCommissionRate), "0.0010");
    // The column holds text, so the JSON number -5 is stored as its decimal digits with the sign.
    EXPECT_EQ(row(kDefaultFixedShares), "-5");
    // Saving leaves the flags of onboarding and consent alone.
    EXPECT_EQ(row(kSentryConsent), std::nullopt);
}

TEST_F(SettingsCommands, AbsentValuesDeleteTheirRowsAndAnEmptyAmountIsKept) {
    json s = valid_settings();
    s["export_directory"] = app_.dir().string();
    // Fills every row first, so that a missing row further down proves a deletion and not merely
    // that nothing was written.
    ASSERT_EQ(ok_text(save(s)), "null");

    s["default_fixed_shares"] = nullptr;
    // The same empty text means two things: for the amount it is a value and is stored, for the
    // export folder it counts as absent and deletes the row.
    s["default_fixed_amount"] = "";
    s["export_directory"] = "";
    ASSERT_EQ(ok_text(save(s)), "null");
    EXPECT_EQ(row(kDefaultFixedShares), std::nullopt);
    EXPECT_EQ(row(kExportDirectory), std::nullopt);
    EXPECT_EQ(settings()["default_fixed_amount"], "");

    ASSERT_EQ(ok_text(save(valid_settings())), "null");  // absent members count as null
    const json back = settings();
    EXPECT_TRUE(back["default_fixed_amount"] == "50000");
    EXPECT_TRUE(back["export_directory"].is_null());
}

// A sign is accepted, blanks are not trimmed, and a bare sign is no number. The range is that of
// int64_t: 9223372036854775807 is read, one more gives null instead of being clamped. An
// unreadable row is answered as null and does not make the command fail.
TEST_F(SettingsCommands, StoredFixedSharesReadOnlyAsAWholeSignedInteger) {
    const std::pair<std::string_view, json> cases[] = {
        {"+5", 5},        {"-5", -5},       {"0", 0},          {"9223372036854775807", 9223372036854775807LL},
        {"1.5", nullptr}, {"abc", nullptr}, {" 5", nullptr},   {"5 ", nullptr},
        {"", nullptr},    {"+", nullptr},   {"+-5", nullptr},  {"9223372036854775808", nullptr},
    };
    for (const auto& [stored, answered] : cases) {
        // Each round overwrites the same row, so the cases need no cleaning up between them.
        put_row(kDefaultFixedShares, stored);
        EXPECT_EQ(settings()["default_fixed_shares"], answered) << '"' << stored << '"';
    }
}

// The checks belong to saving only. A rate of "-1" or a folder that does not exist, both refused
// by save_settings, come back from get_settings exactly as stored.
TEST_F(SettingsCommands, StoredTextsAreAnsweredUnvalidated) {
    put_row(kDefaultSizingType, "Martingale");
    put_row(kDefaultCommissionRate, "-1");
    put_row(kExportDirectory, "/no/such/folder");
    const json s = settings();
    EXPECT_EQ(s["default_sizing_type"], "Martingale");
    EXPECT_EQ(s["default_commission_rate"], "-1");
    EXPECT_EQ(s["export_directory"], "/no/such/folder");
}

TEST_F(SettingsCommands, RefusedSettingsNameTheFirstFaultAndWriteNothing) {
    struct Case {
        const char* what;
        // A list of name and value pairs, which nlohmann::json reads as an object and update()
        // lays over a valid set.
        json changes;
        std::string message;
    };
    // Two rows hold two faults each and so pin the order of the checks: sizing type before
    // commission rate, slippage rate before initial cash. In the row for " 5" the message has two
    // blanks, one of its own and one from the value, which is quoted untrimmed.
    const Case cases[] = {
        {"sizing type in lower case, before the numbers",
         {{"default_sizing_type", "allin"}, {"default_commission_rate", "x"}},
         "Invalid sizing type: allin"},
        {"negative commission rate", {{"default_commission_rate", "-0.1"}}, "commission_rate must be non-negative: -0.1"},
        {"commission rate no number", {{"default_commission_rate", "abc"}}, "commission_rate is not a valid number: abc"},
        {"commission minimum no number",
         {{"default_commission_minimum", "1,000"}},
         "commission_minimum is not a valid number: 1,000"},
        {"negative slippage", {{"default_slippage_rate", "-1"}}, "slippage_rate must be non-negative: -1"},
        {"empty initial cash", {{"default_initial_cash", ""}}, "initial_cash is not a valid number: "},
        {"initial cash with blanks", {{"default_initial_cash", " 5"}}, "initial_cash is not a valid number:  5"},
        {"rate tested before cash",
         {{"default_initial_cash", "-1"}, {"default_slippage_rate", "-2"}},
         "slippage_rate must be non-negative: -2"},
    };
    for (const Case& c : cases) {
        json s = valid_settings();
        s.update(c.changes);
        EXPECT_EQ(err_text(save(s)), c.message) << c.what;
        // Read back after each case: one row written before the refusal would already differ from
        // kDefaults.
        EXPECT_EQ(ok_text(app_.call("get_settings")), kDefaults) << c.what;
    }
}

// The value is tested, not the presence of a minus sign: "-0.000" is zero and passes, while "-0.1"
// is refused above.
TEST_F(SettingsCommands, ZeroAndNegativeZeroPass) {
    json s = valid_settings();
    s["default_commission_rate"] = "0";
    s["default_slippage_rate"] = "-0.000";
    EXPECT_EQ(ok_text(save(s)), "null");
}

// The save is not undone as a whole: when the folder is refused, the rows written before it keep
// their new values and only the folder's row stays. A caller that gets this error must not assume
// that nothing changed.
TEST_F(SettingsCommands, AnExportFolderThatIsNotThereFailsAfterTheOtherRows) {
    const auto folder = app_.dir() / "exports";
    std::filesystem::create_directory(folder);
    // The second bad path exists but is a file, so the check has to ask for a directory. The
    // temporary stream closes at the end of the statement.
    std::ofstream(app_.dir() / "plain.txt") << "x";
    json s = valid_settings();
    s["export_directory"] = folder.string();
    ASSERT_EQ(ok_text(save(s)), "null");

    for (const auto& bad : {app_.dir() / "missing", app_.dir() / "plain.txt"}) {
        json changed = valid_settings();
        changed["default_initial_cash"] = "123";
        changed["export_directory"] = bad.string();
        EXPECT_EQ(err_text(save(changed)), "Export directory does not exist: " + bad.string());
        EXPECT_EQ(row(kDefaultInitialCash), "123");             // written before the test
        EXPECT_EQ(row(kExportDirectory), folder.string());      // left as it was
        // Puts the old amount back, so that the second path has to write "123" again; otherwise
        // the value left by the first round would satisfy the check.
        put_row(kDefaultInitialCash, "3000000.00");
    }
}

// The trailing blank belongs to the folder's name. Trimming the path would make it name " padded",
// which was not created, and the save would fail.
TEST_F(SettingsCommands, AnExportFolderIsStoredUntrimmed) {
    const auto padded = app_.dir() / " padded ";
    std::filesystem::create_directory(padded);
    json s = valid_settings();
    s["export_directory"] = padded.string();
    ASSERT_EQ(ok_text(save(s)), "null");
    EXPECT_EQ(row(kExportDirectory), padded.string());
}

TEST_F(SettingsCommands, TheSettingsArgumentIsDecodedBeforeTheDatabase) {
    // The reason follows a fixed prefix that names both the argument and the command, also when
    // the argument is missing altogether.
    const auto refusal = [](std::string reason) {
        return "invalid args `settings` for command `save_settings`: " + reason;
    };
    json fraction = valid_settings();
    fraction["default_fixed_shares"] = 1.5;
    json too_large = valid_settings();
    // 2^63, one more than int64_t holds; the literal needs the unsigned suffix.
    too_large["default_fixed_shares"] = 9223372036854775808ULL;
    json number_text = valid_settings();
    number_text["default_initial_cash"] = 10000000;
    json missing = valid_settings();
    // A required member may not be left out, unlike the nullable shares, amount and export folder,
    // which count as null when absent.
    missing.erase("default_slippage_rate");
    json amount_number = valid_settings();
    amount_number["default_fixed_amount"] = 5;

    EXPECT_EQ(err_text(save(fraction)), refusal("invalid type: floating point `1.5`, expected i64"));
    EXPECT_EQ(err_text(save(too_large)), refusal("invalid value: integer `9223372036854775808`, expected i64"));
    EXPECT_EQ(err_text(save(number_text)), refusal("invalid type: integer `10000000`, expected a string"));
    EXPECT_EQ(err_text(save(missing)), refusal("missing field `default_slippage_rate`"));
    EXPECT_EQ(err_text(save(amount_number)), refusal("invalid type: integer `5`, expected a string"));
    EXPECT_EQ(err_text(save("AllIn")), refusal("invalid type: string \"AllIn\", expected struct UserSettings"));
    EXPECT_EQ(err_text(app_.call("save_settings")),
              refusal("command save_settings missing required key settings"));
    // Unknown members are ignored.
    json extra = valid_settings();
    extra["theme"] = "dark";
    EXPECT_EQ(ok_text(save(extra)), "null");
}

// A missing row means consent, but once there is a row only the exact text "true" does. "TRUE",
// "1" and the empty text therefore read as false, so a value that is not understood turns
// reporting off.
TEST_F(SettingsCommands, ConsentIsGivenUnlessTurnedOff) {
    EXPECT_EQ(ok_text(app_.call("get_sentry_consent")), "true");
    EXPECT_EQ(ok_text(app_.call("set_sentry_consent", json{{"enabled", false}})), "null");
    EXPECT_EQ(row(kSentryConsent), "false");
    EXPECT_EQ(ok_text(app_.call("get_sentry_consent")), "false");
    EXPECT_EQ(ok_text(app_.call("set_sentry_consent", json{{"enabled", true}})), "null");
    EXPECT_EQ(row(kSentryConsent), "true");
    EXPECT_EQ(ok_text(app_.call("get_sentry_consent")), "true");

    for (const char* stored : {"TRUE", "", "1", "false"}) {
        put_row(kSentryConsent, stored);
        EXPECT_EQ(ok_text(app_.call("get_sentry_consent")), "false") << '"' << stored << '"';
    }
}

TEST_F(SettingsCommands, ConsentAsTextIsRefusedAndWritesNothing) {
    EXPECT_EQ(err_text(app_.call("set_sentry_consent", json{{"enabled", "true"}})),
              "invalid args `enabled` for command `set_sentry_consent`: invalid type: string \"true\", expected a "
              "boolean");
    EXPECT_EQ(err_text(app_.call("set_sentry_consent")),
              "invalid args `enabled` for command `set_sentry_consent`: command set_sentry_consent missing required "
              "key enabled");
    // Still no row, so the refused calls have not replaced the default with a stored choice.
    EXPECT_EQ(row(kSentryConsent), std::nullopt);
}

// The default is the opposite of consent: without a row the answer is false. The second completion
// has to replace the row rather than add one, which the count shows.
TEST_F(SettingsCommands, OnboardingIsCompleteOnlyWithAStoredTrue) {
    EXPECT_EQ(ok_text(app_.call("check_onboarding")), "false");
    EXPECT_EQ(ok_text(app_.call("complete_onboarding")), "null");
    EXPECT_EQ(ok_text(app_.call("complete_onboarding")), "null");
    EXPECT_EQ(ok_text(app_.call("check_onboarding")), "true");
    {
        // The braces end the statement and the lock before put_row below takes the lock again.
        auto lock = app_.db().lock();
        auto st = lock->prepare("SELECT count(*) FROM user_settings WHERE key = 'onboarding_completed'");
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(st->step_row().ok());
        EXPECT_EQ(st->read_i64(0).value(), 1);
    }
    for (const char* stored : {"True", "", "yes"}) {
        put_row(kOnboardingCompleted, stored);
        EXPECT_EQ(ok_text(app_.call("check_onboarding")), "false") << '"' << stored << '"';
    }
}

TEST_F(SettingsCommands, HealthCheckCountsTablesNotBeginningWithAnUnderscore) {
    // Ten tables of the schema and SQLite's own sqlite_sequence; _migrations
    // is left out.
    EXPECT_EQ(ok_text(app_.call("health_check")), R"({"ok":true,"message":"Database ready with 11 tables"})");
    // "_" is no wildcard here: a_b counts, _hidden does not, and the count
    // follows at once.
    exec("CREATE TABLE a_b (x); CREATE TABLE _hidden (x); CREATE TABLE xb (x)");
    // Three tables were made and one of them is left out: 11 + 2 = 13.
    EXPECT_EQ(ok_text(app_.call("health_check")), R"({"ok":true,"message":"Database ready with 13 tables"})");
}

TEST_F(SettingsCommands, AFailedStoreStepIsAnsweredWithTheDatabaseMessage) {
    exec("DROP TABLE user_settings");
    // The arguments are valid, so that decoding passes and the failure comes from the store. The
    // answer is one general sentence that does not name the missing table.
    const std::pair<const char*, json> calls[] = {
        {"get_settings", json::object()},
        {"save_settings", json{{"settings", valid_settings()}}},
        {"get_sentry_consent", json::object()},
        {"set_sentry_consent", json{{"enabled", true}}},
        {"check_onboarding", json::object()},
        {"complete_onboarding", json::object()},
    };
    for (const auto& [name, args] : calls) {
        EXPECT_EQ(err_text(app_.call(name, args)), "A database error occurred") << name;
    }
}

}  // namespace
}  // namespace kovalo::commands
