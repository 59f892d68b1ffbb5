// The layers point one way, read from the include lines of src/: core <-
// engine, adapters <- db <- commands <- lib; the engine and the adapters
// include nothing from db, commands, platform or lib; db nothing from
// engine, commands or lib; and only src/platform/ includes the system's
// own headers (POSIX, GTK, WebKit, libsecret), so that every other module
// builds and is tested without them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kovalo {
namespace {

namespace fs = std::filesystem;

// What each module may include of the project, itself included. Folders
// not named here are not held to a list.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"core", {"core"}},
    {"engine", {"core", "engine"}},
    {"adapters", {"core", "adapters"}},
    {"db", {"core", "adapters", "db"}},
    {"platform", {"core", "platform"}},
    {"commands", {"core", "engine", "adapters", "db", "platform", "commands"}},
    {"lib", {"core", "engine", "adapters", "db", "platform", "commands", "lib"}},
};

// System headers only src/platform/ may include, by name or folder.
const std::vector<std::string> kPlatformOnly = {
    "unistd.h", "fcntl.h",  "sys/",    "poll.h",     "dirent.h", "pthread.h", "signal.h", "dlfcn.h",
    "pwd.h",    "grp.h",    "spawn.h", "termios.h",  "netdb.h",  "netinet/",  "arpa/",    "gtk/",
    "gdk/",     "glib.h",   "glib/",   "glib-object.h", "gio/",  "webkit2/",  "webkit/",  "JavaScriptCore/",
    "jsc/",     "libsecret/"};

std::vector<std::string> layer_violations(const fs::path& src) {
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const fs::path relative = fs::relative(entry.path(), src);
        const std::string module = relative.begin()->string();
        if (module == relative.string()) continue;  // a file directly in src/
        const auto allowed = kMayInclude.find(module);
        std::ifstream in(entry.path());
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string target = m[2];
            const std::string where = relative.string() + ":" + std::to_string(number) + " includes " + target;
            if (m[1] == "<") {
                if (module == "platform") continue;
                for (const std::string& name : kPlatformOnly) {
                    if (target.rfind(name, 0) == 0) out.push_back(where + ": only platform/ may");
                }
                continue;
            }
            const auto slash = target.find('/');
            if (allowed == kMayInclude.end() || slash == std::string::npos) continue;
            const std::string layer = target.substr(0, slash);
            // Only includes of the project's own modules are judged.
            if (!kMayInclude.contains(layer) && !fs::is_directory(src / layer)) continue;
            if (!allowed->second.contains(layer)) out.push_back(where + ": " + module + "/ must not");
        }
    }
    return out;
}

TEST(Layers, EveryIncludeOfTheSourcesPointsDownwards) {
    const fs::path src = fs::path(KOVALO_TEST_DATA).parent_path().parent_path() / "src";
    ASSERT_TRUE(fs::is_directory(src / "db")) << src;
    const std::vector<std::string> violations = layer_violations(src);
    for (const std::string& v : violations) ADD_FAILURE() << v;
}

TEST(Layers, APlantedIncludeOfAForbiddenLayerIsFound) {
    test::TempDir tmp;
    const fs::path src = tmp.path() / "src";
    for (const char* dir : {"core", "engine", "db", "commands", "platform", "lib"}) fs::create_directories(src / dir);
    const struct {
        const char* file;
        const char* line;
        bool wrong;
    } cases[] = {
        {"db/prices.cpp", "#include \"engine/model.h\"", true},
        {"db/open.cpp", "#include \"commands/handler.h\"", true},
        {"engine/run.cpp", "#  include \"db/records.h\"", true},
        {"engine/fills.cpp", "#include \"platform/files.h\"", true},
        {"core/date.cpp", "#include \"lib/setup.h\"", true},
        {"commands/export.cpp", "#include <unistd.h>", true},
        {"db/sql.cpp", "#include <sys/stat.h>", true},
        {"commands/instruments.cpp", "#include \"db/instruments.h\"", false},
        {"lib/setup.cpp", "#include \"commands/state_registry.h\"", false},
        {"platform/files.cpp", "#include <fcntl.h>", false},
        {"db/open.cpp", "#include <sqlite3.h>", false},
        {"engine/audit.cpp", "#include <csignal>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.line);
        for (const auto& entry : fs::recursive_directory_iterator(src))
            if (entry.is_regular_file()) fs::remove(entry.path());
        std::ofstream(src / c.file) << "// probe\n" << c.line << "\n";
        EXPECT_EQ(layer_violations(src).size(), c.wrong ? 1u : 0u);
    }
}

}  // namespace
}  // namespace kovalo
