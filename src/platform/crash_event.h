// Building crash events and envelopes in the crash-report service's
// documented formats: the event (id, time, platform, release, environment,
// level, exception with frames, breadcrumbs, extra) and the envelope that
// carries one event to the ingest address.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crash_reporter.h"

namespace kovalo::platform {

// "2026-12-26T18:40:00.123Z".
std::string format_event_timestamp(std::chrono::system_clock::time_point when);

// 32 lower-case hex digits from the system's random source.
std::string new_event_id();

// Return addresses of the calling thread, innermost first, leaving out the
// `skip` innermost ones (the reporting code itself).
std::vector<std::uintptr_t> capture_stack(int skip);

// Frames in the event format, outermost first as the service expects. With
// `symbolize`, names come from this process's symbol tables; addresses of an
// earlier process (a crash record) cannot be named and go without.
CrashEvent stack_frames(const std::vector<std::uintptr_t>& innermost_first, bool symbolize);

// The modules loaded in this process (file name, load address, size, build
// id) in the event's debug_meta form, so the service can name the frames'
// addresses from the matching debug files. File names only: a module's
// folder may be the user's home.
CrashEvent loaded_images();

// The type name of the exception being handled ("std::runtime_error"), or
// empty when there is none.
std::string current_exception_type_name();

struct CrashEventParts {
    std::string event_id;  // a new one when empty
    std::chrono::system_clock::time_point timestamp = std::chrono::system_clock::now();
    std::string level = "fatal";
    std::string exception_type;
    std::string exception_value;
    CrashEvent mechanism = CrashEvent::object();
    CrashEvent frames = CrashEvent::array();
    CrashEvent images = CrashEvent::array();
    std::vector<CrashEvent> breadcrumbs;
    CrashEvent extra = CrashEvent::object();
};

// One event of this program: platform "native", release "kovalo@<version>".
CrashEvent make_crash_event(const CrashEventParts& parts, std::string_view version, std::string_view environment);

// The envelope of one event: header line, item header line, payload. Texts
// that are not valid UTF-8 are sent with replacement characters.
std::string serialize_envelope(const CrashEvent& event, std::chrono::system_clock::time_point sent_at);

}  // namespace kovalo::platform
