#include "platform/crash_reporter.h"

namespace kovalo::platform {

namespace {
class InertHandle final : public CrashReportHandle {};
}  // namespace

Result<std::unique_ptr<CrashReportHandle>, std::string> DisabledCrashReporter::start(CrashReportOptions) {
    return std::unique_ptr<CrashReportHandle>(new InertHandle());
}

}  // namespace kovalo::platform
