// kovalo-crash-probe MODE DSN PENDING_DIR: starts the real crash-report
// client with the scrubbing hook, leaves breadcrumbs that carry a price and
// home-folder paths, then ends the way MODE says:
//   throw        an uncaught exception whose message names a home-folder file
//   terminate    std::terminate without an exception
//   check        a failed internal check
//   SIGSEGV|SIGABRT|SIGBUS|SIGILL|SIGFPE   that fatal signal
// Exit code 2 means the client did not start, 3 that the process survived.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/check.h"
#include "crash_report/scrub.h"
#include "platform/crash_client.h"

namespace platform = kovalo::platform;

namespace {

int signal_named(const std::string& name) {
    if (name == "SIGSEGV") return SIGSEGV;
    if (name == "SIGABRT") return SIGABRT;
    if (name == "SIGBUS") return SIGBUS;
    if (name == "SIGILL") return SIGILL;
    if (name == "SIGFPE") return SIGFPE;
    return 0;
}

[[noreturn]] void fail_reading_prices() { throw std::runtime_error("cannot read /home/alice/kovalo.db"); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kovalo-crash-probe MODE DSN PENDING_DIR\n");
        return 64;
    }
    const std::string mode = argv[1];
    platform::HttpCrashReporter reporter;
    auto started = reporter.start(platform::CrashReportOptions{
        argv[2], "1.0.0", "production", kovalo::crash_report::scrub_crash_event_hook, argv[3]});
    if (!started.ok()) {
        std::fprintf(stderr, "crash-report client: %s\n", started.error().c_str());
        return 2;
    }

    platform::add_shell_breadcrumb("window created");
    platform::add_breadcrumb("ipc", "import_csv_file");
    platform::add_breadcrumb("import", "read /home/alice/prices.csv",
                             {{"close", 2871.5}, {"rows", 250}, {"source", "/home/alice/prices.csv"}});

    if (mode == "throw") fail_reading_prices();
    if (mode == "terminate") std::terminate();
    if (mode == "check") {
        volatile int bars = 0;
        KOVALO_CHECK(bars > 0);
    }
    if (int number = signal_named(mode)) std::raise(number);
    return 3;
}
