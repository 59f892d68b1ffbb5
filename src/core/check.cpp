#include "core/check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kovalo {

namespace {
std::atomic<CheckFailureHandler> g_handler{nullptr};

// The source file below src/: the build machine's folders say nothing about
// the fault and may name a person's home.
std::string_view source_name(const char* file) {
    std::string_view f(file);
    auto src = f.rfind("/src/");
    if (src != std::string_view::npos) return f.substr(src + 5);
    auto slash = f.rfind('/');
    return slash == std::string_view::npos ? f : f.substr(slash + 1);
}
}  // namespace

CheckFailureHandler set_check_failure_handler(CheckFailureHandler handler) noexcept { return g_handler.exchange(handler); }

void check_failed(const char* condition, const char* file, unsigned line) noexcept {
    std::string message = "Internal check failed: ";
    message += condition;
    message += " (";
    message += source_name(file);
    message += ":" + std::to_string(line) + ")";
    std::fprintf(stderr, "%s\n", message.c_str());
    if (auto handler = g_handler.load()) handler(message);
    std::abort();
}

}  // namespace kovalo
