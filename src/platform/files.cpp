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

Result<void, std::string> OpenFolder::write_file(std::string_view name, std::span<const char> bytes) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return fail("not a single file name");
    const std::string file(name);
    // O_NOFOLLOW: a link planted under the name is refused, not written
    // through. O_NONBLOCK: a planted FIFO without a reader fails at once
    // instead of holding the worker. No O_TRUNC: nothing is cut before we
    // know it is a regular file.
    const int fd = ::openat(fd_, file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return fail(system_error_text("cannot create file"));
    const auto failed = [fd](std::string error) -> Result<void, std::string> {
        ::close(fd);
        return fail(std::move(error));
    };
    struct stat st{};
    if (::fstat(fd, &st) != 0) return failed(system_error_text("cannot inspect file"));
    if (!S_ISREG(st.st_mode)) return failed("not a regular file");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(system_error_text("cannot set file mode"));
    if (::ftruncate(fd, 0) != 0) return failed(system_error_text("cannot truncate file"));

    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(system_error_text("cannot write file"));
        // A write that takes nothing would repeat for ever.
        if (n == 0) return failed("the file accepted no bytes");
        done += static_cast<size_t>(n);
    }
    // A deferred write error (a full disk on some file systems) shows only here.
    if (::close(fd) != 0) return fail(system_error_text("cannot close file"));
    return {};
}

}  // namespace kovalo::platform
