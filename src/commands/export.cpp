// The export command. The database lock covers only the one settings read:
// the folder lookup and all file work run without it, on the worker the
// dispatcher gave the command.
#include "commands/export.h"

#include <filesystem>
#include <span>
#include <utility>

#include "commands/settings.h"
#include "db/settings.h"
#include "platform/files.h"

namespace kovalo::commands {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The export_directory row; a failed read counts as no row, so an export
// never fails for a setting it could fall back from.
std::optional<std::string> export_directory_setting(db::DbState& db) {
    auto lock = db.lock();
    auto row = db::select_user_setting(lock.conn(), kExportDirectory);
    if (!row.ok()) return std::nullopt;
    return std::move(row).value();
}

}  // namespace

std::optional<std::string> export_file_name(std::string_view filename) {
    // The system would cut the name at a NUL and write a file of another name.
    if (filename.find('\0') != std::string_view::npos) return std::nullopt;
    if (filename.size() >= 2 && is_ascii_letter(filename[0]) && filename[1] == ':') filename.remove_prefix(2);
    while (!filename.empty() && is_separator(filename.back())) filename.remove_suffix(1);
    const size_t last_separator = filename.find_last_of("\\/");
    const std::string_view last =
        last_separator == std::string_view::npos ? filename : filename.substr(last_separator + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

CommandResult save_export_file_in(db::DbState& db, std::string_view filename, std::string_view content,
                                  const platform::UserDirsEnvironment& env) {
    const std::optional<std::string> name = export_file_name(filename);
    if (!name) return fail(CommandError(std::string(kInvalidFilename)));

    std::filesystem::path folder;
    const std::optional<std::string> setting = export_directory_setting(db);
    if (setting && !setting->empty() && platform::is_existing_directory(*setting)) {
        folder = *setting;
    } else {
        // A setting that no longer names a folder is no error: the file goes
        // to the default folder instead.
        auto fallback = platform::default_export_dir(env);
        if (!fallback) return fail(CommandError(std::string(kNoDefaultExportDirectory)));
        folder = std::move(*fallback);
    }

    auto opened = platform::OpenFolder::open(folder);
    if (!opened.ok()) return fail(CommandError(std::string(kExportDirectoryUnresolved)));
    if (!opened->write_file(*name, std::span<const char>(content.data(), content.size())).ok())
        return fail(CommandError(std::string(kExportFileNotSaved)));
    // Non-UTF-8 bytes of the folder's path become U+FFFD when the answer is
    // written as JSON.
    return OrderedJson((opened->canonical_path() / *name).string());
}

CommandResult save_export_file(db::DbState& db, const std::string& filename, const std::string& content) {
    return save_export_file_in(db, filename, content, platform::current_user_dirs_environment());
}

}  // namespace kovalo::commands
