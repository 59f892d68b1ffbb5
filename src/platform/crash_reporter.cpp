// The inert client, the deletion of unsent crash records and the process's
// breadcrumb ring.
#include "platform/crash_reporter.h"

#include <deque>
#include <mutex>
#include <system_error>

#include "platform/crash_event.h"

namespace kovalo::platform {

namespace {
class InertHandle final : public CrashReportHandle {};

struct BreadcrumbRing {
    std::mutex mutex;
    std::deque<CrashEvent> crumbs;
};

// Lives as long as the process: breadcrumbs may be left by any thread up to
// the very end, after static destructors of other files have run.
BreadcrumbRing& ring() {
    static BreadcrumbRing* r = new BreadcrumbRing();
    return *r;
}
}  // namespace

Result<std::unique_ptr<CrashReportHandle>, std::string> DisabledCrashReporter::start(CrashReportOptions) {
    return std::unique_ptr<CrashReportHandle>(new InertHandle());
}

void discard_pending_crash_reports(const std::filesystem::path& pending_dir) {
    if (pending_dir.empty()) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(pending_dir, ec)) {
        std::error_code remove_ec;
        std::filesystem::remove(entry.path(), remove_ec);
    }
}

void add_breadcrumb(std::string_view category, std::string_view message, CrashEvent data) {
    CrashEvent crumb = {{"timestamp", format_event_timestamp(std::chrono::system_clock::now())},
                        {"type", "default"},
                        {"category", category},
                        {"level", "info"},
                        {"message", message}};
    if (data.is_object() && !data.empty()) crumb["data"] = std::move(data);
    auto& r = ring();
    std::lock_guard lock(r.mutex);
    r.crumbs.push_back(std::move(crumb));
    while (r.crumbs.size() > kBreadcrumbCapacity) r.crumbs.pop_front();
}

void add_shell_breadcrumb(std::string_view message) { add_breadcrumb(kShellBreadcrumbCategory, message); }

std::vector<CrashEvent> breadcrumb_snapshot() {
    auto& r = ring();
    std::lock_guard lock(r.mutex);
    return std::vector<CrashEvent>(r.crumbs.begin(), r.crumbs.end());
}

void clear_breadcrumbs() {
    auto& r = ring();
    std::lock_guard lock(r.mutex);
    r.crumbs.clear();
}

}  // namespace kovalo::platform
