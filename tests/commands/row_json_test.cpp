// The page's JSON forms of stored rows and the enumerations' JSON names, on
// rows read back from a real, keyed database file.
#include "commands/row_json.h"

#include <gtest/gtest.h>

#include "db/backtests.h"
#include "db/instruments.h"
#include "support/db_fixture.h"

namespace kovalo::commands {
namespace {

using namespace db;

// Fixes the exact JSON that stored backtests and instruments turn into, down to key order, and the
// names their enumerations take there. Each kind of row is tested in two forms: a writer that adds
// text to a string, and a function that returns an object whose keys can be read singly. Backtests
// go through the database, being inserted, adjusted by SQL and reread before they are written out,
// while instruments are built in memory.
TEST(Enumerations, JsonNames) {
    const char* instrument[] = {"Stock", "Etf", "Reit", "Other"};
    // Names and values are paired by position, here and in the loops below, so a value added to
    // one of these lists needs its name at the same place in the array.
    for (size_t i = 0; i < kAllInstrumentTypes.size(); ++i)
        EXPECT_EQ(instrument_type_json_name(kAllInstrumentTypes[i]), instrument[i]);
    const char* action[] = {"Split", "ReverseSplit", "Dividend"};
    for (size_t i = 0; i < kAllActionTypes.size(); ++i) EXPECT_EQ(action_type_json_name(kAllActionTypes[i]), action[i]);
    const char* status[] = {"Pending", "Running", "Completed", "Failed", "Cancelled"};
    for (size_t i = 0; i < kAllBacktestStatuses.size(); ++i)
        EXPECT_EQ(backtest_status_json_name(kAllBacktestStatuses[i]), status[i]);
    const char* strategy[] = {"MovingAverageCross", "Breakout",    "RsiReversal", "BollingerBands",
                              "Combined",           "DeviationRate", "BuyAndHold", "PeriodicBuy",
                              "Macd",               "Stochastic",  "DonchianBreakout"};
    for (size_t i = 0; i < kAllStrategyTypes.size(); ++i)
        EXPECT_EQ(strategy_type_json_name(kAllStrategyTypes[i]), strategy[i]);
}

class RowJson : public test::DbFixture {
protected:
    // The base set-up runs first because add_instrument works on the database it prepares. The id
    // is kept since each backtest refers to an instrument.
    void SetUp() override {
        DbFixture::SetUp();
        instrument_ = add_instrument("7203");
    }

    Backtest insert(const NewBacktest& b) {
        auto r = insert_backtest(conn(), b);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : format_app_error(r.error()));
        return r.ok() ? *r : Backtest{};
    }

    // Fetches the row again, because a Backtest already in hand does not follow later SQL changes.
    Backtest reread(int64_t id) {
        auto r = select_backtest(conn(), id);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : format_app_error(r.error()));
        return r.ok() ? *r : Backtest{};
    }

    int64_t instrument_ = 0;
};

