// kovalo-console as a child process on a temporary data folder: commands in
// as JSON lines, answers out as JSON lines, the developer key file, and the
// exit codes of a session and of a failed start-up.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace kovalo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// What one finished run left behind. exit_code is -1 when the shell that ran the console reported
// no normal exit, so a comparison with 0, 2 or 101 cannot pass by accident. lines holds one parsed
// value per line of output, in the order written.
struct ConsoleRun {
    int exit_code = -1;
    std::vector<json> lines;
    std::string stderr_text;
};

// Binary, so that sizes and bytes are compared as they are on disk. A file that cannot be opened
// gives an empty string and no error, the same as an empty file.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every test has its own temporary folder, but all runs within one test share data_dir(). So a
// second run() meets the database and key file that the first one left, changed in between if the
// test wants that.
class ConsoleTest : public ::testing::Test {
protected:
    // The input is complete before the child starts and the output is read after it has ended, so
    // neither side can block on a full pipe. The end of the input file ends the session; with no
    // lines at all the child only starts up and stops.
    ConsoleRun run(const std::vector<std::string>& input, const std::string& options = "") {
        const fs::path in = tmp_ / "in.txt", out = tmp_ / "out.txt", err = tmp_ / "err.txt";
        {
            // The block ends the stream's life, which flushes the lines before the shell opens the
            // file.
            std::ofstream f(in);
            for (const auto& l : input) f << l << "\n";
        }
        const std::string console = std::string(KOVALO_BINARY_DIR) + "/kovalo-console";
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile
        // in a function that returns a ConsoleRun.
        EXPECT_TRUE(fs::exists(console)) << "build the kovalo-console target first";
        // The quotes keep a path with spaces in one piece. options stays unquoted, so that
        // "--keyring memory" arrives as two arguments.
        const std::string cmd = "'" + console + "' --data-dir '" + data_dir().string() + "' " + options + " < '" +
                                in.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        ConsoleRun r;
        // std::system answers a wait status, not the exit code. On Linux an exit with 101 arrives
        // as 101 * 256 = 25856, and WEXITSTATUS takes the 101 out again.
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::istringstream lines(read_file(out));
        for (std::string l; std::getline(lines, l);) {
            // The false turns exceptions off, so a bad line becomes a discarded value. It is still
            // pushed, which keeps the count and the positions in step with the output.
            auto parsed = json::parse(l, nullptr, false);
            EXPECT_FALSE(parsed.is_discarded()) << "not a JSON line: " << l;
            r.lines.push_back(parsed);
        }
        r.stderr_text = read_file(err);
        return r;
    }
    fs::path data_dir() const { return tmp_ / "data"; }

    test::TempDir tmp_;
};

