// Events and envelopes of the crash-report service, and the frames of the
// failing thread as far as glibc's unwinder and symbol tables give them.
#include "platform/crash_event.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <typeinfo>

#include "platform/random.h"

namespace kovalo::platform {

namespace {

// Gathers what a crash report needs from the running process (loaded ELF modules, return
// addresses, the type of the exception in flight) and shapes it into JSON. Callers collect frames
// with capture_stack and stack_frames and modules with loaded_images, put them in a
// CrashEventParts, and pass that through make_crash_event and then serialize_envelope. The
// functions keep no mutable state of their own between calls. They allocate freely, so
// crash_signals.cpp calls loaded_images and new_event_id while installing its handler rather than
// inside it.
constexpr int kMaxFrames = 64;

// The buffer holds "0x", the 16 digits of a 64-bit address and the terminator.
std::string hex_address(std::uintptr_t address) {
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

// Takes symbol names and type names alike: "St13runtime_error" becomes "std::runtime_error", while
// a name that is not mangled, such as "main", fails to parse and comes back unchanged. The
// demangler allocates its result with malloc, hence the free deleter. `name` must not be null.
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

std::string hex_bytes(const unsigned char* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0f]);
    }
    return out;
}

// The GNU build id from a module's note segments, or empty.
std::string build_id_of(const dl_phdr_info& info) {
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const auto& segment = info.dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        // Segment addresses are relative to where the module was loaded, so the load base is added
        // before reading.
        const auto* at = reinterpret_cast<const unsigned char*>(info.dlpi_addr + segment.p_vaddr);
        const auto* end = at + segment.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const auto* name = at + sizeof(ElfW(Nhdr));
            // Name and descriptor are each padded to 4 bytes, so a 5-byte name takes up 8. The
            // sizes in the header do not include that padding.
            const auto* desc = name + ((note->n_namesz + 3) & ~3u);
            // A descriptor running past the segment ends the walk of this segment only; later note
            // segments are still tried.
            if (desc + note->n_descsz > end) break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
                return hex_bytes(desc, note->n_descsz);
            at = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    return {};
}

// The service's identifier of an ELF file: the first 16 bytes of the build
// id read as a little-endian GUID.
std::string debug_id_of(const std::string& build_id_hex) {
    // A 20-byte build id has 40 digits, of which 32 are used; a shorter one is filled up with
    // zeros so that every byte() below exists.
    std::string b = build_id_hex.substr(0, 32);
    b.resize(32, '0');
    // Byte i is digits 2i and 2i+1. The first three groups are reversed: bytes 00 01 02 03 04 05
    // 06 07 come out as "03020100-0504-0706".
    const auto byte = [&](int i) { return b.substr(static_cast<std::size_t>(i) * 2, 2); };
    return byte(3) + byte(2) + byte(1) + byte(0) + "-" + byte(5) + byte(4) + "-" + byte(7) + byte(6) + "-" + byte(8) +
           byte(9) + "-" + byte(10) + byte(11) + byte(12) + byte(13) + byte(14) + byte(15);
}

// Callback of dl_iterate_phdr, with `out` pointing at the array in loaded_images. Any non-zero
// return would stop the iteration, so a module that has to be skipped also answers 0.
int add_image(dl_phdr_info* info, size_t, void* out) {
    const char* path = info->dlpi_name;
    std::string name = path != nullptr && path[0] != '\0' ? module_file_name(path) : std::string();
    if (name.empty()) {
        // The program itself comes first, without a name.
        char self[4096];
        // readlink writes no terminator, so one byte is held back for it.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 0;
        self[n] = '\0';
        name = module_file_name(self);
    }
    // Finds the span of all loadable segments: one at 0 of size 0x1000 and one at 0x3000 of size
    // 0x500 give low 0 and high 0x3500. With no loadable segment high stays 0 and the module is
    // left out.
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        low = std::min<std::uintptr_t>(low, segment.p_vaddr);
        high = std::max<std::uintptr_t>(high, segment.p_vaddr + segment.p_memsz);
    }
    if (high == 0) return 0;
    const std::string build_id = build_id_of(*info);
    CrashEvent image = {{"type", "elf"},
                        {"code_file", name},
                        {"image_addr", hex_address(info->dlpi_addr + low)},
                        {"image_size", high - low}};
    if (!build_id.empty()) {
        image["code_id"] = build_id;
        image["debug_id"] = debug_id_of(build_id);
    }
    static_cast<CrashEvent*>(out)->push_back(std::move(image));
    return 0;
}

}  // namespace

CrashEvent loaded_images() {
    CrashEvent images = CrashEvent::array();
    dl_iterate_phdr(add_image, &images);
    return images;
}

std::string format_event_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // 1500 ms after the epoch splits into second 1 and remainder 500, giving
    // "1970-01-01T00:00:01.500Z".
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    // The reentrant form, since add_breadcrumb formats timestamps on any thread.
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
        // The clock count has 8 bytes, so the shift wraps after 56 bits and bytes 8 to 15 repeat
        // bytes 0 to 7.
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
    // Entry 0 lies in capture_stack itself, hence the extra 1: a skip of 0 starts at the caller.
    // Skipped entries count towards kMaxFrames, and a skip beyond the captured depth gives an
    // empty list.
    for (int i = skip + 1; i < count; ++i) addresses.push_back(reinterpret_cast<std::uintptr_t>(raw[i]));
    return addresses;
}

CrashEvent stack_frames(const std::vector<std::uintptr_t>& innermost_first, bool symbolize) {
    CrashEvent frames = CrashEvent::array();
    for (auto it = innermost_first.rbegin(); it != innermost_first.rend(); ++it) {
        CrashEvent frame = {{"instruction_addr", hex_address(*it)}};
        Dl_info info{};
        // dladdr answers 0 for an address in no loaded module; that frame keeps only its address.
        // A module may also be found without a matching symbol, so each field is checked
        // separately.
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

    // Optional sections are added only when filled, so empty parts leave no key behind. The
    // exception sits in an explicit array because the format takes a list even for one.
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
    if (!parts.breadcrumbs.empty()) {
        CrashEvent values = CrashEvent::array();
        for (const auto& crumb : parts.breadcrumbs) values.push_back(crumb);
        event["breadcrumbs"] = {{"values", std::move(values)}};
    }
    if (!parts.extra.empty()) event["extra"] = parts.extra;
    if (!parts.images.empty()) event["debug_meta"] = {{"images", parts.images}};
    return event;
}

std::string serialize_envelope(const CrashEvent& event, std::chrono::system_clock::time_point sent_at) {
    const auto replace = CrashEvent::error_handler_t::replace;
    // Serialised first because the item header states its size in bytes. Without the replace
    // handler, dump would throw on invalid UTF-8.
    const std::string payload = event.dump(-1, ' ', false, replace);
    CrashEvent header = {{"event_id", event.value("event_id", std::string())},
                         {"sent_at", format_event_timestamp(sent_at)}};
    // The length leaves out the newline written after the payload: {"a":1} counts as 7. Compact
    // dumps keep each header on one line, which the newline-separated envelope relies on.
    CrashEvent item = {{"type", "event"}, {"content_type", "application/json"}, {"length", payload.size()}};
    return header.dump(-1, ' ', false, replace) + "\n" + item.dump(-1, ' ', false, replace) + "\n" + payload + "\n";
}

}  // namespace kovalo::platform
