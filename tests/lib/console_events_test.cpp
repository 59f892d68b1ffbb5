// Background runs through kovalo-console as a child process: the events of
// their jobs come out as lines of their own beside the answers, one per
// started run, and the console waits for running jobs at the end of its
// input.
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

#include "commands/backtest_fixture_test.h"
#include "db/data_sources.h"
#include "db/instruments.h"
#include "db/open.h"
#include "db/prices.h"
#include "support/temp_dir.h"

namespace kovalo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string. Binary mode keeps the bytes as the console
// wrote them.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What one finished console process left behind, sorted into answers and events.
struct Session {
    int exit_code = -1;
    // The key is a JSON value, so the string "a" and the number 1 can both be ids. A second answer
    // with the same id would overwrite the first, which is why order is kept as well.
    std::map<json, json> answers;  // by the input line's id
    std::vector<json> events;      // {"event":..., "payload":...}, in output order
    // Only answers whose "ok" is an integer get an entry, so errors and null results do not appear
    // here.
    std::vector<std::string> order;  // "answer:ID" / "event:ID" by backtest id
    std::string stderr_text;
};

// Every call of run is a new process on the same data folder. What one run stored is there for the
// next, but nothing kept in memory is.
class ConsoleEvents : public ::testing::Test {
protected:
    // Blocks until the console has exited, so the output files are complete when they are read.
    // The whole input is written beforehand, and the console meets the end of its input right
    // after the last line.
    Session run(const std::vector<json>& input) {
        const fs::path in = tmp_ / "in.txt", out = tmp_ / "out.txt", err = tmp_ / "err.txt";
        {
            // The inner block closes the stream, which flushes it, before the console opens the
            // file.
            std::ofstream f(in);
            for (const json& l : input) f << l.dump() << "\n";
        }
        const std::string console = std::string(KOVALO_BINARY_DIR) + "/kovalo-console";
        const std::string cmd = "'" + console + "' --data-dir '" + data_dir().string() + "' < '" + in.string() +
                                "' > '" + out.string() + "' 2> '" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        Session s;
        // system() returns a wait status, not an exit code. A child that did not exit normally
        // counts as -1, which cannot be mistaken for success.
        s.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        s.stderr_text = read_file(err);
        std::istringstream lines(read_file(out));
        for (std::string l; std::getline(lines, l);) {
            // With exceptions turned off, a bad line gives a discarded value, so it is reported
            // with its text instead of ending the test by a throw.
            const json line = json::parse(l, nullptr, false);
            EXPECT_FALSE(line.is_discarded()) << "not a JSON line: " << l;
            if (line.contains("event")) {
                s.events.push_back(line);
                // An integer dumps as plain digits, for example "event:12", the same text that
                // std::to_string gives when the test counts the entries.
                s.order.push_back("event:" + line["payload"]["backtest_id"].dump());
            } else {
                EXPECT_TRUE(line.contains("id")) << l;
                s.answers[line["id"]] = line;
                if (line.contains("ok") && line["ok"].is_number_integer())
                    s.order.push_back("answer:" + line["ok"].dump());
            }
        }
        return s;
    }

    // Creates the data folder through the console, then stores instruments
    // and prices in it directly, the way an import leaves them.
    void seed() {
        // The first run leaves the database and dev-keyring.txt behind, and its process has ended
        // before the file is opened here.
        ASSERT_EQ(run({json{{"cmd", "health_check"}, {"id", 0}}}).exit_code, 0);
        db::DatabaseKey key;
        const std::string hex = read_file(data_dir() / "dev-keyring.txt");
        // The length is checked before the copy because the digits are written straight into the
        // key's own input area, which must not be overrun.
        ASSERT_LE(hex.size(), key.input_area().size());
        hex.copy(key.input_area().data(), hex.size());
        ASSERT_TRUE(key.accept_input(hex.size()));
        auto conn = db::open_encrypted_database(data_dir() / "kovalo.db", std::move(key));
        ASSERT_TRUE(conn.ok()) << db::format_app_error(conn.error());

        db::NewDataSource source;
        source.source_type = db::SourceType::SbiHyperSbi2;
        source.source_name = "SBI";
        auto source_row = db::insert_data_source(*conn, source);
        ASSERT_TRUE(source_row.ok());
        // The order fixes the indexes the test uses: instruments_[0] is 7203 with 260 closes and
        // instruments_[1] is 6758 with 600, enough for the longer run.
        for (const char* code : {"7203", "6758"}) {
            db::NewInstrument instrument;
            instrument.code = code;
            instrument.name = std::string(code) + " Corp";
            instrument.market_code = "JP";
            auto row = db::upsert_instrument(*conn, instrument);
            ASSERT_TRUE(row.ok());
            instruments_.push_back(row->id);
            std::vector<db::NewDailyPriceRaw> raw;
            std::vector<db::NewDailyPriceAdjusted> adjusted;
            for (const auto& d : test::swinging_closes(code == std::string("7203") ? 260 : 600)) {
                // Each day spans 5 either side of its close, so a close of 100 gives a high of 105
                // and a low of 95. Raw and adjusted rows get the same prices.
                const Decimal high = *d.close.add(test::dec("5")), low = *d.close.sub(test::dec("5"));
                raw.push_back({row->id, d.date, d.close, high, low, d.close, 10000, source_row->id});
                adjusted.push_back({row->id, d.date, d.close, high, low, d.close, 10000});
            }
            ASSERT_TRUE(db::upsert_raw_prices(*conn, raw).ok());
            ASSERT_TRUE(db::replace_adjusted_prices(*conn, row->id, adjusted).ok());
        }
    }

