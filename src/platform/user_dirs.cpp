// The XDG user directories as xdg-user-dirs writes them: a shell fragment of
// lines XDG_<NAME>_DIR="$HOME/Folder" or XDG_<NAME>_DIR="/absolute/folder".
// We read it ourselves instead of through GLib, whose answers are cached
// for the life of the process.
#include "platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace kovalo::platform {

namespace {

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> home_from_password_database() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(std::string_view& s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
}

// The text between double quotes at the start of `s`, with the escapes that
// a shell honours inside them undone; none when the closing quote is
// missing. `raw_start` receives the text as written, for the $HOME test,
// which must not match an escaped dollar.
std::optional<std::string> read_quoted(std::string_view s, std::string_view& raw_start) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    s.remove_prefix(1);
    raw_start = s;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') return out;
        if (c == '\\' && i + 1 < s.size()) {
            const char next = s[i + 1];
            if (next == '"' || next == '\\' || next == '$' || next == '`') {
                out += next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return std::nullopt;
}

std::filesystem::path without_trailing_slashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text);
}

// One line's value for XDG_<name>_DIR, or none when the line assigns
// something else or in a form we do not take.
std::optional<std::filesystem::path> line_value(std::string_view line, std::string_view name,
                                                const std::optional<std::filesystem::path>& home) {
    skip_blanks(line);
    const std::string key = "XDG_" + std::string(name) + "_DIR";
    if (line.substr(0, key.size()) != key) return std::nullopt;
    line.remove_prefix(key.size());
    skip_blanks(line);
    if (line.empty() || line.front() != '=') return std::nullopt;
    line.remove_prefix(1);
    skip_blanks(line);
    std::string_view raw;
    auto value = read_quoted(line, raw);
    if (!value) return std::nullopt;

    constexpr std::string_view kHome = "$HOME";
    if (raw.substr(0, kHome.size()) == kHome) {
        // "$HOMEX" names another variable, not the home folder.
        const std::string rest = value->substr(kHome.size());
        if (!rest.empty() && rest.front() != '/') return std::nullopt;
        if (!home) return std::nullopt;
        return without_trailing_slashes(home->string() + rest);
    }
    if (value->empty() || value->front() != '/') return std::nullopt;
    return without_trailing_slashes(std::move(*value));
}

}  // namespace

UserDirsEnvironment current_user_dirs_environment() {
    UserDirsEnvironment env;
    env.home = env_value("HOME");
    // A process started without HOME still has a home in the password database.
    if (!env.home || env.home->empty()) env.home = home_from_password_database();
    env.xdg_config_home = env_value("XDG_CONFIG_HOME");
    return env;
}

std::optional<std::filesystem::path> home_dir(const UserDirsEnvironment& env) {
    if (!env.home || env.home->empty()) return std::nullopt;
    std::filesystem::path home(*env.home);
    if (!home.is_absolute()) return std::nullopt;
    return home;
}

std::optional<std::filesystem::path> parse_user_dir(std::string_view file_text, std::string_view name,
                                                    const std::optional<std::filesystem::path>& home) {
    std::optional<std::filesystem::path> found;
    while (!file_text.empty()) {
        const size_t end = file_text.find('\n');
        const std::string_view line = file_text.substr(0, end);
        file_text.remove_prefix(end == std::string_view::npos ? file_text.size() : end + 1);
        // Like the shell that the file is written for: the last assignment wins.
        if (auto value = line_value(line, name, home)) found = std::move(value);
    }
    return found;
}

std::optional<std::filesystem::path> user_dir(std::string_view name, const UserDirsEnvironment& env) {
    const std::optional<std::filesystem::path> home = home_dir(env);
    std::optional<std::filesystem::path> config;
    if (env.xdg_config_home && !env.xdg_config_home->empty()) {
        std::filesystem::path base(*env.xdg_config_home);
        // Relative values are to be ignored by the XDG rules.
        if (base.is_absolute()) config = base;
    }
    if (!config && home) config = *home / ".config";
    if (!config) return std::nullopt;

    std::ifstream in(*config / "user-dirs.dirs", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_user_dir(text.str(), name, home);
}

std::optional<std::filesystem::path> default_export_dir(const UserDirsEnvironment& env) {
    if (auto downloads = user_dir("DOWNLOAD", env)) return downloads;
    if (auto documents = user_dir("DOCUMENTS", env)) return documents;
    return home_dir(env);
}

}  // namespace kovalo::platform
