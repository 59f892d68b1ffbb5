/*
 * Fills a buffer from the kernel's random source, asking again after short or interrupted reads
 * and zeroing the whole buffer when a call fails.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kovalo::platform {

Result<void, std::string> SystemRandom::fill(std::span<unsigned char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // Blocks until the pool is initialised, never returns early data.
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved at once, since later calls may change errno.
            int err = errno;
            std::memset(out.data(), 0, out.size());
            return fail("getrandom failed: " + std::generic_category().message(err));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace kovalo::platform
