// The user's own folders that exports fall back to: Downloads, Documents and
// the home folder, by the XDG user-directory rules. The user-dirs file is read
// at every call, so a folder the user renames or adds takes effect at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovalo::platform {

// What the lookup reads from the process; none stands for an unset variable.
struct UserDirsEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> xdg_config_home;
};

// HOME (from the password database when HOME is unset or empty) and
// XDG_CONFIG_HOME as they are now.
UserDirsEnvironment current_user_dirs_environment();

// The home folder: an absolute HOME, else none.
std::optional<std::filesystem::path> home_dir(const UserDirsEnvironment& env);

// The value of XDG_<name>_DIR ("DOWNLOAD", "DOCUMENTS", ...) in the text of
// a user-dirs.dirs file: "$HOME/..." joined to `home`, or an absolute path;
// any other form is no value, as for the tools that write the file. The
// last assignment of the name counts.
std::optional<std::filesystem::path> parse_user_dir(std::string_view file_text, std::string_view name,
                                                    const std::optional<std::filesystem::path>& home);

// XDG_<name>_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when that
// is unset, empty or relative); none when the file or the entry is missing.
std::optional<std::filesystem::path> user_dir(std::string_view name, const UserDirsEnvironment& env);

// Downloads, else Documents, else the home folder; none when not even a
// home is known. Whether the folder exists is not looked at.
std::optional<std::filesystem::path> default_export_dir(const UserDirsEnvironment& env);

}  // namespace kovalo::platform
