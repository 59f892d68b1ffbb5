/*
 * Reads strategy parameters, compositions, position sizing, commission, slippage and order types
 * from JSON and checks the exact text they write back to, or the exact message that refuses them.
 * Most checks share one path: a table row's JSON is parsed and given to a reader, then the value
 * is written out again or the error taken, and that one string is compared with the row. A change
 * on either the reading or the writing side therefore shows up in the same tables. Separate tests
 * start from values built in code and follow them through a write and a read, including the scale
 * of decimals, and the last ones fix error texts and names.
 */
#include "engine/model_json.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json_read.h"
#include "core/json_write.h"
#include "support/values.h"

namespace kovalo::engine {
namespace {

using test::dec;

// Each case names the JSON sent and what comes of it: the stored text the
// value writes back to (which also shows every decimal's scale), or the
// refusal message.
struct Case {
    const char* name;
    // Every row is well-formed JSON; what is wrong in the refused ones is the shape or a value, so
    // the reader and not the parser has to object.
    const char* json;
    // A std::string rather than a literal because one row builds its message from kTenKinds.
    std::string outcome;
};

// Works with any reader and writer pair, whatever type the reader returns. Success and refusal end
// up in the same kind of string, so a row that is read when it should be refused fails with the
// written value in view, and the other way round with the message.
template <class Reader, class Writer>
std::string outcome(Reader reader, Writer writer, const char* json) {
    const auto r = reader(Json::parse(json));
    return r.ok() ? writer(*r) : r.error();
}

// Parameters are written as a JSON value, while the other writers used here return text. This
// adapter gives them the shape that outcome expects.
std::string params_text(const StrategyParams& p) { return compact_json_text(strategy_params_json(p)); }

// The kinds are listed in the same order as the values in WritesEveryKindInDeclaredOrder. A new
// kind, or a changed order, changes the refusal message and has to be carried over here.
constexpr const char* kTenKinds =
    "one of `MovingAverageCross`, `Breakout`, `RsiReversal`, `BollingerBands`, `DeviationRate`, `BuyAndHold`, "
    "`PeriodicBuy`, `Macd`, `Stochastic`, `DonchianBreakout`";

// Each reader gets its own fixture class, though all of them are empty. Rows belong to a fixture,
// so with a shared one every table would run through every reader.
class ReadStrategyParams : public ::testing::TestWithParam<Case> {};

TEST_P(ReadStrategyParams, ReadsOrRefuses) {
    EXPECT_EQ(outcome(read_strategy_params, params_text, GetParam().json), GetParam().outcome);
}

// Reading checks types and ranges, not meaning: a period of 0 passes, but 5.0, "5" and -5 are
// refused, and so is 4294967296, one above the u32 limit. Values are checked first, in order of
// member name, and missing members only afterwards, in declared order. That is why Stochastic with
// a bad oversold reports the boolean although three other members are missing. In the array form
// the tag is not counted: ["RsiReversal", 14] has length 1 where 3 are needed. Decimals sent as
// strings keep their scale, while the number 30.0 and the text "3e1" both become "30".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadStrategyParams,
    ::testing::Values(
        Case{"extra_member_ignored", R"({"type":"MovingAverageCross","short_period":5,"long_period":25,"period":9})",
             R"({"type":"MovingAverageCross","short_period":5,"long_period":25})"},
        Case{"tag_anywhere", R"({"long_period":25,"short_period":5,"type":"MovingAverageCross"})",
             R"({"type":"MovingAverageCross","short_period":5,"long_period":25})"},
        Case{"buy_and_hold_ignores_members", R"({"type":"BuyAndHold","period":"x","interval_days":-1})",
             R"({"type":"BuyAndHold"})"},
        Case{"zero_period_reads", R"({"type":"DonchianBreakout","period":0})", R"({"type":"DonchianBreakout","period":0})"},
        Case{"levels_from_integers", R"({"type":"RsiReversal","period":14,"oversold":30,"overbought":70})",
             R"({"type":"RsiReversal","period":14,"oversold":"30","overbought":"70"})"},
        Case{"levels_from_float_and_scientific", R"({"type":"RsiReversal","period":14,"oversold":30.0,"overbought":"3e1"})",
             R"({"type":"RsiReversal","period":14,"oversold":"30","overbought":"30"})"},
        Case{"string_keeps_scale", R"({"type":"RsiReversal","period":14,"oversold":"30.0","overbought":"70.50"})",
             R"({"type":"RsiReversal","period":14,"oversold":"30.0","overbought":"70.50"})"},
        Case{"lower_case_kind", R"({"type":"movingAverageCross","short_period":5,"long_period":25})",
             std::string("unknown variant `movingAverageCross`, expected ") + kTenKinds},
        Case{"missing_type", R"({"short_period":5})", "missing field `type`"},
        Case{"type_not_string", R"({"type":0})", "invalid type: integer `0`, expected variant identifier"},
        Case{"period_as_float", R"({"type":"MovingAverageCross","short_period":5.0,"long_period":25})",
             "invalid type: floating point `5.0`, expected u32"},
        Case{"period_as_string", R"({"type":"MovingAverageCross","short_period":"5","long_period":25})",
             "invalid type: string \"5\", expected u32"},
        Case{"period_negative", R"({"type":"MovingAverageCross","short_period":-5,"long_period":25})",
             "invalid value: integer `-5`, expected u32"},
        Case{"period_too_large", R"({"type":"MovingAverageCross","short_period":4294967296,"long_period":25})",
             "invalid value: integer `4294967296`, expected u32"},
        Case{"decimal_null", R"({"type":"RsiReversal","period":14,"oversold":null,"overbought":70})",
             "invalid type: null, expected a Decimal type representing a fixed-point number"},
        Case{"decimal_bad_text", R"({"type":"BollingerBands","period":20,"std_dev_multiplier":"two"})",
             "invalid value: string \"two\", expected a Decimal type representing a fixed-point number"},
        // "oversold" sorts before "period": its fault is the one reported.
        Case{"first_bad_member_by_name", R"({"type":"RsiReversal","period":"x","oversold":null})",
             "invalid type: null, expected a Decimal type representing a fixed-point number"},
        Case{"bad_value_before_missing", R"({"type":"Stochastic","oversold":true})",
             "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number"},
        Case{"first_missing_in_field_order", R"({"type":"Stochastic","overbought":80})", "missing field `k_period`"},
        Case{"later_missing", R"({"type":"Macd","fast_period":12,"signal_period":9})", "missing field `slow_period`"},
        Case{"array_form", R"(["DeviationRate", 25, "-0.05", 0.05])",
             R"({"type":"DeviationRate","period":25,"buy_threshold":"-0.05","sell_threshold":"0.05"})"},
        Case{"array_buy_and_hold", R"(["BuyAndHold"])", R"({"type":"BuyAndHold"})"},
        Case{"array_empty", R"([])", "missing field `type`"},
        Case{"array_too_short", R"(["RsiReversal", 14])",
             "invalid length 1, expected struct variant StrategyParams::RsiReversal with 3 elements"},
        Case{"array_one_field_too_short", R"(["PeriodicBuy"])",
             "invalid length 0, expected struct variant StrategyParams::PeriodicBuy with 1 element"},
        Case{"array_too_long", R"(["MovingAverageCross", 5, 25, 7])", "invalid length 3, expected 2 elements in sequence"},
        Case{"array_one_field_too_long", R"(["DonchianBreakout", 20, 1])",
             "invalid length 2, expected 1 element in sequence"},
        Case{"array_buy_and_hold_too_long", R"(["BuyAndHold", 1])", "invalid length 1, expected 0 elements in sequence"},
        Case{"array_tag_not_string", R"([5, 25])", "invalid type: integer `5`, expected variant identifier"},
        Case{"string", R"("BuyAndHold")", "invalid type: string \"BuyAndHold\", expected internally tagged enum StrategyParams"},
        Case{"null", R"(null)", "invalid type: null, expected internally tagged enum StrategyParams"}),
    [](const auto& info) { return std::string(info.param.name); });

// The outer object here is a plain struct, not a tagged variant, so its messages and its array
// lengths follow other rules than the strategies inside it.
class ReadStrategyComposition : public ::testing::TestWithParam<Case> {};

TEST_P(ReadStrategyComposition, ReadsOrRefuses) {
    EXPECT_EQ(outcome(read_strategy_composition, write_strategy_composition, GetParam().json), GetParam().outcome);
}

// The number of strategies is not limited at this stage: an empty list and a list of four both
// read. Strategies are read in order and the first fault wins, so the missing exit_period of the
// second is reported and the unknown kind of the third never is. The mode may be a string or a map
// with one member whose value is null. Array lengths count every element, since there is no tag to
// leave out: [[]] has length 1 of the 2 needed. With both members missing, strategies is named
// first, as the declared order has it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadStrategyComposition,
    ::testing::Values(
        Case{"object", R"({"strategies":[{"type":"PeriodicBuy","interval_days":20}],"combining_mode":"Any","x":1})",
             R"({"strategies":[{"type":"PeriodicBuy","interval_days":20}],"combining_mode":"Any"})"},
        Case{"mode_as_single_member_map", R"({"strategies":[],"combining_mode":{"Majority":null}})",
             R"({"strategies":[],"combining_mode":"Majority"})"},
        Case{"empty_list_reads", R"({"strategies":[],"combining_mode":"Unanimous"})",
             R"({"strategies":[],"combining_mode":"Unanimous"})"},
        Case{"four_strategies_read", R"({"strategies":[["BuyAndHold"],["BuyAndHold"],["BuyAndHold"],["BuyAndHold"]],"combining_mode":"Any"})",
             R"({"strategies":[{"type":"BuyAndHold"},{"type":"BuyAndHold"},{"type":"BuyAndHold"},{"type":"BuyAndHold"}],"combining_mode":"Any"})"},
        Case{"array_form", R"([[{"type":"BuyAndHold"}], "Majority"])",
             R"({"strategies":[{"type":"BuyAndHold"}],"combining_mode":"Majority"})"},
        Case{"missing_mode", R"({"strategies":[]})", "missing field `combining_mode`"},
        Case{"both_missing", R"({})", "missing field `strategies`"},
        Case{"missing_strategies", R"({"combining_mode":"Any"})", "missing field `strategies`"},
        Case{"mode_lower_case", R"({"strategies":[],"combining_mode":"any"})",
             "unknown variant `any`, expected one of `Unanimous`, `Majority`, `Any`"},
        Case{"mode_map_with_value", R"({"strategies":[],"combining_mode":{"Any":true}})",
             "invalid type: boolean `true`, expected unit variant"},
        Case{"mode_map_empty", R"({"strategies":[],"combining_mode":{}})",
             "invalid value: map, expected map with a single key"},
        Case{"mode_number", R"({"strategies":[],"combining_mode":1})", "invalid type: integer `1`, expected string or map"},
        // "combining_mode" sorts before "strategies".
        Case{"mode_read_first", R"({"strategies":[{"type":"Nope"}],"combining_mode":null})",
             "invalid type: null, expected string or map"},
        Case{"strategies_not_array", R"({"strategies":{"type":"BuyAndHold"},"combining_mode":"Any"})",
             "invalid type: map, expected a sequence"},
        Case{"first_bad_strategy_wins",
             R"({"strategies":[{"type":"BuyAndHold"},{"type":"Breakout","entry_period":20},{"type":"x"}],"combining_mode":"Any"})",
             "missing field `exit_period`"},
        Case{"array_too_short", R"([[]])", "invalid length 1, expected struct StrategyComposition with 2 elements"},
        Case{"array_too_long", R"([[], "Any", 1])", "invalid length 3, expected fewer elements in array"},
        Case{"not_struct", R"("Any")", "invalid type: string \"Any\", expected struct StrategyComposition"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteStrategyComposition, WritesEveryKindInDeclaredOrder) {
    // The braces fill members by position, so the values must stay in the order in which the
    // structs declare them: for RsiReversal{14, 30, 70.50} that is period, oversold, overbought.
    // Decimals such as 2.0 and 0.050 have trailing zeros on purpose, to show that scales survive.
    // The last period is the largest u32, which would come out as -1 if it passed through a signed
    // 32-bit type.
    const StrategyComposition c{
        {MovingAverageCross{5, 25}, Breakout{20, 10}, RsiReversal{14, dec("30"), dec("70.50")},
         BollingerBands{20, dec("2.0")}, DeviationRate{25, dec("-0.05"), dec("0.050")}, BuyAndHold{},
         PeriodicBuy{20}, Macd{12, 26, 9}, Stochastic{14, 3, dec("20"), dec("80")}, DonchianBreakout{4294967295u}},
        CombiningMode::Majority};
    const std::string text = write_strategy_composition(c);
    // Adjacent raw literals join into one text without spaces or line breaks. The tag comes first
    // in every strategy, and decimals are written as strings while periods stay numbers.
    EXPECT_EQ(text,
              R"({"strategies":[)"
              R"({"type":"MovingAverageCross","short_period":5,"long_period":25},)"
              R"({"type":"Breakout","entry_period":20,"exit_period":10},)"
              R"({"type":"RsiReversal","period":14,"oversold":"30","overbought":"70.50"},)"
              R"({"type":"BollingerBands","period":20,"std_dev_multiplier":"2.0"},)"
              R"({"type":"DeviationRate","period":25,"buy_threshold":"-0.05","sell_threshold":"0.050"},)"
              R"({"type":"BuyAndHold"},)"
              R"({"type":"PeriodicBuy","interval_days":20},)"
              R"({"type":"Macd","fast_period":12,"slow_period":26,"signal_period":9},)"
              R"({"type":"Stochastic","k_period":14,"d_period":3,"oversold":"20","overbought":"80"},)"
              R"({"type":"DonchianBreakout","period":4294967295}],"combining_mode":"Majority"})");

    // Reads the text just written, so the writer's output has to be acceptable to the reader for
    // all ten kinds.
    const auto back = read_strategy_composition(Json::parse(text));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c);
    EXPECT_EQ(write_strategy_composition(*back), text);  // scales kept, not just values
    // Index 2 is the RsiReversal in the list above. std::get throws if the variant holds another
    // kind, so a strategy read back as the wrong type cannot pass unnoticed.
    const auto& rsi = std::get<RsiReversal>(back->strategies[2]);
    // The values 70.5 and 70.50 are equal but differ in scale, and only this comparison tells them
    // apart.
    EXPECT_TRUE(rsi.overbought.same_representation(dec("70.50")));
}

// Has one required member and two optional ones, so these rows also show how absent and null
// values are treated.
class ReadPositionSizing : public ::testing::TestWithParam<Case> {};

TEST_P(ReadPositionSizing, ReadsOrRefuses) {
    EXPECT_EQ(outcome(read_position_sizing, write_position_sizing, GetParam().json), GetParam().outcome);
}

// The type and the two values are not checked against each other: FixedShares reads without
// shares, -5 shares are kept, and AllIn keeps an amount it is given. A missing optional member and
// an explicit null both read as none, and the writer puts both members out every time, as null
// when empty. The array form is stricter and needs all three places filled, so ["AllIn", null] is
// too short. Shares are an i64: 9223372036854775808 is one above its largest value and is refused,
// and 10.0 is refused for its type although it is whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPositionSizing,
    ::testing::Values(
        Case{"all_in_default_text", R"({"sizing_type":"AllIn"})",
             R"({"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null})"},
        Case{"fixed_shares_without_value", R"({"sizing_type":"FixedShares"})",
             R"({"sizing_type":"FixedShares","fixed_shares":null,"fixed_amount":null})"},
        Case{"negative_shares_kept", R"({"sizing_type":"FixedShares","fixed_shares":-5})",
             R"({"sizing_type":"FixedShares","fixed_shares":-5,"fixed_amount":null})"},
        Case{"nulls_are_none", R"({"sizing_type":"FixedAmount","fixed_shares":null,"fixed_amount":null})",
             R"({"sizing_type":"FixedAmount","fixed_shares":null,"fixed_amount":null})"},
        Case{"amount_kept_with_all_in", R"({"sizing_type":"AllIn","fixed_amount":"100000.50","fixed_shares":100})",
             R"({"sizing_type":"AllIn","fixed_shares":100,"fixed_amount":"100000.50"})"},
        Case{"sizing_type_as_map", R"({"sizing_type":{"FixedAmount":null},"fixed_amount":500000})",
             R"({"sizing_type":"FixedAmount","fixed_shares":null,"fixed_amount":"500000"})"},
        Case{"shares_as_float", R"({"sizing_type":"FixedShares","fixed_shares":10.0})",
             "invalid type: floating point `10.0`, expected i64"},
        Case{"shares_too_large", R"({"sizing_type":"FixedShares","fixed_shares":9223372036854775808})",
             "invalid value: integer `9223372036854775808`, expected i64"},
        Case{"shares_as_string", R"({"sizing_type":"FixedShares","fixed_shares":"100"})",
             "invalid type: string \"100\", expected i64"},
        Case{"amount_bad", R"({"sizing_type":"FixedAmount","fixed_amount":[]})",
             "invalid type: sequence, expected a Decimal type representing a fixed-point number"},
        Case{"missing_sizing_type", R"({"fixed_shares":1})", "missing field `sizing_type`"},
        Case{"sizing_type_lower_case", R"({"sizing_type":"allIn"})",
             "unknown variant `allIn`, expected one of `AllIn`, `FixedShares`, `FixedAmount`"},
        Case{"sizing_type_map_with_value", R"({"sizing_type":{"AllIn":0}})", "invalid type: integer `0`, expected unit variant"},
        Case{"sizing_type_map_two_members", R"({"sizing_type":{"AllIn":null,"FixedShares":null}})",
             "invalid value: map, expected map with a single key"},
        Case{"sizing_type_null", R"({"sizing_type":null})", "invalid type: null, expected string or map"},
        Case{"array_form", R"(["FixedShares", 100, null])",
             R"({"sizing_type":"FixedShares","fixed_shares":100,"fixed_amount":null})"},
        Case{"array_too_short", R"(["AllIn", null])", "invalid length 2, expected struct PositionSizing with 3 elements"},
        Case{"array_too_long", R"(["AllIn", null, null, null])", "invalid length 4, expected fewer elements in array"},
        Case{"not_struct", R"("AllIn")", "invalid type: string \"AllIn\", expected struct PositionSizing"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both members are required decimals, which makes this the simplest place to see how a number and
// a string differ as decimal input.
class ReadCommissionConfig : public ::testing::TestWithParam<Case> {};

TEST_P(ReadCommissionConfig, ReadsOrRefuses) {
    EXPECT_EQ(outcome(read_commission_config, write_commission_config, GetParam().json), GetParam().outcome);
}

// The string "0.0010" keeps its four digits, but the JSON number 0.0010 has lost the last zero
// once parsed and becomes "0.001". Integers are accepted too and written as strings, so 100
// becomes "100". Negative values read without complaint. The two orders of reporting differ here:
// with both members missing rate is named, as declared first, while with both bad the fault in
// minimum is reported, because it sorts first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCommissionConfig,
    ::testing::Values(
        Case{"string_keeps_four_digits", R"({"rate":"0.0010","minimum":"0"})", R"({"rate":"0.0010","minimum":"0"})"},
        Case{"number_takes_shortest_text", R"({"rate":0.0010,"minimum":100})", R"({"rate":"0.001","minimum":"100"})"},
        Case{"negative_rate_kept", R"({"rate":"-0.001","minimum":"-1"})", R"({"rate":"-0.001","minimum":"-1"})"},
        Case{"missing_minimum", R"({"rate":"0.001"})", "missing field `minimum`"},
        Case{"missing_both", R"({})", "missing field `rate`"},
        // "minimum" sorts before "rate".
        Case{"first_bad_member_by_name", R"({"rate":null,"minimum":"x"})",
             "invalid value: string \"x\", expected a Decimal type representing a fixed-point number"},
        Case{"array_form", R"(["0.001", 99])", R"({"rate":"0.001","minimum":"99"})"},
        Case{"array_too_short", R"(["0.001"])", "invalid length 1, expected struct CommissionConfig with 2 elements"},
        Case{"array_too_long", R"(["0.001", 1, 2])", "invalid length 3, expected fewer elements in array"},
        Case{"null", R"(null)", "invalid type: null, expected struct CommissionConfig"}),
    [](const auto& info) { return std::string(info.param.name); });

// A struct with a single member, where the messages have to say "1 element" and not "1 elements".
class ReadSlippageConfig : public ::testing::TestWithParam<Case> {};

TEST_P(ReadSlippageConfig, ReadsOrRefuses) {
    EXPECT_EQ(outcome(read_slippage_config, write_slippage_config, GetParam().json), GetParam().outcome);
}

// Unknown members such as other are ignored. The text "5e-4" is accepted and written in plain
// notation as "0.0005", while "0.00050" keeps its trailing zero. A bare number is no substitute
// for the struct, but an array with one element is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSlippageConfig,
    ::testing::Values(
        Case{"object", R"({"rate":"0.00050","other":1})", R"({"rate":"0.00050"})"},
        Case{"scientific_string", R"({"rate":"5e-4"})", R"({"rate":"0.0005"})"},
        Case{"missing_rate", R"({"x":"0.1"})", "missing field `rate`"},
        Case{"array_form", R"([0.0005])", R"({"rate":"0.0005"})"},
        Case{"array_empty", R"([])", "invalid length 0, expected struct SlippageConfig with 1 element"},
        Case{"array_too_long", R"([0, 0])", "invalid length 2, expected fewer elements in array"},
        Case{"boolean", R"(false)", "invalid type: boolean `false`, expected struct SlippageConfig"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another tagged variant like the strategy parameters, with one kind that has no members and two
// that have one.
class ReadOrderType : public ::testing::TestWithParam<Case> {};

TEST_P(ReadOrderType, ReadsOrRefuses) {
    EXPECT_EQ(outcome(read_order_type, write_order_type, GetParam().json), GetParam().outcome);
}

// Market ignores an offset and does not write it back, so that member is lost in a round trip.
// Limit and Stop require it but accept zero. As with the strategies, array lengths leave out the
// tag: ["Stop", "0.02", 1] has length 2 where 1 is expected, and ["Limit"] has length 0. The kind
// is matched with its exact case, and an unknown one is refused with the list of the three names.
// A type of null is refused as the wrong type, not treated as missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOrderType,
    ::testing::Values(
        Case{"market", R"({"type":"Market"})", R"({"type":"Market"})"},
        Case{"market_drops_offset", R"({"offset_pct":"0.1","type":"Market"})", R"({"type":"Market"})"},
        Case{"stop", R"({"type":"Stop","offset_pct":"0.02"})", R"({"type":"Stop","offset_pct":"0.02"})"},
        Case{"limit_keeps_scale", R"({"offset_pct":"0.010","type":"Limit"})", R"({"type":"Limit","offset_pct":"0.010"})"},
        Case{"zero_offset_reads", R"({"type":"Limit","offset_pct":0})", R"({"type":"Limit","offset_pct":"0"})"},
        Case{"limit_without_offset", R"({"type":"Limit"})", "missing field `offset_pct`"},
        Case{"offset_bad", R"({"type":"Stop","offset_pct":true})",
             "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number"},
        Case{"lower_case", R"({"type":"limit","offset_pct":"0.02"})",
             "unknown variant `limit`, expected one of `Market`, `Limit`, `Stop`"},
        Case{"missing_type", R"({"offset_pct":"0.02"})", "missing field `type`"},
        Case{"type_not_string", R"({"type":null})", "invalid type: null, expected variant identifier"},
        Case{"array_stop", R"(["Stop", "0.02"])", R"({"type":"Stop","offset_pct":"0.02"})"},
        Case{"array_market", R"(["Market"])", R"({"type":"Market"})"},
        Case{"array_limit_without_offset", R"(["Limit"])",
             "invalid length 0, expected struct variant OrderType::Limit with 1 element"},
        Case{"array_stop_without_offset", R"(["Stop"])",
             "invalid length 0, expected struct variant OrderType::Stop with 1 element"},
        Case{"array_stop_too_long", R"(["Stop", "0.02", 1])", "invalid length 2, expected 1 element in sequence"},
        Case{"null", R"(null)", "invalid type: null, expected internally tagged enum OrderType"},
        Case{"string", R"("Market")", "invalid type: string \"Market\", expected internally tagged enum OrderType"}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts from values instead of JSON text, so it also proves that the writers put out nothing
// their own readers refuse. Each decimal ends in zeros that plain equality would not miss.
TEST(WrittenSettings, ReadBackEqualWithScalesKept) {
    // Shares and amount are both set although the type uses only one of them; the round trip has
    // to keep the two. The negative count shows that the sign survives as well.
    const PositionSizing sizing{SizingType::FixedAmount, int64_t{-3}, dec("250000.00")};
    const CommissionConfig commission{dec("0.0010"), dec("100.0")};
    const SlippageConfig slippage{dec("-0.000500")};
    const OrderType stop = StopOrder{dec("0.020")};

    const auto sizing_back = read_position_sizing(Json::parse(write_position_sizing(sizing)));
    // ASSERT is needed because the lines below dereference the result, and there is no value to
    // read after a refusal.
    ASSERT_TRUE(sizing_back.ok());
    EXPECT_EQ(*sizing_back, sizing);
    // Compares mantissa and scale, so 250000.00 coming back as 250000 fails here even if the
    // equality above accepts it.
    EXPECT_TRUE(sizing_back->fixed_amount->same_representation(*sizing.fixed_amount));

    const auto commission_back = read_commission_config(Json::parse(write_commission_config(commission)));
    ASSERT_TRUE(commission_back.ok());
    // Compared by representation only, which is the stricter test: if 0.0010 came back as 0.001
    // the values would still be equal.
    EXPECT_TRUE(commission_back->rate.same_representation(commission.rate));
    EXPECT_TRUE(commission_back->minimum.same_representation(commission.minimum));

    const auto slippage_back = read_slippage_config(Json::parse(write_slippage_config(slippage)));
    ASSERT_TRUE(slippage_back.ok());
    EXPECT_TRUE(slippage_back->rate.same_representation(slippage.rate));

    const auto stop_back = read_order_type(Json::parse(write_order_type(stop)));
    ASSERT_TRUE(stop_back.ok());
    // std::get throws if the order came back as a Market or Limit order, so the kind is checked
    // together with the offset.
    EXPECT_TRUE(std::get<StopOrder>(*stop_back).offset_pct.same_representation(dec("0.020")));
}

// The arguments 26 and 3 differ so that swapping the needed and the available count would show in
// the text. The texts are compared whole, prefix included, so rewording any of them has to be done
// here as well.
TEST(EngineErrorDisplay, GivesTheStoredTexts) {
    EXPECT_EQ(EngineError::insufficient_data(26, 3).display(), "Insufficient data: need 26 bars, got 3");
    EXPECT_EQ(EngineError::invalid_parameter("MA periods must be > 0").display(),
              "Invalid parameter: MA periods must be > 0");
    EXPECT_EQ(EngineError::calculation("overflow").display(), "Calculation error: overflow");
    EXPECT_EQ(EngineError::unsorted_prices().display(), "Price data is not sorted by date ascending");
    EXPECT_EQ(EngineError::cancelled().display(), "Backtest cancelled");
}

TEST(Names, FollowTheFixedOrders) {
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses. The first, sixth and last of the ten kinds are sampled, so a name list that is
    // out of step with the variant's order is likely to fail on one of them. Default values are
    // enough, since only the kind decides the name.
    EXPECT_STREQ(strategy_kind_name(StrategyParams{MovingAverageCross{}}), "MovingAverageCross");
    EXPECT_STREQ(strategy_kind_name(StrategyParams{BuyAndHold{}}), "BuyAndHold");
    EXPECT_STREQ(strategy_kind_name(StrategyParams{DonchianBreakout{}}), "DonchianBreakout");
    EXPECT_EQ(combining_mode_name(CombiningMode::Any), "Any");
    EXPECT_EQ(sizing_type_name(SizingType::FixedShares), "FixedShares");
    EXPECT_EQ(order_kind_name(OrderType{LimitOrder{}}), "Limit");
}

}  // namespace
}  // namespace kovalo::engine
