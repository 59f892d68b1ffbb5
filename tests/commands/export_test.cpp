// save_export_file through the real dispatcher: the bytes written, the final
// component of the name, the setting's folder and the XDG defaults, and the
// refusals that keep a file inside its folder.
#include "commands/export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/settings.h"
#include "db/settings.h"
#include "support/started_app.h"

namespace kovalo::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so an empty result alone does not show that
// the file exists.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sets an environment variable for the test's length. Set before any call,
// so the workers that read it only start reading afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied, because a later setenv may overwrite or free the text getenv
        // points to.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was unset before is removed again rather than left empty, since readers
        // can tell the two apart.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class SaveExportFile : public ::testing::Test {
protected:
    SaveExportFile() {
        fs::create_directories(downloads());
        fs::create_directories(config());
        // $HOME stays as plain text in the file, for its reader to resolve. The unnamed stream
        // closes at the end of the statement, so the file is complete before any save.
        std::ofstream(config() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    }

    fs::path home() const { return app.dir() / "home"; }
    fs::path config() const { return app.dir() / "config"; }
    fs::path downloads() const { return home() / "Downloads"; }

    app::Answer save(const std::string& filename, const std::string& content) {
        return app.call("save_export_file", json{{"filename", filename}, {"content", content}});
    }
    // The answered path of a save that must succeed.
    fs::path saved(const std::string& filename, const std::string& content) {
        const app::Answer a = save(filename, content);
        EXPECT_TRUE(a.ok) << a.text;
        // The answer is a JSON string, so it is parsed to strip quotes and escapes. A failed save
        // yields an empty path, which matches none of the expected ones.
        return a.ok ? fs::path(json::parse(a.text).get<std::string>()) : fs::path();
    }

    void set_export_directory(const std::string& value) {
        auto lock = app.db().lock();
        ASSERT_TRUE(db::upsert_user_setting(lock.conn(), kExportDirectory, value).ok());
    }

    // The order of declaration matters: both variables below take their values from app.dir(), so
    // app has to be built first. They are also destroyed before it, in reverse order. The
    // constructor's body runs after all three.
    test::StartedApp app;
    ScopedEnv home_env{"HOME", home().string()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", config().string()};
};

TEST_F(SaveExportFile, WritesTheContentByteForByteAndReplacesAnEarlierFile) {
    // The literal is split after the third byte because a hex escape takes in every hex digit that
    // follows, and the d and a of "date" would count as such. Both line endings and the missing
    // final newline must survive.
    const std::string csv = "\xEF\xBB\xBF" "date,equity\r\n2024-01-04,1000000\n\xE6\x97\xA5\xE4\xBB\x98,\"a,b\"";
    const fs::path path = saved("equity.csv", csv);
    EXPECT_EQ(path, fs::canonical(downloads()) / "equity.csv");
    EXPECT_EQ(file_text(path), csv);

    // The second text is shorter than the first, so any tail left from the earlier file would
    // show.
    EXPECT_EQ(saved("equity.csv", "second"), path);
    EXPECT_EQ(file_text(path), "second");

    const fs::path empty = saved("empty.csv", "");
    EXPECT_TRUE(fs::is_regular_file(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);
}

TEST_F(SaveExportFile, OnlyTheFinalComponentOfTheNameIsUsed) {
    struct Case {
        const char* shows;
        const char* filename;
        const char* written;
    };
    // Both kinds of slash separate components, although a backslash is an ordinary character in a
    // POSIX name. Trailing separators are dropped first, so "exports/t5\" gives t5, and a drive
    // prefix is cut, so "C:t3.csv" gives t3.csv.
    const Case cases[] = {
        {"a plain name", "trades.csv", "trades.csv"},
        {"parent steps before the name", "../../../etc/t1.csv", "t1.csv"},
        {"a drive and folders", "C:\\Users\\me\\Desktop\\t2.csv", "t2.csv"},
        {"a drive-relative name", "C:t3.csv", "t3.csv"},
        {"mixed separators", "a\\b/t4.csv", "t4.csv"},
        {"a trailing separator", "exports/t5\\", "t5"},
        {"an absolute POSIX path", "/tmp/t6.csv", "t6.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const fs::path path = saved(c.filename, c.shows);
        EXPECT_EQ(path, fs::canonical(downloads()) / c.written);
        EXPECT_EQ(file_text(path), c.shows);
    }
    EXPECT_FALSE(fs::exists(app.dir() / "t1.csv"));
    // Such a file may be there for other reasons, so its presence fails the test only if it holds
    // this case's text.
    EXPECT_FALSE(fs::exists("/tmp/t6.csv") && file_text("/tmp/t6.csv") == "an absolute POSIX path");
}

TEST_F(SaveExportFile, ANameWithoutAUsableFinalComponentIsRefusedBeforeAnythingElse) {
    // Neither a setting nor a folder is looked at: without any default
    // folder the answer is still the name's refusal.
    const std::string with_nul("a\0b.csv", 7);
    // The last name is built with an explicit length of 7, as its NUL would otherwise end it after
    // one character. In "dir\..\" the trailing separator goes first, which leaves ".." as the
    // final component.
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("dir/.."),
                                   std::string("dir\\..\\"), std::string("dir/."), std::string("C:"),
                                   std::string("C:\\"), std::string("\\\\"), std::string("/"), with_nul}) {
        SCOPED_TRACE(json(name).dump());
        const app::Answer a = save(name, "x");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, "Invalid filename");
        // The environment passed here offers no default folder. If the folder were looked up
        // first, the answer would be "Could not determine a default export directory" instead.
        auto direct = save_export_file_in(app.db(), name, "x", platform::UserDirsEnvironment{});
        ASSERT_FALSE(direct.ok());
        EXPECT_EQ(std::move(direct).error().into_message(), "Invalid filename");
    }
    EXPECT_TRUE(fs::is_empty(downloads()));
}

