// The bytes one run leaves in the store, through the real import and
// run_backtest commands: its settings' texts, its results row and every
// trade with its legs. Pinned so that a reshaping of how a run is built and
// stored cannot change what earlier versions wrote and later ones read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "backtest_fixture_test.h"
#include "support/store_snapshot.h"

namespace kovalo::commands {
namespace {

using test::json;

// FNV-1a: a digest that is the same on every build.
std::uint64_t digest(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

class StoredRunBytes : public test::BacktestCommandsTest {};

TEST_F(StoredRunBytes, OneRunThroughTheRealCommandsStoresTheseBytes) {
    const int64_t instrument = add_instrument("7203");
    add_prices(instrument, test::swinging_closes(300));
    json req = test::backtest_request(instrument);
    req["strategy_composition"] =
        test::composition({test::ma_cross(2, 5), test::ma_cross(5, 25), test::macd(12, 26, 9)}, "Any");
    req["stop_loss_pct"] = "0.2";
    // Fixed shares leave cash for buys while long: trades of several legs.
    req["position_sizing"] = {{"sizing_type", "FixedShares"}, {"fixed_shares", 100}, {"fixed_amount", nullptr}};
    const app::Answer a = run(req);
    ASSERT_TRUE(a.ok) << a.text;

    const std::set<std::string> times = {"created_at", "completed_at", "updated_at", "imported_at"};
    const test::TableSnapshot stored = with_conn([&](db::Connection& c) { return test::snapshot_tables(c, times); });
    const auto joined = [&](const char* table) {
        std::string all;
        for (const std::string& row : stored.at(table)) all += row + "\n";
        return all;
    };
    const std::string run_row = joined("backtests"), results = joined("backtest_results"),
                      trades = joined("backtest_trades");
    ASSERT_EQ(stored.at("backtests").size(), 1u);
    ASSERT_GE(stored.at("backtest_trades").size(), 2u);
    EXPECT_EQ(query_text("SELECT params_json FROM backtests"),
              R"({"strategies":[{"type":"MovingAverageCross","short_period":2,"long_period":5},)"
              R"({"type":"MovingAverageCross","short_period":5,"long_period":25},)"
              R"({"type":"Macd","fast_period":12,"slow_period":26,"signal_period":9}],"combining_mode":"Any"})");
    EXPECT_EQ(query_text("SELECT legs_json FROM backtest_trades WHERE legs_json IS NOT NULL ORDER BY id LIMIT 1"),
              R"([{"date":"2023-03-02","price":"1055","quantity":100},{"date":"2023-03-08","price":"1116","quantity":100},)"
              R"({"date":"2023-03-13","price":"1162","quantity":100}])");
    // Every column of every row, as this version writes them.
    EXPECT_EQ(digest(run_row), 12295059335183500984u) << run_row;
    EXPECT_EQ(digest(results), 10622012034064822546u) << results;
    EXPECT_EQ(digest(trades), 9308648001795567035u) << trades;
}

}  // namespace
}  // namespace kovalo::commands
