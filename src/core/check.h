// Internal checks: a condition the program relies on and that only a fault
// of its own can break. A failed check is reported (to the crash-report
// client when one runs) and ends the process; it is never a user's error,
// which travels as a Result.
#pragma once

#include <string_view>

namespace kovalo {

// Called once with the failure's text, before the process ends. Must not
// return into the failing code (it may block briefly to hand the report on).
using CheckFailureHandler = void (*)(std::string_view message) noexcept;

// Installs `handler` (or none with nullptr) and answers the one it replaces.
CheckFailureHandler set_check_failure_handler(CheckFailureHandler handler) noexcept;

// `file` and `line` name the check (from the macro below; std::source_location
// is not available to every compiler that builds this code, clang 14 among them).
[[noreturn]] void check_failed(const char* condition, const char* file, unsigned line) noexcept;

}  // namespace kovalo

#define KOVALO_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::kovalo::check_failed(#condition, __FILE__, __LINE__))
