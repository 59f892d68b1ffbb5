// The detail texts the page receives, pinned byte for byte: the answer of a
// run and the later get_backtest_detail of it, on a run that has every part
// (benchmark, warm-up warning, trades of one and of several fills, a name the
// JSON writer must escape). The digests were taken from the tree-built
// answers, before the detail was written straight into its text, so the
// direct writers are held to the bytes the page has always had.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <string>

#include "backtest_fixture_test.h"
#include "commands/backtest_detail.h"
#include "core/json_read.h"
#include "support/store_snapshot.h"
#include "support/values.h"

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

// The two timestamps are the clock's; everything else is the run's own.
std::string without_times(const std::string& text) {
    static const std::regex times("\"(created_at|completed_at)\":\"[^\"]*\"");
    return std::regex_replace(text, times, "\"$1\":\"T\"");
}

class DetailBytes : public test::BacktestCommandsTest {};

TEST_F(DetailBytes, TheAnswerOfARunAndItsLaterDetailAreTheseBytes) {
    const int64_t instrument = add_instrument("7203");
    add_prices(instrument, test::swinging_closes(300));
    const int64_t benchmark = add_instrument("1306");
    add_prices(benchmark, test::weekday_closes(
                              280, [](int i) { return Decimal::from_i64(2000 + (i * 37) % 101); },
                              test::ymd(2023, 1, 16)));
    json req = test::backtest_request(instrument);
    req["name"] = "検証 \"quoted\" back\\slash\ttab\x01\x1f\x7f/";
    req["benchmark_instrument_id"] = benchmark;
    req["strategy_composition"] =
        test::composition({test::ma_cross(2, 5), test::rsi(14), test::macd(12, 26, 9)}, "Any");
    req["stop_loss_pct"] = "0.2";
    req["take_profit_pct"] = "0.15";
    req["initial_cash"] = "1000000.50";
    // Fixed shares leave cash for buys while long: trades of several legs.
    req["position_sizing"] = {{"sizing_type", "FixedShares"}, {"fixed_shares", 100}, {"fixed_amount", nullptr}};
    // Fewer bars than MACD's warm-up asks for: the warning is stored.
    req["from_date"] = "2023-09-01";

    const lib::Answer a = run(req);
    ASSERT_TRUE(a.ok) << a.text;
    const json d = json::parse(a.text);
    ASSERT_TRUE(d.contains("warmup_warning"));
    ASSERT_TRUE(d.contains("benchmark_equity_curve"));
    ASSERT_GE(d["trades"].size(), 2u);
    bool several_legs = false;
    for (const json& t : d["trades"]) several_legs = several_legs || t["legs_json"].is_string();
    ASSERT_TRUE(several_legs);

    const std::string answered = without_times(a.text);
    EXPECT_EQ(answered.size(), 15821u);
    EXPECT_EQ(digest(answered), 3407293124194249261u) << answered;
    EXPECT_EQ(detail(d["backtest"]["id"].get<int64_t>()).text, a.text);

    // And the rows it left, every column but the clock's.
    const std::set<std::string> times = {"created_at", "completed_at", "updated_at", "imported_at"};
    const test::TableSnapshot stored = with_conn([&](db::Connection& c) { return test::snapshot_tables(c, times); });
    std::string rows;
    for (const char* table : {"backtests", "backtest_results", "backtest_trades"})
        for (const std::string& row : stored.at(table)) rows += row + "\n";
    EXPECT_EQ(digest(rows), 742972533997211577u) << rows;
}

// Stored series in forms this system does not write (by hand, or by another
// version) still give the tree's bytes: the values are written again rather
// than the stored texts copied.
TEST_F(DetailBytes, StoredSeriesInOtherFormsAreWrittenFromTheirValues) {
    const int64_t instrument = add_instrument("7203");
    add_prices(instrument, test::swinging_closes(60));
    const int64_t benchmark = add_instrument("1306");
    add_prices(benchmark, test::swinging_closes(60));
    json req = test::backtest_request(instrument);
    req["benchmark_instrument_id"] = benchmark;
    const int64_t id = run_ok(req);
    const std::string where = " WHERE backtest_id = " + std::to_string(id);
    for (const char* curve : {R"(["007","-0","1.50"])", R"(["7","-0.00","1.5"])", R"([ "1", 2 ])", R"(["1","2"])", "[]"})
        for (const char* dates : {R"(["2023-01-02","x"])", R"([ "2023-01-02" ])", R"(["\u0041"])", "[]"}) {
            exec("UPDATE backtest_results SET equity_curve_json = '" + std::string(curve) +
                 "', equity_curve_dates_json = '" + dates + "', benchmark_equity_curve_json = '" + curve +
                 "', benchmark_equity_dates_json = '" + dates + "'" + where);
            const auto tree = with_conn([&](db::Connection& c) {
                auto d = select_backtest_detail(c, id);
                return d.ok() ? compact_json_text(backtest_detail_json(*d)) : std::string("failed");
            });
            const lib::Answer a = detail(id);
            ASSERT_TRUE(a.ok) << a.text;
            EXPECT_EQ(a.text, tree) << curve << " " << dates;
        }
}

