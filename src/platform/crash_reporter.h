// The crash-report client behind a small interface, and the breadcrumbs that
// any part of the program may leave for the next report. Start-up starts a
// client only with the user's consent and a crash-report address built in;
// every event passes through the before-send hook (the scrubbing) on the
// client's transport thread before anything of it is serialised.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kovalo::platform {

// One crash event in the crash-report service's event format. Member order
// is kept, so a report reads in the order it was built.
using CrashEvent = nlohmann::ordered_json;
// Runs on every event before it is sent and answers the event to send.
using BeforeSendHook = std::function<CrashEvent(CrashEvent)>;

// The category of the breadcrumbs our web-view shell leaves (window created,
// page loaded, command names). The scrubbing removes them before sending.
inline constexpr std::string_view kShellBreadcrumbCategory = "shell";

// The folder under the application-data folder where a fatal signal leaves
// its record for the next start.
inline constexpr std::string_view kPendingCrashReportsFolder = "pending-crash-reports";

struct CrashReportOptions {
    std::string dsn;
    std::string release;
    std::string environment;
    BeforeSendHook before_send;
    // Records of earlier crashes are sent from here and new ones written
    // here; empty means no records.
    std::filesystem::path pending_dir;
};

// Keeps a started client running while it exists.
class CrashReportHandle {
public:
    virtual ~CrashReportHandle() = default;
};

class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual Result<std::unique_ptr<CrashReportHandle>, std::string> start(CrashReportOptions options) = 0;
};

// Starts a client that sends nothing (developer tools, tests).
class DisabledCrashReporter final : public CrashReporter {
public:
    Result<std::unique_ptr<CrashReportHandle>, std::string> start(CrashReportOptions options) override;
};

// The shared state that keeps the client alive until the process exits;
// empty when reporting is off.
struct CrashReportGuard {
    std::unique_ptr<CrashReportHandle> handle;
    bool active() const { return handle != nullptr; }
};

// Records left by earlier crashes, deleted unsent: a start without reporting
// must not keep them for a later one.
void discard_pending_crash_reports(const std::filesystem::path& pending_dir);

// --- breadcrumbs ---------------------------------------------------------------

inline constexpr std::size_t kBreadcrumbCapacity = 100;

// Keeps one breadcrumb (the last 100 are kept, in memory only) for the next
// report. Cheap and thread-safe; it never waits on the network. `data` is an
// object of further values, scrubbed like the rest of the event.
void add_breadcrumb(std::string_view category, std::string_view message, CrashEvent data = CrashEvent::object());

// A breadcrumb of the shell's own category. Callers pass what happened
// (a command's name), never the arguments of a call.
void add_shell_breadcrumb(std::string_view message);

// The breadcrumbs kept so far, oldest first, in the event format.
std::vector<CrashEvent> breadcrumb_snapshot();

// Forgets every breadcrumb (tests).
void clear_breadcrumbs();

}  // namespace kovalo::platform
