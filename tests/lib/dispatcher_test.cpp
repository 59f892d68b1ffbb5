// The dispatcher on the real start-up: selection by exact name, the table's
// declared rows, the refusal texts of every argument kind, decoding order and
// state, and where synchronous and asynchronous commands run.
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/started_app.h"

namespace kovalo::lib {
namespace {

using nlohmann::json;
using test::err_text;

// The switch has no default, so a compiler that checks for it can warn when a new kind is added.
// The "?" is reached only by a value outside the enumeration.
std::string kind_text(ArgKind k) {
    switch (k) {
        case ArgKind::Text: return "text";
        case ArgKind::OptionalText: return "text?";
        case ArgKind::Integer: return "i64";
        case ArgKind::OptionalUnsigned: return "u64?";
        case ArgKind::Boolean: return "bool";
        case ArgKind::Bytes: return "bytes";
        case ArgKind::Object: return "object";
    }
    return "?";
}

// One row as text: name, mode, states, a bar, then key and kind of each argument, as in
// "cancel_backtest sync registry | backtestId:i64". Each part brings its own leading space, so a
// row without arguments ends in the bar.
std::string row_text(const CommandInfo& c) {
    std::string out = std::string(c.name) + (c.mode == CommandMode::Async ? " async" : " sync");
    for (StateKind s : c.states) out += " " + std::string(state_key(s));
    out += " |";
    for (const ArgumentInfo& a : c.arguments) out += " " + std::string(a.key) + ":" + kind_text(a.kind);
    return out;
}

// The comparison includes the order, of the rows as well as of states and arguments within a row.
// A new command must be added here at its place in the table.
TEST(CommandTable, DeclaresEveryCommandWithItsStateArgumentsAndMode) {
    // Neighbouring literals without a comma between them are one string, which is how the long
    // rows run over two lines. A comma forgotten after a row would join it to the next.
    const std::vector<std::string> expected = {
        "health_check sync db |",
        "list_data_sources sync db |",
        "get_data_source_stats sync db | sourceId:i64",
        "toggle_data_source sync db | sourceId:i64 isEnabled:bool",
        "delete_data_source sync db | sourceId:i64",
        "search_instruments sync db | query:text marketCode:text? sectorCode:text?",
        "get_price_summary sync db | instrumentId:i64",
        "update_instrument sync db | request:object",
        "import_csv_file sync db | fileBytes:bytes instrumentCode:text instrumentName:text? instrumentType:text? "
        "marketName:text?",
        "preview_csv_file sync | fileBytes:bytes previewRows:u64?",
        "import_csv_custom sync db | fileBytes:bytes instrumentCode:text instrumentName:text? instrumentType:text? "
        "marketName:text? columnMapping:object saveMappingName:text?",
        "list_custom_mappings sync db |",
        "rebuild_adjusted_prices sync db | instrumentId:i64",
        "list_corporate_actions sync db | instrumentId:i64",
        "add_corporate_action sync db | request:object",
        "delete_corporate_action sync db | actionId:i64 instrumentId:i64",
        "run_backtest sync db | request:object",
        "start_backtest async db registry app | request:object",
        "cancel_backtest sync registry | backtestId:i64",
        "audit_backtest sync db | request:object",
        "list_backtests sync db |",
        "get_backtest_detail sync db | backtestId:i64",
        "delete_backtest sync db | backtestId:i64",
        "update_backtest_name sync db | backtestId:i64 name:text",
        "update_backtest_tags sync db | backtestId:i64 tags:text",
        "update_backtest_memo sync db | backtestId:i64 memo:text",
        "toggle_backtest_favorite sync db | backtestId:i64",
        "get_settings sync db |",
        "save_settings sync db | settings:object",
        "save_export_file async db | filename:text content:text",
        "get_sentry_consent sync db |",
        "set_sentry_consent sync db | enabled:bool",
        "check_onboarding sync db |",
        "complete_onboarding sync db |",
    };
    std::vector<std::string> actual;
    for (const CommandInfo& c : command_table()) actual.push_back(row_text(c));
    EXPECT_EQ(actual, expected);
    // Compares addresses, so the lookup must answer the table's own row and not a copy. Two rows
    // of the same name would fail here, as one lookup cannot give both addresses.
    for (const CommandInfo& c : command_table()) EXPECT_EQ(find_command(c.name), &c);
}

// The two entry points differ on an unknown name. dispatch returns false and never calls back, so
// the caller can deal with the name itself; invoke always answers, here with the not-found text.
TEST(Dispatcher, OnlyTheExactNameSelectsACommand) {
    test::StartedApp app;
    // Near misses: other case, spaces at either end, a shorter and a longer name, the empty one, a
    // line end and a hyphen. Each would pass if names were trimmed, folded or matched by prefix.
    for (const char* name : {"Health_check", "HEALTH_CHECK", "health_check ", " health_check", "health",
                             "health_checks", "", "get_settings\n", "get-settings"}) {
        bool answered = false;
        EXPECT_FALSE(app.dispatcher().dispatch(name, CallArgs(), [&](Answer) { answered = true; })) << name;
        EXPECT_FALSE(answered) << "a name that matches nothing is left to the shell";
        std::optional<Answer> shell_answer;
        app.dispatcher().invoke(name, CallArgs(), [&](Answer a) { shell_answer = a; });
        ASSERT_TRUE(shell_answer.has_value());
        EXPECT_EQ(err_text(*shell_answer), "Command " + std::string(name) + " not found");
    }
    // The same application does answer to the exact name, so the refusals above are not due to a
    // failed start.
    EXPECT_TRUE(app.call("health_check").ok);
}

// One call and its expected outcome. key and reason fill the common refusal text; an accepted case
// has no reason, and its empty key is not read.
struct KindCase {
    const char* what;
    const char* command;
    const char* args;
    const char* key;
    const char* reason;  // null: accepted, the command itself answers
};

TEST(Dispatcher, EachArgumentKindRefusesWithItsReadersMessage) {
    // The notation of a number decides, not its value: 5.0 and 1e3 are whole but count as floating
    // point, and are refused for an integer. 9223372036854775808 is 2^63, one above the largest
    // i64, and so is an invalid value and not an invalid type. The lowest i64 and the highest u64
    // are accepted.
    const KindCase cases[] = {
        // integer
        {"integer missing", "get_backtest_detail", "{}", "backtestId",
         "command get_backtest_detail missing required key backtestId"},
        {"integer null", "get_backtest_detail", R"({"backtestId":null})", "backtestId",
         "invalid type: null, expected i64"},
        {"integer as text", "get_backtest_detail", R"({"backtestId":"5"})", "backtestId",
         "invalid type: string \"5\", expected i64"},
        {"integer written with a fraction", "get_backtest_detail", R"({"backtestId":5.0})", "backtestId",
         "invalid type: floating point `5.0`, expected i64"},
        {"integer written with an exponent", "get_backtest_detail", R"({"backtestId":1e3})", "backtestId",
         "invalid type: floating point `1000.0`, expected i64"},
        {"integer beyond i64", "get_backtest_detail", R"({"backtestId":9223372036854775808})", "backtestId",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"integer as boolean", "delete_data_source", R"({"sourceId":true})", "sourceId",
         "invalid type: boolean `true`, expected i64"},
        {"integer as array", "get_price_summary", R"({"instrumentId":[1]})", "instrumentId",
         "invalid type: sequence, expected i64"},
        {"integer negative", "get_backtest_detail", R"({"backtestId":-3})", "", nullptr},
        {"integer at the i64 minimum", "delete_backtest", R"({"backtestId":-9223372036854775808})", "", nullptr},
        // optional unsigned integer
        {"u64 absent", "preview_csv_file", R"({"fileBytes":[]})", "", nullptr},
        {"u64 null", "preview_csv_file", R"({"fileBytes":[],"previewRows":null})", "", nullptr},
        {"u64 at its maximum", "preview_csv_file", R"({"fileBytes":[],"previewRows":18446744073709551615})", "",
         nullptr},
        {"u64 negative", "preview_csv_file", R"({"fileBytes":[],"previewRows":-1})", "previewRows",
         "invalid value: integer `-1`, expected u64"},
        {"u64 with a fraction", "preview_csv_file", R"({"fileBytes":[],"previewRows":1.5})", "previewRows",
         "invalid type: floating point `1.5`, expected u64"},
        {"u64 as text", "preview_csv_file", R"({"fileBytes":[],"previewRows":"10"})", "previewRows",
         "invalid type: string \"10\", expected u64"},
        {"u64 as object", "preview_csv_file", R"({"fileBytes":[],"previewRows":{}})", "previewRows",
         "invalid type: map, expected u64"},
        // text
        {"text missing", "update_backtest_name", R"({"backtestId":1})", "name",
         "command update_backtest_name missing required key name"},
        {"text null", "update_backtest_tags", R"({"backtestId":1,"tags":null})", "tags",
         "invalid type: null, expected a string"},
        {"text as number", "update_backtest_memo", R"({"backtestId":1,"memo":5})", "memo",
         "invalid type: integer `5`, expected a string"},
        {"text empty", "update_backtest_name", R"({"backtestId":1,"name":""})", "", nullptr},
        // optional text
        {"optional text absent", "search_instruments", R"({"query":"x"})", "", nullptr},
        {"optional text null", "search_instruments", R"({"query":"x","marketCode":null})", "", nullptr},
        {"optional text as number", "search_instruments", R"({"query":"x","sectorCode":3})", "sectorCode",
         "invalid type: integer `3`, expected a string"},
        {"optional text as boolean", "import_csv_file", R"({"fileBytes":[],"instrumentCode":"1","marketName":false})",
         "marketName", "invalid type: boolean `false`, expected a string"},
        // boolean
        {"boolean missing", "toggle_data_source", R"({"sourceId":1})", "isEnabled",
         "command toggle_data_source missing required key isEnabled"},
        {"boolean as text", "toggle_data_source", R"({"sourceId":1,"isEnabled":"true"})", "isEnabled",
         "invalid type: string \"true\", expected a boolean"},
        {"boolean as number", "toggle_data_source", R"({"sourceId":1,"isEnabled":1})", "isEnabled",
         "invalid type: integer `1`, expected a boolean"},
        // bytes
        {"bytes missing", "import_csv_file", R"({"instrumentCode":"1"})", "fileBytes",
         "command import_csv_file missing required key fileBytes"},
        {"bytes as text", "preview_csv_file", R"({"fileBytes":"abc"})", "fileBytes",
         "invalid type: string \"abc\", expected a sequence"},
        {"byte above 255", "preview_csv_file", R"({"fileBytes":[0,256]})", "fileBytes",
         "invalid value: integer `256`, expected u8"},
        {"byte with a fraction", "import_csv_custom", R"({"fileBytes":[1.0]})", "fileBytes",
         "invalid type: floating point `1.0`, expected u8"},
        // objects
        {"object missing", "run_backtest", "{}", "request", "command run_backtest missing required key request"},
        {"object as text", "audit_backtest", R"({"request":"x"})", "request",
         "invalid type: string \"x\", expected struct RunBacktestRequest"},
        {"object null", "update_instrument", R"({"request":null})", "request",
         "invalid type: null, expected struct UpdateInstrumentRequest"},
        {"mapping as number", "import_csv_custom",
         R"({"fileBytes":[],"instrumentCode":"1","columnMapping":5})", "columnMapping",
         "invalid type: integer `5`, expected struct ColumnMapping"},
    };
    test::StartedApp app;
    for (const KindCase& c : cases) {
        // The arguments go in as text, so the parser sees 1e3 or 5.0 just as it is written in the
        // case.
        const Answer a = app.call_text(c.command, c.args);
        if (c.reason == nullptr) {
            // Accepted means accepted by the decoding only. The command may still fail for a
            // reason of its own, so an error counts against the case only if it begins with
            // "invalid args".
            EXPECT_TRUE(a.ok || a.text.rfind("invalid args", 0) != 0) << c.what << ": " << a.text;
        } else {
            // For the first case this gives "invalid args `backtestId` for command
            // `get_backtest_detail`: " followed by its reason.
            EXPECT_EQ(err_text(a), "invalid args `" + std::string(c.key) + "` for command `" + c.command +
                                       "`: " + c.reason)
                << c.what;
        }
    }
}

TEST(Dispatcher, ArgumentsAreDecodedInDeclaredOrderAndExtraKeysIgnored) {
    test::StartedApp app;
    // Called without arguments, so backtestId and name are both missing; only the one declared
    // first is reported.
    EXPECT_EQ(err_text(app.call("update_backtest_name")),
              "invalid args `backtestId` for command `update_backtest_name`: command update_backtest_name missing "
              "required key backtestId");
    // Both values are wrong. instrumentId is written first in the call, but actionId is declared
    // first and so is the one named.
    EXPECT_EQ(err_text(app.call("delete_corporate_action", json{{"instrumentId", "x"}, {"actionId", "y"}})),
              "invalid args `actionId` for command `delete_corporate_action`: invalid type: string \"y\", expected "
              "i64");
    // fileBytes as text would be refused by a command that declares it. health_check declares no
    // arguments, so nobody looks at it and the answer is the same as without it.
    EXPECT_EQ(app.call("health_check", json{{"unused", 1}, {"fileBytes", "x"}}).text,
              app.call("health_check").text);
}

// The order of the checks: states first, in their declared order, then the arguments.
TEST(Dispatcher, UnregisteredStateIsReportedBeforeAnyArgument) {
    // Without the set-up the registry holds none of the states that the commands ask for.
    test::StartedApp app(/*run_setup=*/false);
    const auto not_managed = [](const char* key, const char* command) {
        return "state not managed for field `" + std::string(key) + "` on command `" + command +
               "`. You must call `.manage()` before using this command";
    };
    EXPECT_EQ(err_text(app.call("health_check")), not_managed("db", "health_check"));
    // The required backtestId is missing here too, but the missing state is reported first.
    EXPECT_EQ(err_text(app.call("get_backtest_detail")), not_managed("db", "get_backtest_detail"));
    EXPECT_EQ(err_text(app.call("cancel_backtest", json{{"backtestId", 1}})),
              not_managed("registry", "cancel_backtest"));
    // start_backtest declares db, registry and app, none of them registered. The first one is
    // named.
    EXPECT_EQ(err_text(app.call("start_backtest", json{{"request", json::object()}})),
              not_managed("db", "start_backtest"));
    // A command that declares no state still decodes its arguments.
    EXPECT_EQ(err_text(app.call("preview_csv_file")),
              "invalid args `fileBytes` for command `preview_csv_file`: command preview_csv_file missing required key "
              "fileBytes");
}

TEST(Dispatcher, RejectionsTravelAsJsonStrings) {
    test::StartedApp app;
    // The value is x inside quotation marks, so the refusal text contains quotes itself. They must
    // be escaped for the text to come back unchanged from the parser.
    const Answer refused = app.call("set_sentry_consent", json{{"enabled", "\"x\""}});
    EXPECT_EQ(json::parse(refused.json()), refused.text);
    // A success is passed on as the JSON it already is: the bare word false, without quotes around
    // it.
    EXPECT_EQ(app.call("check_onboarding").json(), "false");
    // Text that is no JSON is refused with the parser's own message.
    const Answer malformed = app.call_text("save_settings", R"({"settings":)");
    EXPECT_FALSE(malformed.ok);
    EXPECT_NE(malformed.text.find("parse error"), std::string::npos) << malformed.text;
}

TEST(Dispatcher, SyncCommandsRunOnTheCallersThreadAndAsyncOnesOnThePool) {
    test::StartedApp app;
    const auto caller = std::this_thread::get_id();

    // A fresh id equals that of no running thread. If it equals the caller's after dispatch, the
    // callback has run, and on this thread: one comparison shows both.
    std::thread::id sync_thread;
    bool sync_answered_before_return = false;
    ASSERT_TRUE(app.dispatcher().dispatch("health_check", CallArgs(), [&](Answer) { sync_thread = std::this_thread::get_id(); }));
    sync_answered_before_return = sync_thread == caller;
    EXPECT_TRUE(sync_answered_before_return);

    // The task is held until the dispatcher has returned, which shows that
    // the call does not wait for it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::pair<std::thread::id, Answer>> answered;
    // Called without arguments, so the command refuses and writes no file. The callback holds its
    // task until the release below.
    ASSERT_TRUE(app.dispatcher().dispatch("save_export_file", CallArgs(), [&](Answer a) {
        // Bounded, so that a call answered on the caller's thread fails the
        // test instead of hanging it.
        released.wait_for(std::chrono::seconds(5));
        answered.set_value({std::this_thread::get_id(), a});
    }));
    // Reached only once dispatch has returned, while the callback may still be waiting.
    release.set_value();
    // Blocks until the callback has handed over its thread and its answer.
    auto [thread, answer] = answered.get_future().get();
    EXPECT_NE(thread, caller);
    // Its arguments were decoded in the task, with the usual refusal.
    EXPECT_EQ(err_text(answer),
              "invalid args `filename` for command `save_export_file`: command save_export_file missing required key "
              "filename");
}

// One thread holds the database lock for the whole time, another makes the calls, and this one
// watches the clock. A call that touched the lock would hang until the release and miss the limit.
TEST(Dispatcher, RefusedArgumentsAndStatelessCommandsNeverWaitForTheDatabase) {
    test::StartedApp app;
    std::promise<void> locked, release;
    // The lock is taken and given back on the same thread, and held in between until the main
    // thread says so.
    std::thread holder([&] {
        auto lock = app.db().lock();
        locked.set_value();
        release.get_future().wait();
    });
    // The calls may start only when the lock is really held, or they could slip in before it.
    locked.get_future().wait();
    // On a thread of its own, so that a blocked call leaves this thread free to notice it.
    auto pending = std::async(std::launch::async, [&] {
        std::vector<Answer> answers;
        answers.push_back(app.call("save_settings", json{{"settings", 5}}));
        // This command needs the database, but its missing argument must be found before the lock
        // is asked for.
        answers.push_back(app.call("set_sentry_consent"));
        answers.push_back(app.call("preview_csv_file", json{{"fileBytes", {1, 2}}}));
        return answers;
    });
    const bool in_time = pending.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Release and join come before the check. A failed ASSERT leaves the test at once, and
    // destroying a thread that was not joined would end the whole program; the pending calls would
    // also never finish without the lock.
    release.set_value();
    holder.join();
    ASSERT_TRUE(in_time) << "a call waited for the database lock";
    // Of the third answer only the arrival matters, so its content is not looked at.
    const auto answers = pending.get();
    EXPECT_TRUE(std::string_view(answers[0].text).starts_with("invalid args")) << answers[0].text;
    EXPECT_TRUE(std::string_view(answers[1].text).starts_with("invalid args")) << answers[1].text;
}

TEST(Dispatcher, ARawBytesPayloadIsRefusedForTheFirstArgument) {
    test::StartedApp app;
    std::optional<Answer> answer;
    // Such a payload has no keys at all, so the first declared argument, sourceId, is refused and
    // isEnabled is never reached.
    app.dispatcher().dispatch("toggle_data_source", CallArgs::raw_bytes_payload(), [&](Answer a) { answer = a; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(err_text(*answer),
              "invalid args `sourceId` for command `toggle_data_source`: command toggle_data_source expected a value "
              "for key sourceId but the IPC call used a bytes payload");
}

TEST(TaskPool, WaitsForTasksQueuedByTasksAndSurvivesAFailingOne) {
    // Declared before the counter, the set and the mutex, and so destroyed after them. The tasks
    // hold references to all three, so wait_idle must have seen the last task end before the test
    // does.
    TaskPool pool(2);
    std::atomic<int> done{0};
    std::set<std::thread::id> threads;
    std::mutex m;
    for (int i = 0; i < 8; ++i) {
        pool.submit([&] {
            {
                std::lock_guard lock(m);
                threads.insert(std::this_thread::get_id());
            }
            // Queued while the outer task is still running, so the pool is never idle between the
            // two. wait_idle must count such tasks too.
            pool.submit([&] { ++done; });
            ++done;
        });
    }
    // The exception must stay in its task: it may neither end the program nor keep wait_idle from
    // returning.
    pool.submit([] { throw std::runtime_error("task failed"); });
    pool.wait_idle();
    // Eight outer tasks and the eight they queued.
    EXPECT_EQ(done.load(), 16);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    // At most two and not exactly two, since one worker may happen to take all the outer tasks.
    // The set is read without the mutex because no task runs any more.
    EXPECT_LE(threads.size(), 2u);
}

TEST(TaskPool, DestructionRunsWhatIsStillQueued) {
    // Outside the block, so that it outlives the pool whose tasks count it up.
    std::atomic<int> done{0};
    {
        // With a single worker the tasks run one by one, so some are likely still queued when the
        // block ends. There is no wait_idle here: the destructor alone has to see to it that all
        // 20 run.
        TaskPool pool(1);
        for (int i = 0; i < 20; ++i) pool.submit([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 20);
}

}  // namespace
}  // namespace kovalo::lib