// The direct writer against the tree on details no run produces: every
// optional absent and present, texts the serializer must escape or mend.
TEST(DetailWriter, WritesTheTreesBytesWhateverTheDetailHolds) {
    BacktestDetail full;
    db::Backtest& b = full.backtest;
    b.id = 9;
    b.name = "bad \xff\xfe utf-8 \xe6\x97 and \"quotes\"\n";
    b.instrument_id = -3;
    b.status = db::BacktestStatus::Running;
    b.from_date = test::ymd(1999, 12, 31);
    b.to_date = test::ymd(2000, 2, 29);
    b.strategy_type = db::StrategyType::DonchianBreakout;
    b.params_json = R"({"a":"\u0001"})";
    b.initial_cash = test::dec("-0.0000000000000000000000000001");
    b.lot_size = INT64_MIN;
    b.order_validity_days = INT64_MAX;
    b.tags = "タグ,\x01";
    b.memo = "\\\b\f\r\t";
    b.is_favorite = true;
    b.created_at = Timestamp{std::chrono::sys_days{test::ymd(2024, 2, 29)}} + std::chrono::seconds{86399};
    b.completed_at = b.created_at;
    b.take_profit_pct = test::dec("79228162514264337593543950335");
    b.order_type_json = "{}";
    b.allow_short = true;
    full.result.trade_count = -1;
    full.result.benchmark_return = test::dec("0.5");
    full.result.equity_curve_json = R"(["1","2.50"])";
    full.result.benchmark_equity_curve_json = "[]";
    full.result.benchmark_equity_dates_json = "";
    full.result.warmup_warning = "ウォームアップ";
    db::BacktestTrade open;
    open.entry_date = test::ymd(2024, 1, 4);
    open.entry_price = test::dec("1500.00");
    open.direction = "short";
    db::BacktestTrade closed = open;
    closed.id = 2;
    closed.exit_date = test::ymd(2024, 1, 5);
    closed.exit_price = test::dec("0.000");
    closed.net_profit = test::dec("-12.5");
    closed.legs_json = R"([{"date":"2024-01-04"}])";
    full.trades = {open, closed};
    full.equity_curve = {test::dec("0"), test::dec("-1.10"), test::dec("123456789012345678901234.5678")};
    full.equity_curve_dates = {"2024-01-04", "", "\x1f\xc3"};
    full.market_code = "JP";
    full.adjustment_method = "split_only";
    full.benchmark_equity_curve = std::vector<Decimal>{};
    full.benchmark_equity_dates = std::vector<std::string>{"x"};
    full.warmup_warning = "w";

    BacktestDetail bare;
    bare.backtest.name = "";

    for (const BacktestDetail* d : {&full, &bare}) {
        std::string direct;
        write_backtest_detail(*d, direct);
        EXPECT_EQ(direct, compact_json_text(backtest_detail_json(*d)));
        EXPECT_EQ(backtest_detail_text(*d).text, direct);
    }
}

// The stored series are read without a JSON tree when they have the form
// this system writes; every text must still read as the JSON reader reads
// it, to the same values and scales, or to its same error.
TEST(StoredSeriesReading, TheShortPathReadsWhatTheJsonReaderReads) {
    const std::string wide = "\"79228162514264337593543950335\"";  // 2^96 - 1
    for (const std::string& text : std::vector<std::string>{
             "[]", "[\"1\"]", R"(["1000000.50","-0.0010","0","-0","007","1018426.8040338645418326693227"])",
             "[" + wide + "]", R"(["79228162514264337593543950336"])",  // one past: rounds or fails as the reader does
             R"(["0.00000000000000000000000000001"])",                  // scale 29
             R"(["1.000000000000000000000000000000"])",                 // 31 digits
             R"(["12345678901234567890.123456789"])",                   // 29 digits
             R"(["1e3"])", R"(["+1"])", R"([".5"])", R"(["5."])", R"([""])", R"(["1",])", R"(["1""2"])",
             R"([ "1"])", R"(["1"] )", R"([1,2.5])", R"(["1",2])", R"(["a"])", R"(["\u0031"])", "[", "", R"(["1")"}) {
        const auto expected = [&]() -> Result<std::vector<Decimal>, std::string> {
            KV_TRY(const Json parsed, parse_json_text(text));
            return read_sequence(parsed, read_decimal);
        }();
        const auto got = parse_equity_curve_json(text);
        ASSERT_EQ(got.ok(), expected.ok()) << text;
        if (!got.ok()) {
            EXPECT_EQ(got.error(), expected.error()) << text;
            continue;
        }
        ASSERT_EQ(got->size(), expected->size()) << text;
        for (size_t i = 0; i < got->size(); ++i) EXPECT_TRUE((*got)[i].same_representation((*expected)[i])) << text;
    }
    for (const std::string& text : std::vector<std::string>
         {"[]", R"(["2023-01-02","","x y","~"])", R"(["a\"b"])", R"(["a\\b"])", R"(["\t"])", "[\"\x01\"]",
          "[\"\x7f\"]", R"(["日付"])", "[\"\xff\"]", R"(["1",])", R"(["1",5])", R"([ "1"])", R"(["1")"}) {
        const auto expected = [&]() -> Result<std::vector<std::string>, std::string> {
            KV_TRY(const Json parsed, parse_json_text(text));
            return read_sequence(parsed, read_string);
        }();
        const auto got = parse_equity_dates_json(text);
        ASSERT_EQ(got.ok(), expected.ok()) << text;
        if (got.ok())
            EXPECT_EQ(*got, *expected) << text;
        else
            EXPECT_EQ(got.error(), expected.error()) << text;
    }
}

}  // namespace
}  // namespace kovalo::commands
