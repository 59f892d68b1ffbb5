/*
 * Picks the data folder from the environment by a fixed order of fallbacks. app_data_dir gathers
 * the values and leaves the choice to app_data_dir_from, which takes the first absolute path and
 * fails when neither value is one.
 */
#include "platform/app_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kovalo::platform {

Result<std::filesystem::path, std::string> app_data_dir_from(const char* xdg_data_home, const char* home) {
    if (xdg_data_home && *xdg_data_home) {
        std::filesystem::path base(xdg_data_home);
        if (base.is_absolute()) return base / kAppIdentifier;
    }
    if (home && *home) {
        std::filesystem::path base(home);
        if (base.is_absolute()) return base / ".local" / "share" / kAppIdentifier;
    }
    return fail("Could not determine the application data folder: no home directory is known");
}

Result<std::filesystem::path, std::string> app_data_dir() {
    const char* home = std::getenv("HOME");
    std::string from_passwd;
    if (!home || !*home) {
        // A service started without HOME still has a home in the password database.
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf answers -1 when the system names no limit; the buffer then gets 16384 bytes.
        std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
        passwd pw{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
            // pw_dir can point into buf, which ends with this block, so the text is copied out.
            from_passwd = found->pw_dir;
            home = from_passwd.c_str();
        }
    }
    return app_data_dir_from(std::getenv("XDG_DATA_HOME"), home);
}

}  // namespace kovalo::platform
