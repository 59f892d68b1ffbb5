// Events and envelopes of the crash-report service, and the frames of the
// failing thread as far as glibc's unwinder and symbol tables give them.
#include "platform/crash_event.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <typeinfo>

#include "platform/random.h"

namespace kovalo::platform {

namespace {

constexpr int kMaxFrames = 64;

std::string hex_address(std::uintptr_t address) {
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

// Only the module's file name: its folder may be the user's home.
std::string module_file_name(const char* path) {
    std::string_view p(path);
    auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

}  // namespace

std::string format_event_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

std::string new_event_id() {
    std::array<unsigned char, 16> bytes{};
    SystemRandom random;
    if (!random.fill(bytes).ok()) {
        // Only an identifier: a clock-based one is better than no report.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(now >> ((i % 8) * 8));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 0x0f]);
    }
    return id;
}

std::vector<std::uintptr_t> capture_stack(int skip) {
    std::array<void*, kMaxFrames> raw{};
    const int count = backtrace(raw.data(), kMaxFrames);
    std::vector<std::uintptr_t> addresses;
    for (int i = skip + 1; i < count; ++i) addresses.push_back(reinterpret_cast<std::uintptr_t>(raw[i]));
    return addresses;
}

CrashEvent stack_frames(const std::vector<std::uintptr_t>& innermost_first, bool symbolize) {
    CrashEvent frames = CrashEvent::array();
    for (auto it = innermost_first.rbegin(); it != innermost_first.rend(); ++it) {
        CrashEvent frame = {{"instruction_addr", hex_address(*it)}};
        Dl_info info{};
        if (symbolize && dladdr(reinterpret_cast<void*>(*it), &info) != 0) {
            if (info.dli_sname != nullptr) frame["function"] = demangled(info.dli_sname);
            if (info.dli_fname != nullptr) frame["package"] = module_file_name(info.dli_fname);
            if (info.dli_fbase != nullptr)
                frame["image_addr"] = hex_address(reinterpret_cast<std::uintptr_t>(info.dli_fbase));
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::string current_exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? demangled(type->name()) : std::string();
}

CrashEvent make_crash_event(const CrashEventParts& parts, std::string_view version, std::string_view environment) {
    CrashEvent exception = {{"type", parts.exception_type}, {"value", parts.exception_value}};
    if (!parts.mechanism.empty()) exception["mechanism"] = parts.mechanism;
    if (!parts.frames.empty()) exception["stacktrace"] = {{"frames", parts.frames}};

    CrashEvent event = {
        {"event_id", parts.event_id.empty() ? new_event_id() : parts.event_id},
        {"timestamp", format_event_timestamp(parts.timestamp)},
        {"platform", "native"},
        {"level", parts.level},
        {"logger", "kovalo.native"},
        {"release", "kovalo@" + std::string(version)},
        {"environment", environment},
        {"sdk", {{"name", "kovalo.native"}, {"version", version}}},
        {"contexts", {{"os", {{"name", "Linux"}}}}},
        {"exception", {{"values", CrashEvent::array({exception})}}},
    };
    if (!parts.breadcrumbs.empty()) event["breadcrumbs"] = {{"values", parts.breadcrumbs}};
    if (!parts.extra.empty()) event["extra"] = parts.extra;
    return event;
}

std::string serialize_envelope(const CrashEvent& event, std::chrono::system_clock::time_point sent_at) {
    const auto replace = CrashEvent::error_handler_t::replace;
    const std::string payload = event.dump(-1, ' ', false, replace);
    CrashEvent header = {{"event_id", event.value("event_id", std::string())},
                         {"sent_at", format_event_timestamp(sent_at)}};
    CrashEvent item = {{"type", "event"}, {"content_type", "application/json"}, {"length", payload.size()}};
    return header.dump(-1, ' ', false, replace) + "\n" + item.dump(-1, ' ', false, replace) + "\n" + payload + "\n";
}

}  // namespace kovalo::platform