TEST_F(RowJson, TheJsonFormOfAStoredRun) {
    NewBacktest in = test::sample_new_backtest(instrument_);
    // Set while take_profit_pct stays empty, so one row shows both a decimal, written as a quoted
    // string, and a null.
    in.stop_loss_pct = *Decimal::parse_plain("0.05");
    Backtest b = insert(in);
    // A fixed time makes the whole text comparable. The stored form has a space between date and
    // time, and the JSON must have a T: 2024-05-01 09:30:00 becomes 2024-05-01T09:30:00.
    exec("UPDATE backtests SET created_at = '2024-05-01 09:30:00'");
    b = reread(b.id);
    std::string out;
    write_backtest_json(b, out);
    const std::string id = std::to_string(b.id);
    const std::string inst = std::to_string(instrument_);
    // The columns that hold JSON, such as params_json, are expected as strings with escaped
    // quotes, not as nested objects.
    EXPECT_EQ(out,
              R"({"id":)" + id + R"(,"name":"RSI 14","instrument_id":)" + inst +
                  R"(,"status":"Pending","from_date":"2023-01-04","to_date":"2024-03-29",)"
                  R"("strategy_type":"RsiReversal",)"
                  R"("params_json":"{\"strategies\":[{\"type\":\"RsiReversal\",\"period\":14,\"oversold\":\"30\",)"
                  R"(\"overbought\":\"70\"}],\"combining_mode\":\"Unanimous\"}",)"
                  R"("initial_cash":"1000000","commission_json":"{\"rate\":\"0.001\",\"minimum\":\"0\"}",)"
                  R"("slippage_json":"{\"rate\":\"0.001\"}","engine_version":"1.0.0","lot_size":100,)"
                  R"("order_validity_days":1,"tags":"","memo":"","is_favorite":false,"adjustment_method":"none",)"
                  R"("created_at":"2024-05-01T09:30:00","completed_at":null,)"
                  R"("position_sizing_json":"{\"sizing_type\":\"AllIn\",\"fixed_shares\":null,\"fixed_amount\":null}",)"
                  R"("take_profit_pct":null,"stop_loss_pct":"0.05","order_type_json":null,"allow_short":false})");

    ASSERT_TRUE(update_backtest_status(conn(), b.id, BacktestStatus::Completed).ok());
    // Runs after the status update so that the fixed completion time is the one that remains. The
    // strategy is stored in lower case as combined and must come out as Combined.
    exec("UPDATE backtests SET completed_at = '2024-05-01 09:31:07', strategy_type = 'combined'");
    const OrderedJson j = backtest_json(reread(b.id));
    EXPECT_EQ(j["status"], "Completed");
    EXPECT_EQ(j["completed_at"], "2024-05-01T09:31:07");
    EXPECT_EQ(j["strategy_type"], "Combined");
    // The keys above are checked singly, so the count is what catches one added or dropped; it
    // equals the number of keys in the full text earlier in this test.
    ASSERT_EQ(j.size(), 25u);
}

TEST(InstrumentJson, ElevenKeysInOrderWithNullsForAbsentValues) {
    Instrument in;
    in.id = 3;
    in.code = "1343";
    // The quotes inside the name must come out escaped, or the text would no longer be valid JSON.
    in.name = "NEXT FUNDS \"REIT\"";
    in.market_code = "JP";
    in.instrument_type = InstrumentType::Other;
    in.is_active = true;
    // Starting with a bracket shows that the writer appends to the string and leaves what is
    // already there, which lets a caller build an array piece by piece.
    std::string out = "[";
    write_instrument_json(in, out);
    out += "]";
    EXPECT_EQ(out,
              R"([{"id":3,"code":"1343","name":"NEXT FUNDS \"REIT\"","market_code":"JP","market_name":null,)"
              R"("sector_code":null,"sector_name":null,"instrument_type":"Other","listed_at":null,"delisted_at":null,)"
              R"("is_active":true}])");

    // A one-digit month checks the padding: September must be written as 09.
    in.listed_at = Date{std::chrono::year(2001), std::chrono::month(9), std::chrono::day(10)};
    in.instrument_type = InstrumentType::Etf;
    in.is_active = false;
    const OrderedJson j = instrument_json(in);
    EXPECT_EQ(j["listed_at"], "2001-09-10");
    EXPECT_EQ(j["instrument_type"], "Etf");
    EXPECT_EQ(j["is_active"], false);
}

TEST(InstrumentJson, TextThatIsNotUtf8DoesNotThrow) {
    Instrument in;
    // Neither byte can occur in UTF-8. The JSON library throws on such text by default, so the
    // writer has to replace it: each bad byte becomes U+FFFD, the bytes EF BF BD, giving two of
    // them here.
    in.name = std::string("\xff\xfe", 2);
    std::string out;
    write_instrument_json(in, out);
    EXPECT_NE(out.find("\"name\":\"\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos) << out;
}

}  // namespace
}  // namespace kovalo::commands
