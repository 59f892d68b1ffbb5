// kovalo-console: the application's real start-up and command dispatcher
// on a chosen data folder, driven by JSON lines on standard input. For
// reproducing behaviour by hand and for tests that go through the whole
// command surface without a window.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/state_registry.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/result.h"
#include "lib/args.h"
#include "lib/dispatcher.h"
#include "lib/setup.h"
#include "platform/crash_reporter.h"
#include "platform/credential_store.h"
#include "platform/random.h"

namespace {

using kovalo::Json;
using kovalo::OrderedJson;
using kovalo::Result;
using kovalo::fail;
namespace app = kovalo::app;
namespace platform = kovalo::platform;

constexpr std::string_view kUsage = R"(usage: kovalo-console --data-dir DIR [--keyring memory|system]

Starts the application's back end on DIR as its application-data folder and
sends commands through the real command dispatcher. Reads one JSON object per
line from standard input:
    {"cmd": "get_settings", "args": {}}
"args" may be left out (an empty object); an "id" member, when given, is
copied into the answer. In place of a byte array (fileBytes) an argument may
be {"$file": "PATH"}: the file's bytes are passed as the page would pass them.

Writes one line per command, {"ok": VALUE} or {"err": "TEXT"}, and one line
per event of background work, {"event": NAME, "payload": VALUE}. At the end of
input it waits for running background work and exits 0. A start-up failure is
printed on standard error and ends the process with exit code 101.

--keyring memory (default)
    The database key is held by the console, not by the desktop keyring. So
    that a later run can open the same folder, the key is also written to
    DIR/dev-keyring.txt (mode 0600). This is a developer-tool choice only:
    the application itself never keeps its key in a file. Do not use it on
    a folder whose data matters.
--keyring system
    The desktop's Secret Service, under the application's own entry, as the
    application does.
)";

constexpr std::string_view kDevKeyringFile = "dev-keyring.txt";

// --- the developer key file ---------------------------------------------------------

// The database key kept in a file of the data folder, for --keyring memory.
// Reads and writes go unbuffered straight between the file and the caller's
// buffer, so the key has no other copy in this process.
class DevKeyringEntry final : public platform::CredentialEntry {
public:
    explicit DevKeyringEntry(std::filesystem::path file) : file_(std::move(file)) {}

    Result<std::size_t, platform::CredentialReadError> read_secret(std::span<char> out) override {
        using Kind = platform::CredentialReadError::Kind;
        std::error_code ec;
        const auto status = std::filesystem::status(file_, ec);
        if (status.type() == std::filesystem::file_type::not_found) return fail(platform::CredentialReadError{Kind::NoEntry, ""});
        const auto size = std::filesystem::file_size(file_, ec);
        if (ec) return fail(platform::CredentialReadError{Kind::Other, "cannot read " + file_.string() + ": " + ec.message()});
        std::FILE* f = std::fopen(file_.c_str(), "rb");
        if (f == nullptr) return fail(platform::CredentialReadError{Kind::Other, "cannot open " + file_.string()});
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::size_t want = std::min<std::size_t>(out.size(), size);
        const std::size_t got = std::fread(out.data(), 1, want, f);
        std::fclose(f);
        if (got != want) return fail(platform::CredentialReadError{Kind::Other, "short read of " + file_.string()});
        return static_cast<std::size_t>(size);
    }

    Result<void, std::string> write_secret(std::string_view secret) override {
        // Written under a temporary name and renamed into place, so that a
        // console killed mid-write leaves the whole key or none, as a
        // keyring would. Created empty and narrowed to the owner before the
        // key goes in, so the key never sits in a file others may read.
        std::filesystem::path temp = file_;
        temp += ".new";
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        if (f == nullptr) return fail("cannot create " + temp.string() + ": " + std::strerror(errno));
        std::setvbuf(f, nullptr, _IONBF, 0);
        std::error_code ec;
        std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, ec);
        if (ec) {
            std::fclose(f);
            return fail("cannot restrict " + temp.string() + ": " + ec.message());
        }
        const bool written = std::fwrite(secret.data(), 1, secret.size(), f) == secret.size();
        if (std::fclose(f) != 0 || !written) return fail("cannot write " + temp.string());
        std::filesystem::rename(temp, file_, ec);
        if (ec) return fail("cannot put " + file_.string() + " in place: " + ec.message());
        return {};
    }

private:
    std::filesystem::path file_;
};

class DevKeyring final : public platform::CredentialStore {
public:
    explicit DevKeyring(std::filesystem::path file) : file_(std::move(file)) {}

