// The application-data folder: $XDG_DATA_HOME/jp.melvane.kovalo, or
// ~/.local/share/jp.melvane.kovalo when XDG_DATA_HOME is unset, empty or not
// absolute (relative values are to be ignored by the XDG rules).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kovalo::platform {

inline constexpr std::string_view kAppIdentifier = "jp.melvane.kovalo";

// From the process environment (and the password database when HOME is unset).
Result<std::filesystem::path, std::string> app_data_dir();

// The same rule over given values; null stands for an unset variable.
Result<std::filesystem::path, std::string> app_data_dir_from(const char* xdg_data_home, const char* home);

}  // namespace kovalo::platform
