// Reading, pre-checking and validating a backtest request, and the texts a
// request leaves in its run's row.
#include "commands/backtest_request.h"

#include <gtest/gtest.h>

#include <string>

#include "backtest_fixture_test.h"

namespace kovalo::commands {
namespace {

using test::json;

// Instrument 1 need not exist: reading, pre-checks and validation are given the request alone and
// no database. Each call builds a new object, so a test can edit its own.
json full_request() { return test::backtest_request(1); }

// --- reading ---------------------------------------------------------------------

TEST(BacktestRequestReading, FirstMissingRequiredFieldInDeclarationOrder) {
    struct Case {
        const char* what;
        // The keys to erase. The order they are listed in has no bearing on which one is reported.
        std::vector<const char*> removed;
        const char* message;
    };
    // The required fields are reported one at a time. nlohmann::json keeps object keys sorted, so
    // a reader that walked the object would name them alphabetically; these cases pin the
    // request's own field order instead. With to_date and from_date both gone, the answer names
    // from_date.
    const Case cases[] = {
        {"everything", {"name", "instrument_id", "from_date", "to_date", "strategy_composition", "initial_cash",
                        "position_sizing", "commission", "slippage"},
         "missing field `name`"},
        // Alphabetically initial_cash would come first.
        {"composition before cash", {"initial_cash", "strategy_composition"}, "missing field `strategy_composition`"},
        // Alphabetically commission would come first.
        {"sizing before commission", {"commission", "position_sizing"}, "missing field `position_sizing`"},
        {"dates in order", {"to_date", "from_date"}, "missing field `from_date`"},
        {"slippage alone", {"slippage"}, "missing field `slippage`"},
    };
    for (const Case& c : cases) {
        json req = full_request();
        for (const char* key : c.removed) req.erase(key);
        auto r = read_run_backtest_request(req);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
    }
}

TEST(BacktestRequestReading, WrongKindsAreRefusedWithTheReadersMessage) {
    struct Case {
        const char* key;
        json value;
        const char* message;
    };
    // An integer outside the range is an invalid value, another JSON kind an invalid type.
    // 4294967296 is 2 to the power of 32, one more than a u32 holds. 1.0 is refused as an i64
    // although it is whole, since the kind counts and not the amount. allow_short and order_type
    // may be left out but not be null, unlike lot_size in the next test.
    const Case cases[] = {
        {"lot_size", -1, "invalid value: integer `-1`, expected u32"},
        {"lot_size", 1.5, "invalid type: floating point `1.5`, expected u32"},
        {"lot_size", 4294967296, "invalid value: integer `4294967296`, expected u32"},
        {"order_validity_days", "3", "invalid type: string \"3\", expected u32"},
        {"allow_short", nullptr, "invalid type: null, expected a boolean"},
        {"order_type", nullptr, "invalid type: null, expected internally tagged enum OrderType"},
        {"instrument_id", 1.0, "invalid type: floating point `1.0`, expected i64"},
        {"instrument_id", "7", "invalid type: string \"7\", expected i64"},
        {"name", 5, "invalid type: integer `5`, expected a string"},
        {"initial_cash", nullptr, "invalid type: null, expected a Decimal type representing a fixed-point number"},
        {"initial_cash", true, "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number"},
        {"benchmark_instrument_id", "2", "invalid type: string \"2\", expected i64"},
    };
    for (const Case& c : cases) {
        // One field is spoiled in an otherwise complete request, so the message can only be about
        // that field.
        json req = full_request();
        req[c.key] = c.value;
        auto r = read_run_backtest_request(req);
        ASSERT_FALSE(r.ok()) << c.key << " = " << c.value.dump();
        EXPECT_EQ(r.error(), c.message) << c.key << " = " << c.value.dump();
    }
}

TEST(BacktestRequestReading, OptionalFieldsDefaultAndNullMeansNone) {
    auto bare = read_run_backtest_request(full_request());
    ASSERT_TRUE(bare.ok()) << bare.error();
    // A missing allow_short means false and a missing order_type a market order, so these two
    // always hold a value after reading. The other five stay empty; the value 1 for lot_size and
    // order_validity_days is filled in later, by validation.
    EXPECT_FALSE(bare->allow_short);
    EXPECT_TRUE(std::holds_alternative<engine::MarketOrder>(bare->order_type));
    EXPECT_FALSE(bare->lot_size || bare->order_validity_days || bare->take_profit_pct || bare->stop_loss_pct ||
                 bare->benchmark_instrument_id);

    json req = full_request();
    req["lot_size"] = nullptr;
    req["take_profit_pct"] = nullptr;
    req["benchmark_instrument_id"] = nullptr;
    req["Name"] = 5;  // keys match exactly; others are ignored whatever they hold
    req["unknown"] = json::array();
    auto nulls = read_run_backtest_request(req);
    ASSERT_TRUE(nulls.ok()) << nulls.error();
    EXPECT_FALSE(nulls->lot_size || nulls->take_profit_pct || nulls->benchmark_instrument_id);
    EXPECT_EQ(nulls->name, "MA 5/25");

    // 0 is a given value and not the same as null: the optional then holds 0, and the comparison
    // with 0u below would fail on an empty one. The edits go on top of the request above, so Name
    // and unknown are still there to be ignored.
    req["lot_size"] = 0;
    req["allow_short"] = true;
    req["stop_loss_pct"] = 0.05;  // a JSON number for a decimal
    req["order_type"] = {{"type", "Stop"}, {"offset_pct", "0.020"}};
    auto set = read_run_backtest_request(req);
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_EQ(set->lot_size, 0u);
    EXPECT_TRUE(set->allow_short);
    // Decimals keep the digits they were given: the JSON number 0.05 does not turn into a long
    // binary fraction, and 0.020 keeps its last zero.
    EXPECT_EQ(set->stop_loss_pct->to_string(), "0.05");
    EXPECT_EQ(std::get<engine::StopOrder>(set->order_type).offset_pct.to_string(), "0.020");
}

TEST(BacktestRequestReading, TheDispatcherWrapsAReadingFailure) {
    // A whole app, because the text around the reader's message is added by the dispatcher. The
    // refusal comes while the arguments are read, so no instrument or price is set up.
    test::StartedApp app;
    json req = full_request();
    req.erase("commission");
    for (const char* command : {"run_backtest", "audit_backtest"}) {
        EXPECT_EQ(test::err_text(app.call(command, json{{"request", req}})),
                  "invalid args `request` for command `" + std::string(command) + "`: missing field `commission`");
    }
}

// --- pre-checks -------------------------------------------------------------------

RunBacktestRequest read_ok(const json& req) {
    // A failed read marks the test and gives an empty request, since a function with a return
    // value cannot stop with ASSERT. Use it where reading is meant to succeed and a later step is
    // under test.
    auto r = read_run_backtest_request(req);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? std::move(r).value() : RunBacktestRequest{};
}

json ma(int s, int l) { return test::ma_cross(s, l); }
json macd() { return test::macd(12, 26, 9); }

TEST(BacktestPrecheck, RefusalsInTheirOrder) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        int strategies;
        const char* message;
    };
    // Both dates are parsed before the strategies are counted. from_date must be strictly earlier,
    // so equal dates are refused like reversed ones. A date must be a whole YYYY-MM-DD: a text
    // that stops after the month fails, and so does one with a time behind the day.
    const Case cases[] = {
        {"month 13", "2024-13-01", "2024-12-31", 1, "Invalid date '2024-13-01': input is out of range"},
        {"not a date", "yesterday", "2024-12-31", 1, "Invalid date 'yesterday': input contains invalid characters"},
        {"cut short", "2024-01", "2024-12-31", 1, "Invalid date '2024-01': premature end of input"},
        {"trailing text", "2024-01-01", "2024-12-31T00:00", 1, "Invalid date '2024-12-31T00:00': trailing input"},
        // The dates come before the strategy count.
        {"bad to_date and four strategies", "2024-01-01", "2024-99-01", 4,
         "Invalid date '2024-99-01': input is out of range"},
        {"equal dates", "2024-03-01", "2024-03-01", 1, "from_date (2024-03-01) must be before to_date (2024-03-01)"},
        {"reversed dates", "2024-03-02", "2024-03-01", 1,
         "from_date (2024-03-02) must be before to_date (2024-03-01)"},
        {"no strategy", "2024-01-01", "2024-12-31", 0, "Strategy composition requires 1-3 strategies, got 0"},
        {"four strategies", "2024-01-01", "2024-12-31", 4, "Strategy composition requires 1-3 strategies, got 4"},
    };
    for (const Case& c : cases) {
        json req = full_request();
        req["from_date"] = c.from;
        req["to_date"] = c.to;
        req["strategy_composition"]["strategies"] = json::array();
        // Zero rounds leave the array empty, and four go one over the limit of three.
        for (int i = 0; i < c.strategies; ++i) req["strategy_composition"]["strategies"].push_back(ma(5, 25));
        // read_ok succeeds even for yesterday: to the reader a date is plain text, and the
        // pre-check is the first step to parse it.
        auto r = precheck_backtest_request(read_ok(req));
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
    }
}

