// kovalo-console killed (SIGKILL) at many moments of a first start, of a
// large import and of a re-import of the same code; then the store is
// reopened and checked: the next start always succeeds, the integrity check
// passes, and every table is exactly as before the import or as after it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/migrations.h"
#include "db/open.h"
#include "support/store_snapshot.h"
#include "support/temp_dir.h"

namespace kovalo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::set<std::string> kTimes = {"applied_at", "created_at", "imported_at", "updated_at", "last_synced_at"};

// The console as a child process with pipes to its standard input and output.
class Console {
public:
    explicit Console(const fs::path& data_dir) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        const std::string console = std::string(KOVALO_BINARY_DIR) + "/kovalo-console";
        const std::string dir = data_dir.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execl(console.c_str(), console.c_str(), "--data-dir", dir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Console() {
        if (pid_ > 0) kill();
        close_input();
        if (out_ >= 0) ::close(out_);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next output line, or none when the console ends first.
    std::optional<std::string> read_line() {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Waits for the end after the input is closed; the exit code.
    int finish() {
        close_input();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
};

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// 日付,始値,高値,安値,終値,前日比,前日比率,VWAP,約定回数,出来高 in Shift_JIS.
const std::string kSbiHeader =
    "\x93\xFA\x95\x74,\x8E\x6E\x92\x6C,\x8D\x82\x92\x6C,\x88\xC0\x92\x6C,\x8F\x49\x92\x6C,\x91\x4F\x93\xFA\x94\xE4,"
    "\x91\x4F\x93\xFA\x94\xE4\x97\xA6,VWAP,\x96\xF1\x92\xE8\x89\xF1\x90\x94,\x8F\x6F\x97\x88\x8D\x82\r\n";

// An SBI export of `rows` weekdays from 2004-01-05, prices shifted by `shift`.
void write_sbi_file(const fs::path& path, std::size_t rows, int shift) {
    std::string text = kSbiHeader;
    std::chrono::sys_days day{std::chrono::year{2004} / 1 / 5};
    char buf[160];
    for (std::size_t i = 0; i < rows; ++i) {
        const std::chrono::year_month_day d{day};
        day += std::chrono::days{std::chrono::weekday{day} == std::chrono::Friday ? 3 : 1};
        const int close = 1000 + shift + static_cast<int>((i * 7919) % 2000);
        const int n = std::snprintf(buf, sizeof buf, "%d/%02u/%02u,%d.5,%d,%d,%d,+5,+0.50%%,%d.25,%zu,%zu\r\n",
                                    static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                                    static_cast<unsigned>(d.day()), close - 5, close + 15, close - 20, close,
                                    close + 1, 1000 + i % 900, 100000 + i % 5000);
        text.append(buf, static_cast<std::size_t>(n));
    }
    std::ofstream(path, std::ios::binary) << text;
}

class KilledConsole : public ::testing::Test {
protected:
    fs::path folder(const std::string& name) const { return tmp_.path() / name; }

    std::string import_line(const fs::path& file, const std::string& name) const {
        return R"({"cmd":"import_csv_file","args":{"fileBytes":{"$file":")" + file.string() +
               R"("},"instrumentCode":"7203","instrumentName":")" + name + R"("}})";
    }

    // A console on `dir` that has finished its start-up.
    static void await_start(Console& console) {
        console.send(R"({"cmd":"health_check"})");
        const auto line = console.read_line();
        ASSERT_TRUE(line && line->find("\"ok\"") != std::string::npos) << line.value_or("<ended>");
    }

    // Runs the lines to their answers; each must succeed.
    static void run_ok(const fs::path& dir, const std::vector<std::string>& lines) {
        Console console(dir);
        for (const std::string& line : lines) {
            console.send(line);
            const auto answer = console.read_line();
            ASSERT_TRUE(answer && answer->rfind("{\"ok\"", 0) == 0) << answer.value_or("<ended>");
        }
        EXPECT_EQ(console.finish(), 0);
    }

    // The store as the next start finds it: integrity checked, every table.
    static test::TableSnapshot reopened(const fs::path& dir) {
        const std::string hex = read_text(dir / "dev-keyring.txt");
        db::DatabaseKey key;
        hex.copy(key.input_area().data(), std::min(hex.size(), key.input_area().size()));
        EXPECT_TRUE(key.accept_input(hex.size()));
        auto conn = db::open_encrypted_database(dir / "kovalo.db", key);
        EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : db::format_app_error(conn.error()));
        if (!conn.ok()) return {};
        auto check = conn->prepare("PRAGMA integrity_check");
        EXPECT_TRUE(check.ok() && check->step().value_or(false));
        EXPECT_EQ(check->read_text(0).value_or(""), "ok");
        return test::snapshot_tables(*conn, kTimes);
    }

    // Kills an import of `file` at `moments` evenly spread over `duration`,
    // each on a copy of `start`, and checks that the reopened store is
    // `before` or `after`. Answers how many kills came before the answer.
    int kill_during_import(const fs::path& start, const std::string& line, Clock::duration duration, int moments,
                           const test::TableSnapshot& before, const test::TableSnapshot& after) {
        int interrupted = 0;
        for (int k = 0; k < moments; ++k) {
            SCOPED_TRACE("kill " + std::to_string(k));
            const fs::path dir = folder("killed-" + std::to_string(k));
            fs::remove_all(dir);
            fs::copy(start, dir, fs::copy_options::recursive);
            {
                Console console(dir);
                await_start(console);
                if (HasFatalFailure()) return interrupted;
                console.send(line);
                std::this_thread::sleep_for(duration * k / moments);
                console.kill();
                // An answer already written means the kill came too late.
                if (!console.read_line()) ++interrupted;
            }
            const test::TableSnapshot now = reopened(dir);
            EXPECT_TRUE(now == before || now == after) << "a mix of the two states";
            fs::remove_all(dir);
        }
        return interrupted;
    }

    test::TempDir tmp_;
};

