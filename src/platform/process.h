// The process as a whole: ending it at once, replacing it with a new start,
// and running one function on a thread with a stack of a chosen size.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"

namespace kovalo::platform {

// Ends the process with `code` without running destructors, atexit
// handlers or flushing buffers: nothing the program holds needs tearing
// down, and a background run must not hold the exit up.
[[noreturn]] void exit_immediately(int code);

// The file this program was started from, read once at first use. After an
// update has renamed a new file over it, this name leads to the new program,
// while the kernel's link (/proc/self/exe) names the old, deleted file.
const std::filesystem::path& program_file();

// Replaces this process with a new start of the program file, with the same
// arguments and environment. Returns only on failure.
Result<void, std::string> restart_self();

// Runs `work` on a new thread with a stack of `stack_bytes` (reserved, not
// committed) and waits for it.
Result<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace kovalo::platform