// Eleven lines go in and ten answers come out, since the empty line gets none. The first five
// answers are checked by position, the later ones by id.
TEST_F(ConsoleTest, ASessionAnswersEveryLineThroughTheRealDispatcher) {
    const fs::path price_file = tmp_ / "prices.csv";
    std::ofstream(price_file) << "Date,Open\n2024-01-04,100\n";
    const ConsoleRun r = run({
        R"({"cmd":"health_check"})",
        R"({"cmd":"set_sentry_consent","args":{"enabled":false}})",
        R"({"args":{},"cmd":"get_sentry_consent"})",
        R"({"cmd":"health_check ","args":{}})",
        R"({"cmd":"set_sentry_consent","args":{"enabled":"no"}})",
        "",
        R"({"id":"async","cmd":"save_export_file","args":{}})",
        R"({"id":1,"cmd":"preview_csv_file","args":{"fileBytes":{"$file":")" + price_file.string() + R"("}}})",
        R"({"id":2,"cmd":"preview_csv_file","args":{"fileBytes":{"$file":"/no/such/file"}}})",
        R"({"id":3,"cmd":"preview_csv_file","args":{"fileBytes":{"path":"x"}}})",
        "not json",
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    ASSERT_EQ(r.lines.size(), 10u);
    // The outer "ok" is the console's wrapping of a success; the inner object with its own "ok" is
    // what the command returned.
    EXPECT_EQ(r.lines[0], json::parse(R"({"ok":{"ok":true,"message":"Database ready with 11 tables"}})"));
    EXPECT_EQ(r.lines[1], json::parse(R"({"ok":null})"));
    // The false was written by the line before, so this also shows that one line takes effect
    // before the next is served.
    EXPECT_EQ(r.lines[2], json::parse(R"({"ok":false})"));
    // Two spaces before "not": the name is quoted with its trailing space, untrimmed.
    EXPECT_EQ(r.lines[3], json::parse(R"({"err":"Command health_check  not found"})"));
    EXPECT_EQ(r.lines[4]["err"],
              "invalid args `enabled` for command `set_sentry_consent`: invalid type: string \"no\", expected a "
              "boolean");

    // The asynchronous answer may come at any point after its line; the
    // others keep their order.
    std::map<json, json> by_id;
    std::vector<json> rest;
    // Answers 0 to 4 belong to lines sent before the asynchronous one, so only from 5 on can the
    // order vary.
    for (size_t i = 5; i < r.lines.size(); ++i) {
        if (r.lines[i].contains("id")) {
            // The keys are json values because the ids are of two types, "async" and 1 to 3. A
            // parsed 1 is held as unsigned and by_id[1] asks with a signed 1, but the library
            // compares numbers by value, so the lookup finds it.
            by_id[r.lines[i]["id"]] = r.lines[i];
        } else {
            rest.push_back(r.lines[i]);
        }
    }
    ASSERT_TRUE(by_id.contains("async"));
    EXPECT_EQ(by_id["async"]["err"],
              "invalid args `filename` for command `save_export_file`: command save_export_file missing required key "
              "filename");
    // The file's bytes reach the command as a byte array would...
    ASSERT_TRUE(by_id[1].contains("err") || by_id[1].contains("ok"));
    // rfind with position 0 looks only at the start, so a result of 0 means "begins with". A
    // success has no "err" and gives the empty string here, which passes as well: only a refusal
    // of the arguments would fail.
    EXPECT_NE(by_id[1].value("err", std::string()).rfind("invalid args", 0), 0u) << by_id[1];
    // ...a file that cannot be read is the console's own refusal...
    EXPECT_NE(by_id[2]["err"].get<std::string>().find("/no/such/file"), std::string::npos);
    // ...and any other object is passed on unchanged, to be refused.
    EXPECT_EQ(by_id[3]["err"],
              "invalid args `fileBytes` for command `preview_csv_file`: invalid type: map, expected a sequence");
    // What remains is the answer to "not json", a line from which no id could be read.
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(rest[0].contains("err"));
}

// The first run stores the onboarding in the database and leaves the key file beside it. The
// second is a new process, so its answer of true can come only from what is in the folder.
TEST_F(ConsoleTest, TheDeveloperKeyFileLetsALaterRunOpenTheFolder) {
    ASSERT_EQ(run({R"({"cmd":"complete_onboarding"})"}).exit_code, 0);
    const fs::path key_file = data_dir() / "dev-keyring.txt";
    ASSERT_TRUE(fs::exists(key_file));
    // The mask drops special bits such as set-user-id, leaving exactly 0600 to compare.
    EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Exactly 64 characters, so there is no line end after the key.
    EXPECT_EQ(read_file(key_file).size(), 64u);

    const ConsoleRun again = run({R"({"cmd":"check_onboarding"})"}, "--keyring memory");
    EXPECT_EQ(again.exit_code, 0) << again.stderr_text;
    ASSERT_EQ(again.lines.size(), 1u);
    EXPECT_EQ(again.lines[0], json::parse(R"({"ok":true})"));
}

TEST_F(ConsoleTest, AStartUpFailureExitsWith101AndAnswersNothing) {
    // A run without input still performs the whole start-up, which creates the database and the
    // key file changed below.
    ASSERT_EQ(run({}).exit_code, 0);
    // Another valid key: the database no longer opens.
    std::ofstream(data_dir() / "dev-keyring.txt", std::ios::trunc) << std::string(64, 'a');
    // The line is waiting in the input, yet it must get no answer, because the start-up fails
    // before the session begins.
    const ConsoleRun r = run({R"({"cmd":"health_check"})"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_NE(r.stderr_text.find("Failed to open database: Encryption error"), std::string::npos) << r.stderr_text;
}

// A failed start must leave the folder as it found it: no new key file, and a database equal byte
// for byte. Putting the old key back then has to open the same data again. A fresh key stored here
// would not fit the existing database.
TEST_F(ConsoleTest, AMissingKeyBesideTheDatabaseStoresNoneAndSaysSo) {
    ASSERT_EQ(run({}).exit_code, 0);
    const fs::path key_file = data_dir() / "dev-keyring.txt";
    const std::string key = read_file(key_file);
    // Read after the first run has ended, so no process is still writing to the file.
    const std::string bytes = read_file(data_dir() / "kovalo.db");
    fs::remove(key_file);

    const ConsoleRun r = run({R"({"cmd":"health_check"})"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_NE(r.stderr_text.find("Failed to open database: Encryption error: The key of the existing database is "
                                 "missing from the keyring"),
              std::string::npos)
        << r.stderr_text;
    EXPECT_FALSE(fs::exists(key_file)) << "no new key stored";
    EXPECT_EQ(read_file(data_dir() / "kovalo.db"), bytes);

    std::ofstream(key_file) << key;
    const ConsoleRun restored = run({R"({"cmd":"health_check"})"});
    EXPECT_EQ(restored.exit_code, 0) << restored.stderr_text;
    ASSERT_EQ(restored.lines.size(), 1u);
    EXPECT_TRUE(restored.lines[0].contains("ok"));
}

// Each bad line is followed by a health_check with an odd id, so the answers 1, 3 and 5 show that
// the session went on after every refusal.
TEST_F(ConsoleTest, HostileLinesGetAnErrorLineAndTheNextLineIsServed) {
    // 100000 arrays inside each other. The refusal cannot be matched by id, as its answer carries
    // none.
    const std::string deep_id = std::string(100000, '[') + std::string(100000, ']');
    // Sparse: one byte over the limit without writing 100 MB.
    const fs::path large = tmp_ / "large.csv";
    std::ofstream(large).close();
    // 100 * 1024 * 1024 + 1 = 104857601, against the 104857600 named in the message.
    fs::resize_file(large, 100 * 1024 * 1024 + 1);
    const auto preview = [](int id, const std::string& path) {
        return R"({"id":)" + std::to_string(id) + R"(,"cmd":"preview_csv_file","args":{"fileBytes":{"$file":")" +
               path + R"("}}})";
    };
    const ConsoleRun r = run({
        R"({"id":)" + deep_id + R"(,"cmd":"health_check"})",
        R"({"id":1,"cmd":"health_check"})",
        preview(2, "/dev/zero"),
        R"({"id":3,"cmd":"health_check"})",
        preview(4, large.string()),
        R"({"id":5,"cmd":"health_check"})",
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    std::map<json, json> by_id;
    std::vector<json> without_id;
    for (const json& line : r.lines) {
        if (line.contains("id")) {
            by_id[line["id"]] = line;
        } else {
            without_id.push_back(line);
        }
    }
    ASSERT_EQ(without_id.size(), 1u);
    EXPECT_EQ(without_id[0], json::parse(R"({"err":"\"id\" is nested too deeply"})"));
    for (int served : {1, 3, 5}) EXPECT_TRUE(by_id[served].contains("ok")) << served;
    // /dev/zero has no end, so the answer also shows that the console does not try to read a file
    // to its end before refusing it.
    EXPECT_EQ(by_id[2]["err"], "/dev/zero is larger than 104857600 bytes");
    EXPECT_EQ(by_id[4]["err"], large.string() + " is larger than 104857600 bytes");
}

// Starts the program directly, because run() always passes --data-dir. The code 2 keeps wrong use
// apart from the 101 of a failed start-up.
TEST_F(ConsoleTest, WithoutADataFolderItOnlyExplainsItsUse) {
    const std::string console = std::string(KOVALO_BINARY_DIR) + "/kovalo-console";
    const int status = std::system(("'" + console + "' > /dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace kovalo