    Result<std::unique_ptr<platform::CredentialEntry>, std::string> open_entry(std::string_view service,
                                                                             std::string_view account) override {
        if (service != app::kKeyService || account != app::kKeyEntryName)
            return fail("the developer keyring holds only the database key");
        return std::unique_ptr<platform::CredentialEntry>(std::make_unique<DevKeyringEntry>(file_));
    }

private:
    std::filesystem::path file_;
};

// --- output ------------------------------------------------------------------------------

// Answers come from the main thread and from the pool; each line is written
// whole and flushed, so a reader sees complete lines as they happen.
class Output final : public kovalo::commands::EventSink {
public:
    void answer(const std::optional<std::string>& id, const app::Answer& a) {
        std::string line = "{";
        if (id) line += "\"id\":" + *id + ",";
        line += a.ok ? "\"ok\":" : "\"err\":";
        line += a.json();
        line += "}";
        write(line);
    }

    void emit(std::string_view event, const OrderedJson& payload) override {
        write("{\"event\":" + kovalo::compact_json_text(OrderedJson(std::string(event))) +
              ",\"payload\":" + kovalo::compact_json_text(payload) + "}");
    }

private:
    void write(const std::string& line) {
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    std::mutex mutex_;
};

// --- input lines ---------------------------------------------------------------------------

// The end of the JSON value that starts at `i`: strings and nesting are
// followed so that commas and braces inside them are not taken for the
// line's own. The value's syntax is checked later, by the real parse.
std::size_t skip_value(std::string_view s, std::size_t i) {
    int depth = 0;
    bool in_string = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
                if (depth == 0) return i + 1;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '{':
            case '[': ++depth; break;
            case '}':
            case ']':
                if (depth == 0) return i;
                if (--depth == 0) return i + 1;
                break;
            case ',':
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                if (depth == 0) return i;
                break;
            default: break;
        }
    }
    return s.size();
}

std::size_t skip_space(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    return i;
}

// The deepest nesting of arrays and objects in a JSON value's text, strings
// skipped.
std::size_t nesting_depth(std::string_view value) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

constexpr std::size_t kMostIdDepth = 64;

struct InputLine {
    std::string cmd;
    std::string_view args = "{}";
    std::optional<std::string> id;  // its JSON text
};

// Splits {"cmd": ..., "args": ..., "id": ...} into its members without
// parsing the arguments, which may hold a large byte array: those are parsed
// once, by the dispatcher's own reader.
Result<InputLine, std::string> read_input_line(std::string_view line) {
    InputLine out;
    bool have_cmd = false;
    std::size_t i = skip_space(line, 0);
    if (i >= line.size() || line[i] != '{') return fail("an input line must be one JSON object");
    i = skip_space(line, i + 1);
    if (i < line.size() && line[i] == '}') return fail("an input line needs a \"cmd\" member");
    for (;;) {
        if (i >= line.size() || line[i] != '"') return fail("malformed input line");
        const std::size_t key_end = skip_value(line, i);
        auto key = kovalo::parse_json_text(line.substr(i, key_end - i));
        if (!key.ok() || !key->is_string()) return fail("malformed input line");
        i = skip_space(line, key_end);
        if (i >= line.size() || line[i] != ':') return fail("malformed input line");
        i = skip_space(line, i + 1);
        const std::size_t value_end = skip_value(line, i);
        const std::string_view value = line.substr(i, value_end - i);
        const auto& name = key->get_ref<const std::string&>();
        if (name == "cmd") {
            auto cmd = kovalo::parse_json_text(value);
            if (!cmd.ok() || !cmd->is_string()) return fail("\"cmd\" must be a string");
            out.cmd = cmd->get<std::string>();
            have_cmd = true;
        } else if (name == "args") {
            out.args = value;
        } else if (name == "id") {
            // The id is echoed back by a writer that recurses into nested
            // values; a deep one would overflow the stack.
            if (nesting_depth(value) > kMostIdDepth) return fail("\"id\" is nested too deeply");
            auto id = kovalo::parse_json_text(value);
            if (!id.ok()) return fail("malformed \"id\"");
            out.id = kovalo::compact_json_text(OrderedJson(*id));
        }
        i = skip_space(line, value_end);
        if (i < line.size() && line[i] == ',') {
            i = skip_space(line, i + 1);
            continue;
        }
        if (i < line.size() && line[i] == '}' && skip_space(line, i + 1) == line.size()) break;
        return fail("malformed input line");
    }
    if (!have_cmd) return fail("an input line needs a \"cmd\" member");
    return out;
}

