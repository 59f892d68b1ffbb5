// What may run inside the handler: open, write, close, rename, raise,
// clock_gettime and backtrace (its unwinder is loaded at install, so it
// allocates nothing later). Everything else, the record's name, its fixed
// text and the program's path, is prepared at install.
#include "platform/crash_signals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/crash_event.h"

namespace kovalo::platform::crash_signals {

namespace {

struct FatalSignal {
    int number;
    const char* name;
    const char* description;
};

constexpr std::array<FatalSignal, 5> kFatalSignals = {{
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGABRT, "SIGABRT", "Aborted"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGFPE, "SIGFPE", "Floating-point exception"},
}};

constexpr std::string_view kRecordSuffix = ".json";
constexpr std::string_view kPartSuffix = ".json.part";
constexpr int kMaxRecordFrames = 64;

std::atomic<bool> g_crash_claimed{false};
bool g_installed = false;
std::array<struct sigaction, kFatalSignals.size()> g_previous{};

char g_part_path[PATH_MAX];
char g_record_path[PATH_MAX];
// {"event_id":"…","version":"…","program":"…","images":[…],"signal":
// Built at install; the handler only reads it.
std::string* g_prefix = new std::string();

// Room to write the record when the stack itself overflowed.
alignas(16) char g_alternate_stack[64 * 1024];

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void write_text(int fd, const char* text) { write_all(fd, text, std::strlen(text)); }

// Digits of `value` in `base` (10 or 16) without the C library's formatting.
void write_number(int fd, unsigned long long value, unsigned base) {
    char digits[24];
    std::size_t n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    char out[24];
    for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    write_all(fd, out, n);
}

void write_record(int signal_number) {
    const int fd = ::open(g_part_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    write_all(fd, g_prefix->data(), g_prefix->size());
    write_number(fd, static_cast<unsigned>(signal_number), 10);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    write_text(fd, ",\"time\":");
    write_number(fd, static_cast<unsigned long long>(now.tv_sec), 10);
    write_text(fd, ",\"frames\":[");
    void* frames[kMaxRecordFrames];
    const int count = ::backtrace(frames, kMaxRecordFrames);
    for (int i = 0; i < count; ++i) {
        write_text(fd, i == 0 ? "\"0x" : ",\"0x");
        write_number(fd, reinterpret_cast<std::uintptr_t>(frames[i]), 16);
        write_text(fd, "\"");
    }
    write_text(fd, "]}\n");
    ::close(fd);
    // Only a whole record gets the name the next start looks for.
    ::rename(g_part_path, g_record_path);
}

void on_fatal_signal(int signal_number, siginfo_t*, void*) {
    const int saved_errno = errno;
    if (claim_crash()) write_record(signal_number);
    // SA_RESETHAND has put the default action back; the signal, raised again
    // and delivered when this handler returns, ends the process as it would
    // have without us (a core dump where the system keeps them).
    ::raise(signal_number);
    errno = saved_errno;
}

bool copy_path(char* out, const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.size() + 1 > PATH_MAX) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

std::string program_path() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void ensure_alternate_stack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;  // someone set one
    stack_t ours{};
    ours.ss_sp = g_alternate_stack;
    ours.ss_size = sizeof g_alternate_stack;
    ::sigaltstack(&ours, nullptr);
}

const FatalSignal* fatal_signal(int number) {
    for (const auto& s : kFatalSignals)
        if (s.number == number) return &s;
    return nullptr;
}

bool ends_with(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_event_id(const std::string& s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The event of one record, or null when the record is not one of ours.
CrashEvent event_of_record(const CrashEvent& record, std::string_view environment) {
    if (!record.is_object()) return nullptr;
    const auto id = record.value("event_id", std::string());
    const auto version = record.value("version", std::string());
    const auto* signal = fatal_signal(record.value("signal", -1));
    const auto frames = record.find("frames");
    if (!is_event_id(id) || version.empty() || signal == nullptr || frames == record.end() || !frames->is_array())
        return nullptr;

    std::vector<std::uintptr_t> addresses;
    for (const auto& f : *frames) {
        if (!f.is_string()) return nullptr;
        addresses.push_back(static_cast<std::uintptr_t>(std::stoull(f.get<std::string>(), nullptr, 16)));
    }
    CrashEventParts parts;
    parts.event_id = id;
    parts.timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(record.value("time", 0LL)));
    parts.exception_type = signal->name;
    parts.exception_value = signal->description;
    parts.mechanism = {{"type", "signalhandler"},
                       {"handled", false},
                       {"meta", {{"signal", {{"number", signal->number}, {"name", signal->name}}}}}};
    // An earlier process's addresses: they cannot be named from here.
    parts.frames = stack_frames(addresses, false);
    parts.extra = {{"program", record.value("program", std::string())}};
    if (auto images = record.find("images"); images != record.end() && images->is_array()) parts.images = *images;
    return make_crash_event(parts, version, environment);
}

}  // namespace

bool claim_crash() { return !g_crash_claimed.exchange(true); }

bool install(const std::filesystem::path& pending_dir, std::string_view version) {
    std::error_code ec;
    std::filesystem::create_directories(pending_dir, ec);
    if (ec) return false;

    const std::string id = new_event_id();
    if (!copy_path(g_part_path, pending_dir / (id + std::string(kPartSuffix))) ||
        !copy_path(g_record_path, pending_dir / (id + std::string(kRecordSuffix))))
        return false;
    const auto escape = [](const std::string& text) {
        return CrashEvent(text).dump(-1, ' ', false, CrashEvent::error_handler_t::replace);
    };
    // The modules loaded now: a library loaded later goes without a name.
    *g_prefix = "{\"event_id\":\"" + id + "\",\"version\":" + escape(std::string(version)) +
                ",\"program\":" + escape(program_path()) +
                ",\"images\":" + loaded_images().dump(-1, ' ', false, CrashEvent::error_handler_t::replace) +
                ",\"signal\":";

    // The first backtrace loads the unwinder, which allocates: never in a handler.
    void* warm[2];
    ::backtrace(warm, 2);
    ensure_alternate_stack();

    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        ::sigaction(kFatalSignals[i].number, &action, &g_previous[i]);
    }
    g_installed = true;
    g_crash_claimed = false;
    return true;
}

