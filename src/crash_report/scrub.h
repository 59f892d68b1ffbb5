// The scrubbing of crash reports: the before-send hook of the native
// crash-report client. It takes out of every event what could reveal the
// user's market data, keys, secrets and file system, and never drops a whole
// event. Stateless, lock-free and safe on any thread.
#pragma once

#include <string_view>

#include "platform/crash_reporter.h"

namespace kovalo::crash_report {

// What replaces a removed value, always as a JSON text.
inline constexpr std::string_view kFiltered = "[filtered]";

// The hook the client is started with: the scrubbed copy of `event`.
platform::CrashEvent scrub_crash_event_hook(platform::CrashEvent event);

// Rewrites one event in place: extra values, breadcrumbs (the shell's own
// and "ipc" ones removed, the others' data and message scrubbed), the
// event's message and the exception values.
void scrub_crash_event(platform::CrashEvent& event);

// A key whose ASCII-lower-cased form contains a word of prices, instruments,
// keys, secrets or user identity.
bool is_sensitive_key(std::string_view key);

// A text holding a path marker becomes "[filtered]"; arrays and objects are
// walked to any depth, the values of sensitive keys of objects filtered
// whatever their kind; null, booleans and numbers stay.
platform::CrashEvent scrub_text_value(const platform::CrashEvent& value);

// A text that names a path under a user folder, a Windows drive or a
// database file. Compared with case.
bool contains_path_marker(std::string_view text);

}  // namespace kovalo::crash_report
