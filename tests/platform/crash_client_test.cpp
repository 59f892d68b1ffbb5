// The crash-report client against a loopback ingest server: the address it
// accepts, the envelope it posts, where the hook runs, and that a server
// which never answers holds up nobody.
#include "platform/crash_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "support/ingest_server.h"

namespace kovalo::platform {
namespace {

using namespace std::chrono_literals;
using test::IngestServer;

TEST(CrashReportDsn, AcceptsHttpsAndPlainHttpOnlyForALoopbackLiteral) {
    struct Case {
        const char* dsn;
        const char* envelope_url;  // null: refused
    };
    const Case cases[] = {
        {"https://abc123@o1.ingest.example.com/42", "https://o1.ingest.example.com/api/42/envelope/"},
        {"https://abc123:oldsecret@ingest.example.com:8443/sub/path/7/", "https://ingest.example.com:8443/sub/path/api/7/envelope/"},
        {"http://abc@127.0.0.1:9000/1", "http://127.0.0.1:9000/api/1/envelope/"},
        {"http://abc@127.8.9.10/1", "http://127.8.9.10/api/1/envelope/"},
        {"http://abc@[::1]:9000/1", "http://[::1]:9000/api/1/envelope/"},
        {"http://abc@localhost:9000/1", nullptr},  // a name, not a literal
        {"http://abc@ingest.example.com/1", nullptr},
        {"http://abc@128.0.0.1/1", nullptr},
        {"http://abc@127.0.0.1.example.com/1", nullptr},
        {"ftp://abc@example.com/1", nullptr},
        {"https://example.com/1", nullptr},              // no key
        {"https://abc@example.com", nullptr},            // no project
        {"https://abc@example.com/x", nullptr},          // project not a number
        {"https://abc@example.com:0/1", nullptr},
        {"https://abc@example.com:99999/1", nullptr},
        {"https://abc@exa mple.com/1", nullptr},
        {"https://abc@example.com/1?x=1", nullptr},
        {"https://a/b@example.com/1", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        auto parsed = parse_crash_report_dsn(c.dsn);
        ASSERT_EQ(parsed.ok(), c.envelope_url != nullptr) << (parsed.ok() ? "" : parsed.error());
        if (parsed.ok()) {
            EXPECT_EQ(parsed->envelope_url(), c.envelope_url);
        }
    }
    auto dsn = parse_crash_report_dsn("https://abc123:oldsecret@ingest.example.com/42").value();
    EXPECT_EQ(dsn.auth_header("kovalo.native/1.0.0"),
              "Sentry sentry_version=7, sentry_client=kovalo.native/1.0.0, sentry_key=abc123");  // never the secret
}

CrashReportOptions options_for(const std::string& dsn, BeforeSendHook hook) {
    return CrashReportOptions{dsn, "1.0.0", "production", std::move(hook), {}};
}

CrashClient& client_of(const std::unique_ptr<CrashReportHandle>& handle) { return dynamic_cast<CrashClient&>(*handle); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CrashClient, StartIsRefusedWithoutAUsableAddressOrHookOrWhileAnotherRuns) {
    HttpCrashReporter reporter;
    const auto keep = [](CrashEvent e) { return e; };
    EXPECT_FALSE(reporter.start(options_for("", keep)).ok());
    EXPECT_FALSE(reporter.start(options_for("http://k@example.com/1", keep)).ok());
    EXPECT_FALSE(reporter.start(options_for("https://k@example.com/1", nullptr)).ok());

    auto first = reporter.start(options_for("https://k@example.invalid/1", keep));
    ASSERT_TRUE(first.ok()) << first.error();
    auto second = reporter.start(options_for("https://k@example.invalid/1", keep));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "a crash-report client is already running");
    first->reset();
    EXPECT_TRUE(reporter.start(options_for("https://k@example.invalid/1", keep)).ok());
}

TEST(CrashClient, EachEventIsOneEnvelopeScrubbedOnTheTransportThread) {
    IngestServer server;
    std::atomic<int> hook_calls{0};
    std::thread::id hook_thread;
    const auto hook = [&](CrashEvent event) {
        hook_thread = std::this_thread::get_id();
        ++hook_calls;
        if (event["extra"].value("refuse", false)) throw std::runtime_error("cannot scrub");
        event["extra"]["secret_path"] = "[filtered]";
        return event;
    };
    HttpCrashReporter reporter;
    auto handle = reporter.start(options_for(server.dsn(), hook));
    ASSERT_TRUE(handle.ok()) << handle.error();
    CrashClient& client = client_of(*handle);

    clear_breadcrumbs();
    add_breadcrumb("import", "rows read", {{"rows", 3}});
    CrashEventParts refused;
    refused.exception_type = "E";
    refused.extra = {{"refuse", true}, {"secret_path", "/home/alice/a.db"}};
    ASSERT_TRUE(client.capture(client.event_of(refused)));
    CrashEventParts parts;
    parts.level = "error";
    parts.exception_type = "std::runtime_error";
    parts.exception_value = "bad \xff byte";  // not UTF-8: sent with a replacement character
    parts.extra = {{"secret_path", "/home/alice/a.db"}};
    const CrashEvent event = client.event_of(parts);
    ASSERT_TRUE(client.capture(event));
    ASSERT_TRUE(client.flush(10s));

    // The event the hook refused to scrub was dropped, never sent raw.
    EXPECT_EQ(hook_calls.load(), 2);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(hook_thread, std::this_thread::get_id());
    auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/42/envelope/");
    EXPECT_EQ(request.headers["content-type"], "application/x-sentry-envelope");
    EXPECT_EQ(request.headers["x-sentry-auth"],
              "Sentry sentry_version=7, sentry_client=kovalo.native/1.0.0, sentry_key=0123456789abcdef0123456789abcdef");
    EXPECT_EQ(request.body.find("/home/alice"), std::string::npos);

    const auto lines = lines_of(request.body);
    ASSERT_EQ(lines.size(), 3u);
    const auto header = CrashEvent::parse(lines[0]);
    const auto item = CrashEvent::parse(lines[1]);
    const auto payload = CrashEvent::parse(lines[2]);
    EXPECT_EQ(header["event_id"], event["event_id"]);
    EXPECT_EQ(item["type"], "event");
    EXPECT_EQ(item["length"], lines[2].size());
    EXPECT_EQ(payload["event_id"].get<std::string>().size(), 32u);
    EXPECT_EQ(payload["platform"], "native");
    EXPECT_EQ(payload["release"], "kovalo@1.0.0");
    EXPECT_EQ(payload["environment"], "production");
    EXPECT_EQ(payload["level"], "error");
    EXPECT_EQ(payload["exception"]["values"][0]["type"], "std::runtime_error");
    EXPECT_EQ(payload["exception"]["values"][0]["value"], "bad \xef\xbf\xbd byte");
    EXPECT_EQ(payload["extra"]["secret_path"], "[filtered]");
    ASSERT_EQ(payload["breadcrumbs"]["values"].size(), 1u);
    EXPECT_EQ(payload["breadcrumbs"]["values"][0]["message"], "rows read");
}

TEST(CrashClient, AServerThatNeverAnswersHoldsUpNobody) {
    IngestServer server(IngestServer::Mode::Silent);
    CrashClientLimits limits;
    limits.queue_capacity = 4;
    HttpCrashReporter reporter(limits);
    auto handle = reporter.start(options_for(server.dsn(), [](CrashEvent e) { return e; }));
    ASSERT_TRUE(handle.ok()) << handle.error();
    CrashClient& client = client_of(*handle);

    const auto began = std::chrono::steady_clock::now();
    int queued = 0;
    for (int i = 0; i < 100; ++i) queued += client.capture(client.event_of({})) ? 1 : 0;
    // One is in flight against the silent server, four wait; the rest are dropped.
    EXPECT_LE(queued, 5);
    EXPECT_GE(queued, 4);
    EXPECT_FALSE(client.flush(200ms));
    EXPECT_GE(server.held_connections(), 1u);
    handle->reset();  // stops while a request is still unanswered
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

TEST(Breadcrumbs, TheLastHundredAreKeptOldestFirst) {
    clear_breadcrumbs();
    for (int i = 0; i < 150; ++i) add_breadcrumb("test", std::to_string(i));
    add_shell_breadcrumb("page loaded");
    auto crumbs = breadcrumb_snapshot();
    ASSERT_EQ(crumbs.size(), kBreadcrumbCapacity);
    EXPECT_EQ(crumbs.front()["message"], "51");
    EXPECT_EQ(crumbs.back()["message"], "page loaded");
    EXPECT_EQ(crumbs.back()["category"], "shell");
    EXPECT_FALSE(crumbs.back().contains("data"));
    clear_breadcrumbs();
}

}  // namespace
}  // namespace kovalo::platform
