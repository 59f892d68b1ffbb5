// save_export_file: writes a file the page composed (CSV of a run's trades or
// equity curve) byte for byte into the user's export folder and answers the
// file's canonical path. The folder is the export_directory setting when it
// names an existing folder, else the user's Downloads, Documents or home
// folder. Only the final component of the name the page sends is used, and
// the file is created inside the opened folder, so nothing is ever written
// outside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/handler.h"
#include "db/state.h"
#include "platform/user_dirs.h"

namespace kovalo::commands {

inline constexpr std::string_view kInvalidFilename = "Invalid filename";
inline constexpr std::string_view kNoDefaultExportDirectory = "Could not determine a default export directory";
inline constexpr std::string_view kExportDirectoryUnresolved = "Failed to resolve export directory";
inline constexpr std::string_view kExportFileNotSaved = "Failed to save the export file";

// The final component of `filename` read as a Windows path: the part after
// the last backslash or slash, a leading drive ("C:") and trailing separators
// not counted. None when there is no such part, when it is "." or "..", or
// when the name holds a NUL character.
std::optional<std::string> export_file_name(std::string_view filename);

// Command `save_export_file`; the default folders are looked up at the call.
CommandResult save_export_file(db::DbState& db, const std::string& filename, const std::string& content);

// The same with the user's environment given.
CommandResult save_export_file_in(db::DbState& db, std::string_view filename, std::string_view content,
                                  const platform::UserDirsEnvironment& env);

}  // namespace kovalo::commands
