// The crash-report client behind a small interface. Until a real client is
// linked in, DisabledCrashReporter "starts" a client that sends nothing,
// so reporting is as good as off whatever the consent says.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kovalo::platform {

// One crash event as the client would send it.
using CrashEvent = nlohmann::json;
// Runs on every event before it is sent and answers the event to send.
using BeforeSendHook = std::function<CrashEvent(CrashEvent)>;

struct CrashReportOptions {
    std::string dsn;
    std::string release;
    std::string environment;
    BeforeSendHook before_send;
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

}  // namespace kovalo::platform