TEST(BacktestPrecheck, GivesTheParsedDates) {
    json req = full_request();
    // Three strategies are the upper limit and still pass. 2023-01-01 is a Sunday and comes back
    // unchanged, so the pre-check does not move dates to trading days.
    req["strategy_composition"]["strategies"] = json::array({ma(5, 25), ma(10, 50), ma(20, 100)});
    auto r = precheck_backtest_request(read_ok(req));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->from_date, test::ymd(2023, 1, 1));
    EXPECT_EQ(r->to_date, test::ymd(2023, 12, 31));
}

// --- validation -------------------------------------------------------------------

Result<db::NewBacktest, std::string> validate(const json& req) {
    // Runs the steps in the order they depend on each other, since validation takes the dates the
    // pre-check has parsed. If the pre-check refuses, the test is marked as failed and the text
    // handed on, because there are no dates to validate with.
    const RunBacktestRequest r = read_ok(req);
    auto dates = precheck_backtest_request(r);
    EXPECT_TRUE(dates.ok());
    if (!dates.ok()) return fail(dates.error());
    return validate_backtest_request(r, *dates);
}

std::string repeat(std::string_view s, int n) {
    // n counts copies, not bytes: 100 copies of a three-byte character make a text of 300 bytes.
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(BacktestValidation, RefusalsInTheirOrder) {
    struct Case {
        const char* what;
        json patch;
        const char* message;
    };
    // The name is checked ahead of the cash, and the cash ahead of the take-profit. Zero fails as
    // well as a negative amount. The blank name mixes a space, a tab, an ideographic space and a
    // newline; all of them are trimmed, so nothing is left and it counts as empty.
    const Case cases[] = {
        {"empty name", {{"name", ""}}, "Name must not be empty"},
        {"blank name", {{"name", " \t\u3000\n"}}, "Name must not be empty"},
        {"101 Japanese characters", {{"name", repeat("あ", 101)}}, "Name exceeds maximum length of 100 characters"},
        {"zero cash", {{"initial_cash", "0"}}, "initial_cash must be positive"},
        {"negative cash", {{"initial_cash", "-5"}}, "initial_cash must be positive"},
        {"zero take-profit", {{"take_profit_pct", "0"}}, "take_profit_pct must be positive"},
        {"negative stop-loss", {{"stop_loss_pct", "-0.1"}}, "stop_loss_pct must be positive"},
        // Only the first refusal is given.
        {"zero cash and take-profit", {{"initial_cash", "0"}, {"take_profit_pct", "0"}},
         "initial_cash must be positive"},
        {"blank name and zero cash", {{"name", "  "}, {"initial_cash", "0"}}, "Name must not be empty"},
    };
    for (const Case& c : cases) {
        json req = full_request();
        // update overwrites the keys that are there and adds those full_request leaves out, such
        // as take_profit_pct.
        req.update(c.patch);
        auto r = validate(req);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
    }
}

TEST(BacktestValidation, NameIsTrimmedAndCountedInCharacters) {
    json req = full_request();
    // 100 characters are allowed and 101 are not. A limit counted in bytes would already refuse
    // this name.
    req["name"] = repeat("あ", 100);  // 300 bytes
    auto hundred = validate(req);
    ASSERT_TRUE(hundred.ok()) << hundred.error();
    EXPECT_EQ(hundred->name, repeat("あ", 100));

    // Ideographic and no-break spaces are trimmed like ordinary ones, while the space inside the
    // name stays.
    req["name"] = "\u3000 My run\u00a0\t";
    auto trimmed = validate(req);
    ASSERT_TRUE(trimmed.ok());
    EXPECT_EQ(trimmed->name, "My run");

    // 102 characters as sent, 100 once the two spaces are gone.
    req["name"] = " " + repeat("x", 100) + " ";  // the limit applies after trimming
    EXPECT_TRUE(validate(req).ok());
}

TEST(BacktestValidation, OptionalSettingsDefaultInTheRow) {
    auto bare = validate(full_request());
    ASSERT_TRUE(bare.ok());
    // The row holds a number for both settings even when the request has none, and that number is
    // 1, not 0.
    EXPECT_EQ(bare->lot_size, 1);
    EXPECT_EQ(bare->order_validity_days, 1);
    EXPECT_FALSE(bare->order_type_json);
    EXPECT_FALSE(bare->allow_short);
    // The version is stored with each run as text, so this value has to change together with the
    // engine's version.
    EXPECT_EQ(bare->engine_version, "1.0.0");
    EXPECT_EQ(bare->tags, "");
    EXPECT_EQ(bare->memo, "");

    json req = full_request();
    req["lot_size"] = 0;
    req["order_validity_days"] = 0;
    // An order type that was left out and an explicit market order are stored alike, so the row
    // cannot tell the two apart.
    req["order_type"] = {{"type", "Market"}};
    auto zeros = validate(req);
    ASSERT_TRUE(zeros.ok());
    EXPECT_EQ(zeros->lot_size, 0);  // a given 0 stays 0
    EXPECT_EQ(zeros->order_validity_days, 0);
    EXPECT_FALSE(zeros->order_type_json);  // a market order is stored as NULL
}

TEST(BacktestValidation, ParamsJsonOfEveryStrategyKind) {
    struct Case {
        json strategy;
        // The exact text of the one strategy; the wrapper with the combining mode is added in the
        // comparison below.
        const char* stored;
        db::StrategyType type;
    };
    // The stored key order is the writer's own. The sorted input has signal_period before
    // slow_period in Macd and type last, yet the stored text starts with type and ends with
    // signal_period. Decimals are stored as strings with their digits kept, so the number 70
    // becomes "70", while 2.0 and 80.00 stay as given.
    const Case cases[] = {
        {ma(5, 25), R"({"type":"MovingAverageCross","short_period":5,"long_period":25})",
         db::StrategyType::MovingAverageCross},
        {{{"type", "Breakout"}, {"exit_period", 10}, {"entry_period", 20}},
         R"({"type":"Breakout","entry_period":20,"exit_period":10})", db::StrategyType::Breakout},
        {{{"type", "RsiReversal"}, {"period", 14}, {"oversold", "30"}, {"overbought", 70}},
         R"({"type":"RsiReversal","period":14,"oversold":"30","overbought":"70"})", db::StrategyType::RsiReversal},
        {{{"type", "BollingerBands"}, {"period", 20}, {"std_dev_multiplier", "2.0"}},
         R"({"type":"BollingerBands","period":20,"std_dev_multiplier":"2.0"})", db::StrategyType::BollingerBands},
        {{{"type", "DeviationRate"}, {"period", 25}, {"buy_threshold", "-0.05"}, {"sell_threshold", "0.05"}},
         R"({"type":"DeviationRate","period":25,"buy_threshold":"-0.05","sell_threshold":"0.05"})",
         db::StrategyType::DeviationRate},
        {{{"type", "BuyAndHold"}}, R"({"type":"BuyAndHold"})", db::StrategyType::BuyAndHold},
        {{{"type", "PeriodicBuy"}, {"interval_days", 20}}, R"({"type":"PeriodicBuy","interval_days":20})",
         db::StrategyType::PeriodicBuy},
        {{{"type", "Macd"}, {"fast_period", 12}, {"slow_period", 26}, {"signal_period", 9}},
         R"({"type":"Macd","fast_period":12,"slow_period":26,"signal_period":9})", db::StrategyType::Macd},
        {{{"type", "Stochastic"}, {"k_period", 14}, {"d_period", 3}, {"oversold", "20"}, {"overbought", "80.00"}},
         R"({"type":"Stochastic","k_period":14,"d_period":3,"oversold":"20","overbought":"80.00"})",
         db::StrategyType::Stochastic},
        {{{"type", "DonchianBreakout"}, {"period", 20}}, R"({"type":"DonchianBreakout","period":20})",
         db::StrategyType::DonchianBreakout},
    };
    for (const Case& c : cases) {
        json req = full_request();
        req["strategy_composition"] = {{"combining_mode", "Any"}, {"strategies", json::array({c.strategy})}};
        auto r = validate(req);
        ASSERT_TRUE(r.ok()) << c.stored << ": " << r.error();
        // Compared as text and not as parsed JSON, so key order and spacing count. combining_mode
        // sorts before strategies in the input but is stored after it.
        EXPECT_EQ(r->params_json, std::string(R"({"strategies":[)") + c.stored + R"(],"combining_mode":"Any"})");
        EXPECT_EQ(r->strategy_type, c.type) << c.stored;
    }

    // Two of one kind are a composition; the strategies keep their order.
    json req = full_request();
    req["strategy_composition"] = {{"strategies", json::array({macd(), macd()})}, {"combining_mode", "Any"}};
    auto two_macd = validate(req);
    ASSERT_TRUE(two_macd.ok());
    // The number of strategies decides, not whether their kinds differ: a single Macd is stored as
    // Macd, two of them as Combined.
    EXPECT_EQ(two_macd->strategy_type, db::StrategyType::Combined);

    req["strategy_composition"] = {{"strategies", json::array({macd(), ma(5, 25)})}, {"combining_mode", "Majority"}};
    auto combined = validate(req);
    ASSERT_TRUE(combined.ok());
    EXPECT_EQ(combined->strategy_type, db::StrategyType::Combined);
    EXPECT_EQ(combined->params_json,
              R"({"strategies":[{"type":"Macd","fast_period":12,"slow_period":26,"signal_period":9},)"
              R"({"type":"MovingAverageCross","short_period":5,"long_period":25}],"combining_mode":"Majority"})");
}

TEST(StrategyTypeOfARun, OneStrategyGivesItsKindByKindNotPosition) {
    using namespace engine;
    // DeviationRate and later stand one place further on in StrategyType,
    // where Combined sits between BollingerBands and them.
    const std::pair<StrategyParams, db::StrategyType> cases[] = {
        {MovingAverageCross{}, db::StrategyType::MovingAverageCross}, {Breakout{}, db::StrategyType::Breakout},
        {RsiReversal{}, db::StrategyType::RsiReversal},               {BollingerBands{}, db::StrategyType::BollingerBands},
        {DeviationRate{}, db::StrategyType::DeviationRate},           {BuyAndHold{}, db::StrategyType::BuyAndHold},
        {PeriodicBuy{}, db::StrategyType::PeriodicBuy},               {Macd{}, db::StrategyType::Macd},
        {Stochastic{}, db::StrategyType::Stochastic},                 {DonchianBreakout{}, db::StrategyType::DonchianBreakout},
    };
    // The parameters are default-built because the kind alone decides the type. Converting the
    // position directly would be right up to BollingerBands and then give Combined for
    // DeviationRate.
    for (const auto& [params, type] : cases) {
        SCOPED_TRACE(strategy_kind_name(params));
        EXPECT_EQ(strategy_type_for(StrategyComposition{{params}, CombiningMode::Unanimous}), type);
    }
    EXPECT_EQ(strategy_type_for(StrategyComposition{{Macd{}, BuyAndHold{}}, CombiningMode::Any}),
              db::StrategyType::Combined);
    // An empty composition counts as Combined too. A request does not bring one this far, since
    // the pre-check wants at least one strategy, but the function still has an answer for it.
    EXPECT_EQ(strategy_type_for(StrategyComposition{{}, CombiningMode::Any}), db::StrategyType::Combined);
}

}  // namespace
}  // namespace kovalo::commands