TEST_F(KilledConsole, AFirstStartKilledAtAnyEarlyMomentNeverBlocksTheNext) {
    // How long a whole first start takes here.
    Clock::duration full{};
    {
        const auto began = Clock::now();
        Console console(folder("measured"));
        EXPECT_EQ(console.finish(), 0);
        full = Clock::now() - began;
    }
    constexpr int kMoments = 24;
    for (int k = 0; k < kMoments; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        const fs::path dir = folder("first-" + std::to_string(k));
        {
            Console console(dir);
            std::this_thread::sleep_for(full * k / kMoments);
            console.kill();
        }
        Console next(dir);
        await_start(next);
        EXPECT_EQ(next.finish(), 0);
        fs::remove_all(dir);
    }
}

TEST_F(KilledConsole, AnImportOrReImportKilledAtAnyMomentLeavesOneFileOrNone) {
    constexpr std::size_t kRows = 20000;
    const fs::path first = folder("first.csv"), second = folder("second.csv");
    write_sbi_file(first, kRows, 0);
    write_sbi_file(second, kRows + 500, 300);

    // The three states, reached without a kill, and how long each import takes.
    const fs::path empty = folder("empty"), imported = folder("imported"), reference = folder("reference");
    run_ok(empty, {});
    fs::copy(empty, imported, fs::copy_options::recursive);
    fs::copy(empty, reference, fs::copy_options::recursive);
    auto timed = [&](const std::string& line) {
        Console console(reference);
        await_start(console);
        const auto began = Clock::now();
        console.send(line);
        const auto answer = console.read_line();
        const auto took = Clock::now() - began;
        EXPECT_TRUE(answer && answer->rfind("{\"ok\"", 0) == 0) << answer.value_or("<ended>");
        EXPECT_EQ(console.finish(), 0);
        return took;
    };
    const auto first_took = timed(import_line(first, "Toyota"));
    const auto second_took = timed(import_line(second, "Toyota Motor"));
    run_ok(imported, {import_line(first, "Toyota")});

    const test::TableSnapshot none = reopened(empty);
    const test::TableSnapshot only_first = reopened(imported);
    const test::TableSnapshot then_second = reopened(reference);
    ASSERT_NE(none, only_first);
    ASSERT_NE(only_first, then_second);

    constexpr int kMoments = 8;
    const int first_cut = kill_during_import(empty, import_line(first, "Toyota"), first_took, kMoments, none, only_first);
    const int second_cut = kill_during_import(imported, import_line(second, "Toyota Motor"), second_took, kMoments,
                                              only_first, then_second);
    // Most kills must land inside the import, or the test shows nothing.
    EXPECT_GE(first_cut, kMoments / 2);
    EXPECT_GE(second_cut, kMoments / 2);
}

}  // namespace
}  // namespace kovalo