// The page refuses a price file above 100 MiB before reading it; the console
// holds its files to the same limit, so that neither a large file nor an
// endless one (/dev/zero, a pipe) is read until memory runs out.
constexpr std::uint64_t kMostFileBytes = 100 * 1024 * 1024;

Result<std::vector<uint8_t>, std::string> read_whole_file(const std::string& path) {
    const std::string too_large = path + " is larger than " + std::to_string(kMostFileBytes) + " bytes";
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMostFileBytes) return fail(too_large);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return fail("cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    if (!ec) bytes.reserve(size);
    uint8_t buf[1 << 16];
    std::size_t n;
    // A file that is no regular file has no size to check beforehand: it is
    // read up to one byte past the limit.
    while (bytes.size() <= kMostFileBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return fail("cannot read " + path);
    if (bytes.size() > kMostFileBytes) return fail(too_large);
    return bytes;
}

// Replaces every byte-array argument given as {"$file": PATH} by the file's
// bytes; nothing else is touched.
Result<void, std::string> load_file_arguments(const app::CommandInfo& command, app::CallArgs& args) {
    for (std::string_view key : command.byte_keys()) {
        const Json* v = args.find(key);
        if (v == nullptr || !v->is_object() || v->size() != 1) continue;
        const auto path = v->find("$file");
        if (path == v->end() || !path->is_string()) continue;
        KV_TRY(auto bytes, read_whole_file(path->get<std::string>()));
        args.set_bytes(key, std::move(bytes));
    }
    return {};
}

struct Options {
    std::filesystem::path data_dir;
    bool system_keyring = false;
};

std::optional<Options> parse_options(int argc, char** argv, int& exit_code) {
    Options o;
    bool have_dir = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            exit_code = 0;
            return std::nullopt;
        }
        if (a == "--data-dir" && i + 1 < argc) {
            o.data_dir = argv[++i];
            have_dir = true;
        } else if (a == "--keyring" && i + 1 < argc && (std::string_view(argv[i + 1]) == "memory" ||
                                                         std::string_view(argv[i + 1]) == "system")) {
            o.system_keyring = std::string_view(argv[++i]) == "system";
        } else {
            std::cerr << "kovalo-console: unexpected argument " << a << "\n\n" << kUsage;
            exit_code = 2;
            return std::nullopt;
        }
    }
    if (!have_dir) {
        std::cerr << "kovalo-console: --data-dir is required\n\n" << kUsage;
        exit_code = 2;
        return std::nullopt;
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    int exit_code = 0;
    const auto options = parse_options(argc, argv, exit_code);
    if (!options) return exit_code;

    std::unique_ptr<platform::CredentialStore> credentials;
    if (options->system_keyring) {
        credentials = std::make_unique<platform::SecretServiceStore>();
    } else {
        credentials = std::make_unique<DevKeyring>(options->data_dir / kDevKeyringFile);
    }
    platform::SystemRandom random;
    platform::DisabledCrashReporter crash_reporter;
    app::SetupServices services{*credentials, random, crash_reporter};
    services.app_data_dir = [&]() -> Result<std::filesystem::path, std::string> { return options->data_dir; };
    services.before_send = [](platform::CrashEvent e) { return e; };

    kovalo::commands::StateRegistry states;
    if (auto started = app::setup_app(services, states); !started.ok()) {
        std::cerr << "Failed to setup app: error encountered during setup hook: " << started.error() << "\n";
        return 101;
    }

    Output out;
    app::Dispatcher dispatcher(states, out);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto input = read_input_line(line);
        if (!input.ok()) {
            out.answer(std::nullopt, app::Answer::reject(input.error()));
            continue;
        }
        const std::optional<std::string> id = input->id;
        const app::CommandInfo* command = app::find_command(input->cmd);
        const auto byte_keys = command ? command->byte_keys() : std::vector<std::string_view>{};
        auto args = app::CallArgs::parse(input->args, byte_keys);
        if (!args.ok()) {
            out.answer(id, app::Answer::reject(args.error()));
            continue;
        }
        if (command) {
            if (auto loaded = load_file_arguments(*command, *args); !loaded.ok()) {
                out.answer(id, app::Answer::reject(loaded.error()));
                continue;
            }
        }
        dispatcher.invoke(input->cmd, std::move(args).value(), [&out, id](app::Answer a) { out.answer(id, a); });
    }
    dispatcher.wait_idle();
    return 0;
}