void uninstall() {
    if (!g_installed) return;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i].number, &g_previous[i], nullptr);
    g_installed = false;
}

std::vector<PendingRecord> load_pending_records(const std::filesystem::path& pending_dir, std::size_t limit,
                                                std::string_view environment) {
    struct Found {
        std::filesystem::path file;
        CrashEvent event;
        long long time;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(pending_dir, ec)) {
        const auto& file = entry.path();
        const std::string name = file.filename().string();
        std::error_code remove_ec;
        if (!ends_with(name, kRecordSuffix)) {
            std::filesystem::remove(file, remove_ec);
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        CrashEvent record = CrashEvent::parse(text.str(), nullptr, false);
        CrashEvent event;
        long long time = 0;
        try {
            event = event_of_record(record, environment);
            time = record.value("time", 0LL);
        } catch (const std::exception&) {
            event = nullptr;  // a number where a text belongs, a frame that is no address
        }
        if (event.is_null()) {
            std::filesystem::remove(file, remove_ec);
            continue;
        }
        found.push_back({file, std::move(event), time});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.time < b.time; });
    std::vector<PendingRecord> out;
    // The newest records are the ones worth sending; a crash loop must not
    // fill the disk or the queue.
    const std::size_t keep_from = found.size() > limit ? found.size() - limit : 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i < keep_from) {
            std::error_code remove_ec;
            std::filesystem::remove(found[i].file, remove_ec);
        } else {
            out.push_back({found[i].file, std::move(found[i].event)});
        }
    }
    return out;
}

}  // namespace kovalo::platform::crash_signals