    // The id is that of the input line. The backtest id is a different number, known only from the
    // answer's "ok".
    static json start(const std::string& id, const json& request) {
        return json{{"id", id}, {"cmd", "start_backtest"}, {"args", {{"request", request}}}};
    }

    fs::path data_dir() const { return tmp_ / "data"; }

    test::TempDir tmp_;
    std::vector<int64_t> instruments_;
};

TEST_F(ConsoleEvents, EveryStartedRunEndsWithItsOneEventLine) {
    seed();
    json long_run = test::backtest_request(instruments_[1]);
    long_run["to_date"] = "2025-06-30";
    long_run["strategy_composition"] = test::composition({test::macd(12, 26, 9), test::rsi(14)}, "Majority");
    json engine_error = test::backtest_request(instruments_[0]);
    // A period of 0 gets past the start, so this run is given an id and fails later in its job. It
    // must end with an error event, not an error answer.
    engine_error["strategy_composition"] = test::composition({test::ma_cross(0, 25)});
    json refused = test::backtest_request(instruments_[0]);
    // An earlier from_date asks for prices that are not there, so the start itself is refused: no
    // id and no event.
    refused["from_date"] = "2023-12-01";

    const Session s = run({
        start("a", test::backtest_request(instruments_[0])),
        start("b", long_run),
        start("c", engine_error),
        start("d", refused),
        json{{"id", "e"}, {"cmd", "cancel_backtest"}, {"args", {{"backtestId", 999}}}},
    });
    // The input ends right after the starts: the jobs finish all the same.
    EXPECT_EQ(s.exit_code, 0) << s.stderr_text;
    ASSERT_EQ(s.answers.size(), 5u);
    EXPECT_EQ(s.answers.at("d")["err"].get<std::string>().rfind("Insufficient price data: ", 0), 0u) << s.answers.at("d");
    // Cancelling an id that belongs to no run is answered with null and is not an error.
    EXPECT_EQ(s.answers.at("e"), json::parse(R"({"id":"e","ok":null})"));

    std::map<std::string, int64_t> ids;
    for (const char* key : {"a", "b", "c"}) {
        ASSERT_TRUE(s.answers.at(key)["ok"].is_number_integer()) << s.answers.at(key);
        ids[key] = s.answers.at(key)["ok"].get<int64_t>();
    }
    ASSERT_EQ(s.events.size(), 3u) << "one per started run, none for the refused one";
    std::map<int64_t, json> by_run;
    for (const json& e : s.events) by_run[e["payload"]["backtest_id"].get<int64_t>()] = e;
    // Three events for three different ids mean that no run reported twice while another stayed
    // silent.
    ASSERT_EQ(by_run.size(), 3u);
    for (const char* key : {"a", "b"}) {
        const json& e = by_run.at(ids[key]);
        EXPECT_EQ(e["event"], "backtest:complete") << key;
        EXPECT_EQ(e["payload"]["detail"]["backtest"]["id"], ids[key]);
        EXPECT_EQ(e["payload"]["detail"]["backtest"]["status"], "Completed");
    }
    EXPECT_EQ(by_run.at(ids["c"]),
              json({{"event", "backtest:error"},
                    {"payload",
                     {{"backtest_id", ids["c"]},
                      {"error", "Data conversion error: Invalid parameter: MA periods must be > 0"}}}}));

    // Whichever came first, a run's answer and its event are both there.
    for (const auto& [key, id] : ids) {
        int answers = 0, events = 0;
        for (const std::string& o : s.order) {
            // Each comparison adds 0 or 1. Only the count is checked, since a short job may finish
            // before its answer is printed.
            answers += o == "answer:" + std::to_string(id);
            events += o == "event:" + std::to_string(id);
        }
        EXPECT_EQ(answers, 1) << key;
        EXPECT_EQ(events, 1) << key;
    }

    // The detail an event carried is what the store answers later.
    const Session later = run({json{{"id", 1}, {"cmd", "get_backtest_detail"}, {"args", {{"backtestId", ids["a"]}}}}});
    ASSERT_EQ(later.answers.size(), 1u);
    EXPECT_EQ(later.answers.at(1)["ok"], by_run.at(ids["a"])["payload"]["detail"]);
}

}  // namespace
}  // namespace kovalo
