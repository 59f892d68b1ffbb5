// Writing a file into a chosen folder without ever leaving it: the folder is
// opened once and resolved to its canonical path, and the file is created
// relative to that open folder, never through a path that a rename or a
// planted link could redirect.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kovalo::platform {

// True when the path's metadata, following links, can be read and marks a
// directory.
bool is_existing_directory(const std::filesystem::path& path);

class OpenFolder {
public:
    // Opens an existing directory (following links) and resolves its
    // canonical absolute path. The error is the system's text.
    static Result<OpenFolder, std::string> open(const std::filesystem::path& path);

    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    const std::filesystem::path& canonical_path() const { return canonical_; }

    // Writes all of `bytes` as the file `name` directly in this folder:
    // into a new temporary file of the folder, flushed, then renamed over
    // the name, so that an existing file is replaced whole or not at all.
    // `name` must be a single component (no '/', not "." or ".."). Anything
    // but a regular file under that name (a link, a FIFO, a folder) is
    // refused and left as it is; nothing is ever written through a link. On
    // failure the temporary file is removed. The error is the system's text.
    Result<void, std::string> write_file(std::string_view name, std::span<const char> bytes) const;

private:
    OpenFolder(int fd, std::filesystem::path canonical) : fd_(fd), canonical_(std::move(canonical)) {}

    int fd_ = -1;
    std::filesystem::path canonical_;
};

}  // namespace kovalo::platform
