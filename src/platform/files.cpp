#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <utility>

namespace kovalo::platform {

namespace {

std::string system_error_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The path the kernel holds for an open folder: what every link and relative
// step of the path it was opened by resolved to.
std::optional<std::filesystem::path> path_of_open_folder(int fd, const std::filesystem::path& opened_as) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buf[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    if (n > 0 && static_cast<size_t>(n) < sizeof buf && buf[0] == '/') return std::filesystem::path(std::string(buf, static_cast<size_t>(n)));
    // Without /proc, the same resolution by the path; the file is still
    // written relative to the open folder, so only the answer's text
    // depends on it.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(opened_as.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::filesystem::path(resolved.get());
}

bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

}  // namespace

bool is_existing_directory(const std::filesystem::path& path) {
    // The system would read the path only up to an embedded NUL: a shorter
    // path than the one given.
    if (has_nul(path)) return false;
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<OpenFolder, std::string> OpenFolder::open(const std::filesystem::path& path) {
    if (has_nul(path)) return fail("the folder's path holds a NUL character");
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(system_error_text("cannot open folder"));
    auto canonical = path_of_open_folder(fd, path);
    if (!canonical) {
        const std::string error = system_error_text("cannot resolve folder");
        ::close(fd);
        return fail(error);
    }
    return OpenFolder(fd, std::move(*canonical));
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), canonical_(std::move(other.canonical_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        canonical_ = std::move(other.canonical_);
    }
    return *this;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// A name of our own beside the final one, short enough for any final name.
std::string temporary_name() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string name = ".kovalo-export-";
    for (int i = 0; i < 4; ++i) {
        const unsigned value = random();
        for (int k = 0; k < 4; ++k) name.push_back(kDigits[(value >> (4 * k)) & 0xf]);
    }
    return name + ".tmp";
}

Result<void, std::string> write_all(int fd, std::span<const char> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(system_error_text("cannot write file"));
        // A write that takes nothing would repeat for ever.
        if (n == 0) return fail("the file accepted no bytes");
        done += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Result<void, std::string> OpenFolder::write_file(std::string_view name, std::span<const char> bytes) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return fail("not a single file name");
    const std::string file(name);

    // The bytes go to a new file of our own (O_EXCL: never one planted
    // there, O_NOFOLLOW: never through a link), which is then renamed over
    // the name. Nothing is ever opened under the final name, so no link of
    // any kind (a hard link included) is written through, and a file of
    // that name is replaced whole or left as it was.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = temporary_name();
        fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(system_error_text("cannot create file"));
    const auto failed = [&](std::string error, bool open) -> Result<void, std::string> {
        if (open) ::close(fd);
        ::unlinkat(fd_, temp.c_str(), 0);
        return fail(std::move(error));
    };
    if (auto written = write_all(fd, bytes); !written.ok()) return failed(std::move(written).error(), true);
    // On disk before the rename makes it the file of that name; a deferred
    // write error (a full disk on some file systems) shows here or at close.
    if (::fsync(fd) != 0) return failed(system_error_text("cannot flush file"), true);
    if (::close(fd) != 0) return failed(system_error_text("cannot close file"), false);

    // Only a regular file (or nothing) under the name is replaced: a link,
    // FIFO or folder there is refused and left alone. A swap after this look
    // cannot redirect the rename, which never follows the name.
    struct stat st{};
    if (::fstatat(fd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return failed("not a regular file", false);
    if (::renameat(fd_, temp.c_str(), fd_, file.c_str()) != 0)
        return failed(system_error_text("cannot put the file in place"), false);
    return {};
}

}  // namespace kovalo::platform
