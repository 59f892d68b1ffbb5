// The user's Downloads, Documents and home folders by the XDG user-directory
// rules, and the folder an export falls back to.
#include "platform/user_dirs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace kovalo::platform {
namespace {

namespace fs = std::filesystem;

TEST(UserDirs, ReadsTheUserDirsFileAsItsToolsWriteIt) {
    struct Case {
        const char* shows;
        const char* text;
        const char* expected;  // null: no value
    };
    // The texts follow shell quoting, so a value counts only inside double quotes and starting
    // with "/" or $HOME. $HOMEDIR begins with $HOME and XDG_DOWNLOAD_DIRS with the wanted name, so
    // matching a prefix of either would wrongly accept them.
    const Case cases[] = {
        {"relative to home", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/data/dl\"\n", "/data/dl"},
        {"blanks around the sign, no final newline", "  XDG_DOWNLOAD_DIR = \"$HOME/D\"", "/home/u/D"},
        {"trailing slashes dropped", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads//\"\n", "/home/u/Downloads"},
        {"the home itself", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/u"},
        {"the last assignment wins", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
        {"shell escapes undone", "XDG_DOWNLOAD_DIR=\"$HOME/say \\\"hi\\\" \\$x\"\n", "/home/u/say \"hi\" $x"},
        {"other entries ignored", "XDG_DOCUMENTS_DIR=\"/docs\"\n", nullptr},
        {"a comment", "# XDG_DOWNLOAD_DIR=\"/x\"\n", nullptr},
        {"a relative path", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", nullptr},
        {"another variable than HOME", "XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"\n", nullptr},
        {"an escaped dollar is no variable", "XDG_DOWNLOAD_DIR=\"\\$HOME/x\"\n", nullptr},
        {"unquoted", "XDG_DOWNLOAD_DIR=/x\n", nullptr},
        {"no closing quote", "XDG_DOWNLOAD_DIR=\"/x\n", nullptr},
        {"a longer name", "XDG_DOWNLOAD_DIRS=\"/x\"\n", nullptr},
        {"empty file", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // The kind "DOWNLOAD" selects the XDG_DOWNLOAD_DIR entry, and the last argument is what
        // $HOME stands for.
        const auto got = parse_user_dir(c.text, "DOWNLOAD", fs::path("/home/u"));
        if (c.expected) {
            ASSERT_TRUE(got.has_value());
            // Compared as text, because path equality overlooks doubled slashes between names.
            EXPECT_EQ(got->string(), c.expected);
        } else {
            EXPECT_FALSE(got.has_value()) << got->string();
        }
    }
    EXPECT_FALSE(parse_user_dir("XDG_DOWNLOAD_DIR=\"$HOME/D\"\n", "DOWNLOAD", std::nullopt).has_value())
        << "no home, no folder relative to it";
}

class DefaultExportDir : public ::testing::Test {
protected:
    // Opening the stream truncates the file, so each call replaces all earlier entries; creating a
    // folder that already exists is no error.
    void write_user_dirs(const fs::path& config, const std::string& text) {
        fs::create_directories(config);
        std::ofstream(config / "user-dirs.dirs") << text;
    }
    fs::path home() const { return tmp_ / "home"; }
    test::TempDir tmp_;
};

TEST_F(DefaultExportDir, DownloadsThenDocumentsThenHome) {
    const fs::path config = home() / ".config";
    // The second value, the config folder, is unset here, so the file is looked for under .config
    // in the home.
    UserDirsEnvironment env{home().string(), std::nullopt};

    // Documents stands first in the file and Downloads still wins, so the choice follows a fixed
    // preference and not the order of the lines.
    write_user_dirs(config, "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DOWNLOAD_DIR=\"$HOME/DL\"\n");
    EXPECT_EQ(default_export_dir(env), home() / "DL");
    write_user_dirs(config, "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    EXPECT_EQ(default_export_dir(env), home() / "Docs") << "read again at every call";
    // An entry of another kind is no candidate, so the result falls through to the home itself.
    write_user_dirs(config, "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    EXPECT_EQ(default_export_dir(env), home());
    fs::remove(config / "user-dirs.dirs");
    EXPECT_EQ(default_export_dir(env), home()) << "no file";

    // With no config folder given either, a home that is missing, empty or relative leaves nothing
    // to fall back to, and the result has no value.
    EXPECT_FALSE(default_export_dir(UserDirsEnvironment{std::nullopt, std::nullopt}).has_value());
    EXPECT_FALSE(default_export_dir(UserDirsEnvironment{"", std::nullopt}).has_value());
    EXPECT_FALSE(default_export_dir(UserDirsEnvironment{"relative/home", std::nullopt}).has_value());
}

TEST_F(DefaultExportDir, TheConfigFolderFollowsXdgConfigHome) {
    const fs::path elsewhere = tmp_ / "cfg";
    // Both places get a file with a different absolute folder, so the returned path tells which of
    // the two was read.
    write_user_dirs(elsewhere, "XDG_DOWNLOAD_DIR=\"/from/xdg\"\n");
    write_user_dirs(home() / ".config", "XDG_DOWNLOAD_DIR=\"/from/home\"\n");

    EXPECT_EQ(default_export_dir({home().string(), elsewhere.string()}), fs::path("/from/xdg"));
    EXPECT_EQ(default_export_dir({home().string(), ""}), fs::path("/from/home")) << "empty counts as unset";
    // The name "cfg" matches the real folder's last part, but a relative value is skipped as if
    // unset instead of being resolved against some folder.
    EXPECT_EQ(default_export_dir({home().string(), "cfg"}), fs::path("/from/home")) << "relative is ignored";
    // Without a home, an absolute folder from the file still serves.
    EXPECT_EQ(default_export_dir({std::nullopt, elsewhere.string()}), fs::path("/from/xdg"));
}

TEST(CurrentUserDirsEnvironment, AlwaysKnowsAHome) {
    // HOME, or the password database's entry when it is unset.
    const UserDirsEnvironment env = current_user_dirs_environment();
    // Stops the test before the dereference below when there is no home.
    ASSERT_TRUE(env.home.has_value());
    EXPECT_FALSE(env.home->empty());
}

}  // namespace
}  // namespace kovalo::platform
