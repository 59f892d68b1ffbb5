/*
 * Wraps process-level system calls: immediate exit, restart with the same arguments, and a
 * function run on a thread of chosen stack size. Restarting rebuilds the argument list from /proc
 * and executes the path that program_file remembers, so the first call of program_file fixes which
 * file a restart uses.
 */
#include "platform/process.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace kovalo::platform {

void exit_immediately(int code) { ::_exit(code); }

const std::filesystem::path& program_file() {
    static const std::filesystem::path path = [] {
        std::error_code ec;
        std::string link = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        if (ec) return std::filesystem::path("/proc/self/exe");
        // Replaced before this was first asked: the name is still the file's.
        constexpr std::string_view kDeleted = " (deleted)";
        // The kernel adds this mark to the link once the file is gone from its name: "/opt/k
        // (deleted)" is cut to "/opt/k".
        if (link.ends_with(kDeleted)) link.resize(link.size() - kDeleted.size());
        return std::filesystem::path(link);
    }();
    return path;
}

Result<void, std::string> restart_self() {
    // The arguments as the kernel keeps them: NUL-separated.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // The bytes a, NUL, NUL, b, NUL give "a", "" and "b": empty arguments are kept, and the final
    // NUL adds none because start then equals the size.
    for (std::size_t start = 0; start < raw.size();) {
        const auto end = raw.find('\0', start);
        args.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (args.empty()) args.push_back("kovalo");
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change from here until execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Not /proc/self/exe: after an installed update that is the old program.
    ::execv(program_file().c_str(), argv.data());
    return fail("cannot restart the application: " + std::string(std::strerror(errno)));
}

namespace {

// The argument points at the caller's function object, which lives until the join. An exception
// leaving it finds no handler on this thread and ends the process.
void* run_work(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

Result<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The pthread calls return the error number instead of setting errno.
    if (int e = pthread_attr_setstacksize(&attr, stack_bytes); e != 0) {
        pthread_attr_destroy(&attr);
        return fail(std::string(std::strerror(e)));
    }
    pthread_t thread;
    const int created = pthread_create(&thread, &attr, run_work, &work);
    pthread_attr_destroy(&attr);
    if (created != 0) return fail("unable to create thread with 8MiB stack: " + std::string(std::strerror(created)));
    if (int e = pthread_join(thread, nullptr); e != 0)
        return fail("failed to join on thread: " + std::string(std::strerror(e)));
    return {};
}

}  // namespace kovalo::platform
