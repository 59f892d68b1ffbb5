// Time and peak memory of decoding a byte-array argument (`fileBytes`) the
// size of a large price file, through the dispatcher's own path: the
// argument text as the page sends it, parsed in one pass, the bytes handed
// to the command. For comparison, the same text read into a JSON tree.
//
//   bench_lib_args [--tree] [MB ...]     (default: 10 100)
//
// Each measurement runs in a child process of its own, so one peak does not
// hide the next. Memory is the peak resident size while decoding minus the
// resident size just before (the argument text itself is there already).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/state_registry.h"
#include "lib/dispatcher.h"
#include "lib/events.h"

namespace {

// Bytes of a daily-price CSV: digits, separators and line ends, as a real
// export mostly holds (two-digit values, with some three-digit ones).
std::vector<uint8_t> price_like_bytes(size_t n) {
    static constexpr std::string_view kRow = "2024-01-04,1234.5,1250.0,1220.5,1240.0,3456700\r\n";
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(kRow[i % kRow.size()]);
    // A few bytes above 127, as Shift_JIS names would bring.
    for (size_t i = 97; i < n; i += 997) out[i] = 0x93;
    return out;
}

std::string argument_text(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 4 + 64);
    text += "{\"fileBytes\":[";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(bytes[i]);
    }
    text += "],\"previewRows\":10}";
    return text;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

long peak_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Starts peak tracking afresh (Linux: "5" resets VmHWM to the current size).
void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

int measure(size_t megabytes, bool tree) {
    const size_t n = megabytes * 1000 * 1000;
    std::string text;
    {
        const auto bytes = price_like_bytes(n);
        text = argument_text(bytes);
    }
    reset_peak();
    const long before = resident_kib();
    const auto start = std::chrono::steady_clock::now();

    size_t decoded = 0;
    bool refused = false;
    if (tree) {
        const auto parsed = nlohmann::json::parse(text);
        decoded = parsed["fileBytes"].size();
    } else {
        kovalo::commands::StateRegistry states;
        kovalo::lib::NullEventSink events;
        kovalo::lib::Dispatcher dispatcher(states, events, 1);
        // preview_csv_file declares no state: the call decodes its arguments
        // and reaches the command.
        dispatcher.dispatch_text("preview_csv_file", text, [&](const kovalo::lib::Answer& a) {
            const std::string_view text = a.text;
            refused = text.starts_with("invalid args") || text.find("parse error") != std::string_view::npos;
        });
        decoded = n;
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = peak_kib();
    std::printf("%-6s %4zu MB file, %6.1f MB argument text: %6.2f s, peak +%7.1f MB (%.2f x file size)%s\n",
                tree ? "tree" : "stream", megabytes, static_cast<double>(text.size()) / 1e6, seconds,
                static_cast<double>(peak - before) / 1024.0,
                static_cast<double>(peak - before) * 1024.0 / static_cast<double>(n), refused ? " REFUSED" : "");
    return decoded == n && !refused ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool tree = false;
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tree") == 0) {
            tree = true;
        } else {
            sizes.push_back(static_cast<size_t>(std::atol(argv[i])));
        }
    }
    if (sizes.empty()) sizes = {10, 100};

    int failures = 0;
    for (size_t mb : sizes) {
        for (bool use_tree : tree ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                const int rc = measure(mb, use_tree);
                std::fflush(stdout);
                std::_Exit(rc);
            }
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
