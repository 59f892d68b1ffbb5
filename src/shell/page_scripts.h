// The scripts the shell puts into the page: the bridge at document start and
// one call per event.
#pragma once

#include <string>
#include <string_view>

namespace kovalo::shell {

// Defines window.__KOVALO_INVOKE_KEY__, non-writable and non-configurable.
std::string bridge_script(std::string_view invoke_key);

// window.__KOVALO_EVENT__ && window.__KOVALO_EVENT__(NAME, PAYLOAD); the
// payload is compact JSON, itself a script expression.
std::string event_script(std::string_view event, std::string_view payload_json);

// "ja_JP.UTF-8" → "ja-JP"; "C", "POSIX" and their variants → "en-US". The
// web view otherwise reports "C", which Intl refuses as a language tag.
std::string web_language_from_locale(std::string_view locale);

}  // namespace kovalo::shell