TEST_F(SaveExportFile, TheSettingsFolderWhenItIsOneElseTheDefault) {
    const fs::path chosen = app.dir() / "chosen";
    fs::create_directories(chosen);
    const fs::path link = app.dir() / "via-link";
    fs::create_directory_symlink(chosen, link);
    const fs::path a_file = app.dir() / "a-file";
    std::ofstream(a_file) << "x";

    struct Case {
        const char* shows;
        std::string setting;
        fs::path folder;
    };
    // A setting that names no folder falls back to the default instead of failing. The answered
    // path is the resolved one, so the link yields chosen and not via-link.
    const Case cases[] = {
        {"an existing folder", chosen.string(), fs::canonical(chosen)},
        {"a link names its target", link.string(), fs::canonical(chosen)},
        {"relative steps resolved", (chosen / ".." / "chosen").string(), fs::canonical(chosen)},
        {"a folder that is gone", (app.dir() / "deleted").string(), fs::canonical(downloads())},
        {"a file, not a folder", a_file.string(), fs::canonical(downloads())},
        {"the empty text", "", fs::canonical(downloads())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        set_export_directory(c.setting);
        const fs::path path = saved("out.csv", c.shows);
        EXPECT_EQ(path, c.folder / "out.csv");
        EXPECT_EQ(file_text(path), c.shows);
    }
}

TEST_F(SaveExportFile, TheDefaultFolderComesFromTheUserDirsAtTheCall) {
    const fs::path documents = home() / "Documents";
    fs::create_directories(documents);

    std::ofstream(config() / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
    EXPECT_EQ(saved("a.csv", "a"), fs::canonical(documents) / "a.csv") << "no Downloads entry";
    std::ofstream(config() / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
    EXPECT_EQ(saved("b.csv", "b"), fs::canonical(home()) / "b.csv") << "neither entry: the home folder";

    // A default folder is taken as named; one that does not exist cannot be
    // resolved.
    std::ofstream(config() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Missing\"\n";
    // Unlike a setting whose folder is gone, a default that is missing has nothing further to fall
    // back to, though the home folder exists.
    const app::Answer a = save("c.csv", "c");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Failed to resolve export directory");

    // No home and no user-dirs entry: no default at all.
    auto none = save_export_file_in(app.db(), "d.csv", "d", platform::UserDirsEnvironment{});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(std::move(none).error().into_message(), "Could not determine a default export directory");
}

TEST_F(SaveExportFile, NothingButARegularFileUnderTheNameIsWritten) {
    const fs::path outside = app.dir() / "outside.txt";
    std::ofstream(outside) << "keep";
    // Following this link would overwrite outside.txt, and following the next would create
    // nothing-here; both are checked after the saves.
    fs::create_symlink(outside, downloads() / "planted.csv");
    fs::create_symlink(app.dir() / "nothing-here", downloads() / "dangling.csv");
    fs::create_directory(downloads() / "folder.csv");
    // A FIFO without a reader must not hold the worker.
    ASSERT_EQ(::mkfifo((downloads() / "fifo.csv").c_str(), 0600), 0);

    for (const char* name : {"planted.csv", "dangling.csv", "folder.csv", "fifo.csv"}) {
        SCOPED_TRACE(name);
        const app::Answer a = save(name, "overwritten");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, "Failed to save the export file");
    }
    EXPECT_EQ(file_text(outside), "keep");
    EXPECT_FALSE(fs::exists(app.dir() / "nothing-here"));
    EXPECT_TRUE(fs::is_symlink(downloads() / "planted.csv"));
    EXPECT_TRUE(fs::is_directory(downloads() / "folder.csv"));
    EXPECT_TRUE(fs::is_fifo(downloads() / "fifo.csv"));
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads()), fs::directory_iterator()), 4)
        << "no temporary file left";
}

TEST_F(SaveExportFile, AHardLinkUnderTheNameIsReplacedNotWrittenThrough) {
    const fs::path outside = app.dir() / "outside.txt";
    std::ofstream(outside) << "keep";
    fs::create_hard_link(outside, downloads() / "linked.csv");
    EXPECT_EQ(saved("linked.csv", "exported"), fs::canonical(downloads()) / "linked.csv");
    EXPECT_EQ(file_text(downloads() / "linked.csv"), "exported");
    EXPECT_EQ(file_text(outside), "keep");
    // The link made above raised the count to 2. Back at 1, it shows the export is a separate file
    // that took over the name.
    EXPECT_EQ(fs::hard_link_count(outside), 1u);
}

TEST_F(SaveExportFile, AFailureWhileWritingLeavesTheEarlierExportWhole) {
    const fs::path path = saved("trades.csv", "the earlier export");
    // The system refuses to grow any file past 1 KiB: the write fails
    // part-way, as on a full disk.
    struct rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // The default action of SIGXFSZ ends the process; once it is ignored, a write past the limit
    // fails with EFBIG instead.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
    // the soft one again.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit covers the whole process, so it also binds a worker thread. The content is 64 KiB,
    // far beyond the 1 KiB allowed.
    const app::Answer a = save("trades.csv", std::string(64 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Failed to save the export file");
    EXPECT_EQ(file_text(path), "the earlier export");
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads()), fs::directory_iterator()), 1)
        << "no temporary file left";
}

}  // namespace
}  // namespace kovalo::commands
