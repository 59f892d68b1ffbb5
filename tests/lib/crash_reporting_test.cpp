// Crash reporting end to end: the crash probe (a program that crashes under
// the real client with the scrubbing hook) and the application's real
// start-up, against an ingest server on 127.0.0.1 started by the test.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "db/raw_sqlcipher.h"
#include "db/settings.h"
#include "lib/dispatcher.h"
#include "lib/events.h"
#include "lib/setup.h"
#include "platform/crash_client.h"
#include "support/ingest_server.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program. It has to stand outside the namespaces, since
// inside one it would name a different variable.
extern char** environ;

namespace kovalo::lib {
namespace {

using namespace std::chrono_literals;
using test::IngestServer;

// Runs the probe and answers its wait status.
int run_probe(const std::filesystem::path& program, const std::string& mode, const std::string& dsn,
              const std::filesystem::path& pending_dir) {
    // args owns the characters that argv points to, so it must stay alive and unchanged until the
    // spawn has returned.
    std::vector<std::string> args = {program.string(), mode, dsn, pending_dir.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so 0 is success. If it fails, status normally
    // stays 0, which callers see as no signal.
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    // The status is handed on undecoded, since callers must tell an end by signal from a normal
    // exit.
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

// With the error code a folder that does not exist gives an empty list instead of an exception. So
// "no records" holds whether the folder is empty or was never created.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path());
    return out;
}

// Polls, since a record is removed on the transport thread after the answer.
bool becomes_empty(const std::filesystem::path& dir) {
    // 200 rounds of 25 ms, so it gives up after about 5 s.
    for (int i = 0; i < 200; ++i) {
        if (files_in(dir).empty()) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// The event of a one-event envelope: its third line.
platform::CrashEvent payload_of(const std::string& envelope) {
    // The inner find gives the end of the first line, the outer one the end of the second. For
    // "A\nB\nC" these are 1 and 3, and the text from 4 on is "C". The envelope must hold at least
    // two line ends.
    const auto item_header_end = envelope.find('\n', envelope.find('\n') + 1);
    return platform::CrashEvent::parse(envelope.substr(item_header_end + 1));
}

// The probe crashes in a process of its own and is given pending_dir(), which lies inside the data
// folder that start() hands to the set-up. So a record left by the probe is found by the next
// start. The credential store belongs to the fixture and not to a start, so several starts in one
// test work with the same stored credentials.
class CrashReportingTest : public ::testing::Test {
public:
    std::filesystem::path data_dir() const { return home_.path() / "share" / "jp.melvane.kovalo"; }
    std::filesystem::path pending_dir() const { return data_dir() / std::string(platform::kPendingCrashReportsFolder); }

    // The application's start-up with the real client and the real hook.
    Result<void, std::string> start(commands::StateRegistry& registry, const std::string& dsn) {
        // The services are built anew for each start but refer to the fixture's own members. The
        // registry belongs to the caller, who takes the crash report guard and the database state
        // from it afterwards. An empty dsn stands for a build without an address.
        SetupServices services{credentials_, random_, reporter_};
        services.app_data_dir = [this]() -> Result<std::filesystem::path, std::string> { return data_dir(); };
        services.crash_report_dsn = dsn;
        return setup_app(services, registry);
    }

    // Starts with an empty address, so no client runs while the setting is written. The registry
    // is local, so this start's state is gone before the test starts the application again. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void store_consent(const char* value) {
        commands::StateRegistry registry;
        ASSERT_TRUE(start(registry, "").ok());
        auto lock = registry.get<db::DbState>()->lock();
        ASSERT_TRUE(db::upsert_user_setting(lock.conn(), "sentry_consent", value).ok());
    }

    // The probe, run from a folder whose path names a home folder, so its
    // record carries such a path.
    std::filesystem::path probe() {
        // The tests search the sent bytes for "/home/" and "alice", both of which this path
        // contains.
        const auto copy = home_.path() / "home" / "alice" / "kovalo-crash-probe";
        // Tests call probe() several times, and copy_file reports an error if the target already
        // exists.
        if (!std::filesystem::exists(copy)) {
            std::filesystem::create_directories(copy.parent_path());
            std::filesystem::copy_file(KOVALO_CRASH_PROBE, copy);
        }
        return copy;
    }

    // Declared first and so destroyed last, after the reporter.
    test::TempDir home_;
    platform::MemoryCredentialStore credentials_;
    platform::SystemRandom random_;
    platform::HttpCrashReporter reporter_;
};

TEST_F(CrashReportingTest, AnUncaughtExceptionSendsExactlyOneScrubbedEnvelope) {
    IngestServer server;
    const int status = run_probe(probe(), "throw", server.dsn(), pending_dir());
    // The report does not replace the crash: the process still has to die by SIGABRT.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    ASSERT_TRUE(server.wait_for(1));
    std::this_thread::sleep_for(300ms);  // a second envelope would have come by now
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& bytes = requests[0].body;
    // The raw body is searched and not the parsed event, so a leak in the envelope's headers or in
    // an unexpected field is found too.
    for (const char* absent : {"/home/", "alice", "2871.5", "window created", "import_csv_file"}) {
        EXPECT_EQ(bytes.find(absent), std::string::npos) << absent << " in " << bytes;
    }
    const auto event = payload_of(bytes);
    const auto& exception = event["exception"]["values"][0];
    EXPECT_EQ(exception["type"], "std::runtime_error");
    EXPECT_EQ(exception["value"], "[filtered]");
    EXPECT_EQ(exception["mechanism"]["type"], "terminate");
    EXPECT_FALSE(exception["stacktrace"]["frames"].empty());
    EXPECT_EQ(event["level"], "fatal");
    // The ipc and shell breadcrumbs are gone; the import one stays, scrubbed.
    ASSERT_EQ(event["breadcrumbs"]["values"].size(), 1u);
    const auto& crumb = event["breadcrumbs"]["values"][0];
    EXPECT_EQ(crumb["category"], "import");
    EXPECT_EQ(crumb["message"], "[filtered]");
    // Comparing the dumped text fixes the set of keys as well as their values: the number in rows
    // survives, while close and source are replaced.
    EXPECT_EQ(crumb["data"].dump(), R"({"close":"[filtered]","rows":250,"source":"[filtered]"})");
    // The abort that ended it left no record to send again.
    EXPECT_TRUE(files_in(pending_dir()).empty());
}

// Each mode has a server of its own, so the count of requests starts at zero every time.
TEST_F(CrashReportingTest, TerminateAndAFailedInternalCheckAreReportedOnceEach) {
    struct Case {
        const char* mode;
        const char* type;
        // Only the beginning is compared, which leaves open what follows "main.cpp:" in the
        // message of the failed check.
        const char* value;  // how it begins
    };
    const Case cases[] = {
        {"terminate", "std::terminate", "terminate called without an active exception"},
        {"check", "InternalCheckFailure", "Internal check failed: bars > 0 (main.cpp:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        IngestServer server;
        const int status = run_probe(probe(), c.mode, server.dsn(), pending_dir());
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGABRT);
        ASSERT_TRUE(server.wait_for(1));
        // Time for a second envelope, without which "once" would not be tested.
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(server.requests().size(), 1u);
        const auto event = payload_of(server.requests()[0].body);
        EXPECT_EQ(event["exception"]["values"][0]["type"], c.type);
        EXPECT_EQ(event["exception"]["values"][0]["value"].get<std::string>().rfind(c.value, 0), 0u)
            << event["exception"]["values"][0]["value"];
        EXPECT_EQ(event["level"], "fatal");
        EXPECT_TRUE(files_in(pending_dir()).empty());
    }
}

// Each round crashes the probe, finds its record, starts the application and sees the record sent
// and removed. A round relies on the one before having emptied the folder, or it would count two
// records.
TEST_F(CrashReportingTest, AFatalSignalLeavesOneRecordThatTheNextStartSendsAndRemoves) {
    IngestServer server;
    const std::pair<int, const char*> signals[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}};
    // The requests expected so far. One server serves all rounds, so the count grows by one with
    // each start: 0 after the first crash, 1 after the first start.
    std::size_t sent = 0;
    for (const auto& [number, name] : signals) {
        SCOPED_TRACE(name);
        const int status = run_probe(probe(), name, server.dsn(), pending_dir());
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), number);
        ASSERT_EQ(files_in(pending_dir()).size(), 1u);
        EXPECT_EQ(server.requests().size(), sent);  // nothing is sent from inside the handler

        // Local to the round, so this start's state ends before the next probe runs.
        commands::StateRegistry registry;
        ASSERT_TRUE(start(registry, server.dsn()).ok());
        EXPECT_TRUE(registry.get<platform::CrashReportGuard>()->active());
        // Raised before the wait, so the first round waits for one request and the fifth for five.
        ASSERT_TRUE(server.wait_for(++sent));
        EXPECT_TRUE(becomes_empty(pending_dir()));

        // The newest request is this round's, since every round adds just one.
        const std::string bytes = server.requests().back().body;
        EXPECT_EQ(bytes.find("/home/"), std::string::npos) << bytes;  // the record's program path
        const auto event = payload_of(bytes);
        const auto& exception = event["exception"]["values"][0];
        EXPECT_EQ(exception["type"], name);
        EXPECT_EQ(exception["mechanism"]["meta"]["signal"]["number"], number);
        EXPECT_FALSE(exception["stacktrace"]["frames"].empty());
        EXPECT_EQ(event["extra"]["program"], "[filtered]");
        EXPECT_EQ(event["release"], "kovalo@1.0.0");
    }
    // Five signals, five requests: no record was sent twice in a later round.
    EXPECT_EQ(server.requests().size(), std::size(signals));
}

// Four files that must not be sent: one still under its temporary name, one cut off in the middle,
// one whose signal is the text "11" instead of a number, and one with a foreign extension. All
// four are deleted.
TEST_F(CrashReportingTest, HalfWrittenAndForeignRecordsAreDeletedNotSent) {
    IngestServer server;
    std::filesystem::create_directories(pending_dir());
    const auto id = std::string(32, 'a');
    test::write_file(pending_dir() / (id + ".json.part"), R"({"event_id":")" + id + R"(","version":"1.0.0","sig)");
    test::write_file(pending_dir() / "cut.json", R"({"event_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","version":"1.0.0","signal":11,"time":1,"fra)");
    test::write_file(pending_dir() / "other.json",
                     R"({"event_id":"cccccccccccccccccccccccccccccccc","version":"1.0.0","signal":"11","time":1,"frames":[]})");
    test::write_file(pending_dir() / "notes.txt", "/home/alice");

    commands::StateRegistry registry;
    ASSERT_TRUE(start(registry, server.dsn()).ok());
    // Looked at once and not polled: the deletion must be done when the start returns.
    EXPECT_TRUE(files_in(pending_dir()).empty());
    // An empty list right after the start would prove little, so a wrongly sent record gets time
    // to arrive.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(server.requests().empty());
}

// The refusal is stored before the crash, and the probe leaves a record all the same. What becomes
// of the record is decided at the next start, which deletes it.
TEST_F(CrashReportingTest, WithoutConsentARecordIsDeletedUnsent) {
    IngestServer server;
    store_consent("false");
    ASSERT_TRUE(WIFSIGNALED(run_probe(probe(), "SIGSEGV", server.dsn(), pending_dir())));
    ASSERT_EQ(files_in(pending_dir()).size(), 1u);

    commands::StateRegistry registry;
    ASSERT_TRUE(start(registry, server.dsn()).ok());
    EXPECT_FALSE(registry.get<platform::CrashReportGuard>()->active());
    EXPECT_TRUE(files_in(pending_dir()).empty());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(server.requests().empty());
}

// The probe is given an address so that there is a record at all; only the start is without one.
TEST_F(CrashReportingTest, ABuildWithoutAnAddressStartsNoClientAndKeepsNoRecords) {
    IngestServer server;
    ASSERT_TRUE(WIFSIGNALED(run_probe(probe(), "SIGSEGV", server.dsn(), pending_dir())));
    commands::StateRegistry registry;
    ASSERT_TRUE(start(registry, "").ok());
    EXPECT_FALSE(registry.get<platform::CrashReportGuard>()->active());
    EXPECT_TRUE(files_in(pending_dir()).empty());
}

TEST_F(CrashReportingTest, AnUnreachableServerDelaysNeitherStartUpNorTheNextCommandAndLosesNoData) {
    IngestServer silent(IngestServer::Mode::Silent);
    // A record for the start to send, so the transport is busy on the silent
    // server while the command runs.
    ASSERT_TRUE(WIFSIGNALED(run_probe(probe(), "SIGSEGV", silent.dsn(), pending_dir())));
    {
        // The block ends the first start's state before the folder is counted and the data folder
        // is opened again.
        commands::StateRegistry registry;
        RecordingEventSink events;
        // Taken before the start, so the 2 s limit below covers start-up and command together.
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(start(registry, silent.dsn()).ok());
        ASSERT_TRUE(registry.get<platform::CrashReportGuard>()->active());
        Dispatcher dispatcher(registry, events, 1);
        std::optional<Answer> answer;
        // This command answers before dispatch_text returns, so answer can be read without
        // waiting.
        ASSERT_TRUE(dispatcher.dispatch_text("complete_onboarding", "{}", [&](Answer a) { answer = std::move(a); }));
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->ok) << answer->text;
        // Against a request time limit of 10 s: start-up and the command
        // never waited for the transport.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
        // Waits up to 100 * 20 ms = 2 s for the transport to connect. It comes after the time
        // check, so it does not count against it. Without a held connection the test would not
        // show that the transport was really busy.
        for (int i = 0; i < 100 && silent.held_connections() == 0; ++i) std::this_thread::sleep_for(20ms);
        EXPECT_GE(silent.held_connections(), 1u);
    }
    // Undelivered, the record waits for a later start.
    EXPECT_EQ(files_in(pending_dir()).size(), 1u);

    // A second start on the same folder, without an address. The "true" it reads was stored while
    // the transport was stuck. The record has been counted before this, because such a start
    // deletes records.
    commands::StateRegistry registry;
    ASSERT_TRUE(start(registry, "").ok());
    RecordingEventSink events;
    Dispatcher dispatcher(registry, events, 1);
    std::optional<Answer> answer;
    ASSERT_TRUE(dispatcher.dispatch_text("check_onboarding", "{}", [&](Answer a) { answer = std::move(a); }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->text, "true");
}

}  // namespace
}  // namespace kovalo::lib
