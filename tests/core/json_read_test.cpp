/*
 * Pins how JSON values turn into typed values or into exact error texts, using small tables of
 * input and expected outcome. Most rows are parsed by the local parse helper, handed to a reader,
 * and then either dereferenced as a value or flattened to a string by error_of. Early tests cover
 * the message builders and scalar readers; later ones build on them with sequences, structs and
 * tagged unions, where the order of checks decides which error is reported. The last test covers
 * parse_json_text, which takes raw text and refuses repeated members itself. Messages are compared
 * whole, so a change of wording in one template shows up in many tables.
 */
#include "core/json_read.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace kovalo {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// Flattens a result to one string so a single EXPECT_EQ covers both outcomes. A read that succeeds
// when it should fail shows up as "<ok>" in the mismatch, and error() is not called on a
// successful result.
template <class T>
std::string error_of(const ReadResult<T>& r) {
    return r.ok() ? std::string("<ok>") : r.error();
}

// The number text is rebuilt from the parsed value, not copied from the source: `5.0` and `5e0`
// give the same description. Whole doubles keep a `.0` so they can't be mistaken for integers, and
// exponents are written out, as 1e-7 becomes 0.0000001.
TEST(DescribeJsonValue, NamesTheOffendingValue) {
    struct Case {
        const char* json;
        const char* description;
    };
    for (const Case& c : {
             Case{"5", "integer `5`"},
             Case{"-5", "integer `-5`"},
             Case{"18446744073709551615", "integer `18446744073709551615`"},
             Case{"5.5", "floating point `5.5`"},
             Case{"5.0", "floating point `5.0`"},
             Case{"5e0", "floating point `5.0`"},
             Case{"-0.25", "floating point `-0.25`"},
             Case{"1e-7", "floating point `0.0000001`"},
             Case{"1e20", "floating point `100000000000000000000.0`"},
             // Beyond u64 the parser keeps a double; its shortest digits are shown.
             Case{"18446744073709551616", "floating point `18446744073709552000.0`"},
             Case{"true", "boolean `true`"},
             Case{"false", "boolean `false`"},
             Case{"\"abc\"", "string \"abc\""},
             Case{R"("a\"b\\c\nd\te")", R"(string "a\"b\\c\nd\te")"},
             Case{R"("\u0001")", R"(string "\u{1}")"},
             Case{"\"日本\"", "string \"日本\""},
             Case{"null", "null"},
             Case{"[1]", "sequence"},
             Case{"{\"a\":1}", "map"},
         }) {
        // Streaming the input names the failing row, since the rows share this one line.
        EXPECT_EQ(describe_json_value(parse(c.json)), c.description) << c.json;
    }
}

TEST(Messages, FollowTheFiveTemplates) {
    constexpr std::array<std::string_view, 3> three = {"Unanimous", "Majority", "Any"};
    constexpr std::array<std::string_view, 2> two = {"Comma", "Tab"};
    constexpr std::array<std::string_view, 1> one = {"Only"};
    EXPECT_EQ(missing_field_error("rate"), "missing field `rate`");
    // The number of names picks the phrasing: three are listed after "one of", two are joined by
    // "or", and one stands alone.
    EXPECT_EQ(unknown_variant_error("any", three), "unknown variant `any`, expected one of `Unanimous`, `Majority`, `Any`");
    EXPECT_EQ(unknown_variant_error("x", two), "unknown variant `x`, expected `Comma` or `Tab`");
    EXPECT_EQ(unknown_variant_error("x", one), "unknown variant `x`, expected `Only`");
    // "Invalid type" means the JSON kind is wrong, as with the string "5" for an integer. "Invalid
    // value" means the kind fits but the content does not, as with -5 for u32. The readers' tables
    // below rely on this split.
    EXPECT_EQ(invalid_type_error(parse("\"5\""), "u32"), "invalid type: string \"5\", expected u32");
    EXPECT_EQ(invalid_value_error(parse("-5"), "u32"), "invalid value: integer `-5`, expected u32");
    EXPECT_EQ(invalid_length_error(4, "fewer elements in array"), "invalid length 4, expected fewer elements in array");
    // The noun follows the count, so 1 gives "element" and 3 gives "elements".
    EXPECT_EQ(with_elements("struct X", 1), "struct X with 1 element");
    EXPECT_EQ(with_elements("struct X", 3), "struct X with 3 elements");
    EXPECT_EQ(duplicate_field_error("name"), "duplicate field `name`");
}

// Shared by the u32 and i64 tables. A row sets either value or error: an empty optional sends the
// loop to the error branch. int64_t holds the full range of both types but not the top of u64,
// which is why UINT64_MAX is tested outside the tables.
struct IntCase {
    const char* json;
    std::optional<int64_t> value;  // when it reads
    const char* error;             // when it does not
};

// Pins the upper edge: 4294967295 reads and 4294967296 is an invalid value. A double is refused by
// kind even when it is whole, so `5.0` is an invalid type and is never rounded or converted.
TEST(ReadU32, AcceptsOnlyIntegersInRange) {
    for (const IntCase& c : {
             IntCase{"0", 0, nullptr},
             IntCase{"4294967295", 4294967295, nullptr},
             IntCase{"4294967296", {}, "invalid value: integer `4294967296`, expected u32"},
             IntCase{"-5", {}, "invalid value: integer `-5`, expected u32"},
             IntCase{"5.0", {}, "invalid type: floating point `5.0`, expected u32"},
             IntCase{"5e0", {}, "invalid type: floating point `5.0`, expected u32"},
             IntCase{"\"5\"", {}, "invalid type: string \"5\", expected u32"},
             IntCase{"true", {}, "invalid type: boolean `true`, expected u32"},
             IntCase{"null", {}, "invalid type: null, expected u32"},
             IntCase{"[5]", {}, "invalid type: sequence, expected u32"},
             IntCase{"{}", {}, "invalid type: map, expected u32"},
         }) {
        const auto r = read_u32(parse(c.json));
        if (c.value) {
            // ASSERT rather than EXPECT, because the next line dereferences the result. A failure
            // here leaves the test, so later rows are not run.
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
            EXPECT_EQ(*r, *c.value);
        } else {
            EXPECT_EQ(error_of(r), c.error) << c.json;
        }
    }
}

TEST(ReadI64, CoversTheSignedRange) {
    // 9223372036854775808 is one past INT64_MAX but still fits in u64, so it reaches the reader as
    // an integer and fails on range, not on type.
    for (const IntCase& c : {
             IntCase{"-9223372036854775808", INT64_MIN, nullptr},
             IntCase{"9223372036854775807", INT64_MAX, nullptr},
             IntCase{"-5", -5, nullptr},
             IntCase{"9223372036854775808", {}, "invalid value: integer `9223372036854775808`, expected i64"},
             IntCase{"10.0", {}, "invalid type: floating point `10.0`, expected i64"},
             IntCase{"\"1\"", {}, "invalid type: string \"1\", expected i64"},
         }) {
        const auto r = read_i64(parse(c.json));
        if (c.value) {
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
            EXPECT_EQ(*r, *c.value);
        } else {
            EXPECT_EQ(error_of(r), c.error) << c.json;
        }
    }
}

TEST(ReadU64AndSmallerTypes, UseTheirOwnNames) {
    EXPECT_EQ(*read_u64(parse("18446744073709551615")), UINT64_MAX);
    // The message names the type that was asked for, so callers can tell a u64 refusal from a u8
    // or i32 one.
    EXPECT_EQ(error_of(read_u64(parse("-1"))), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(error_of(read_u64(parse("1.5"))), "invalid type: floating point `1.5`, expected u64");
    EXPECT_EQ(*read_u8(parse("255")), 255);
    EXPECT_EQ(error_of(read_u8(parse("256"))), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(error_of(read_i32(parse("2147483648"))), "invalid value: integer `2147483648`, expected i32");
    // Integers built in code rather than parsed are signed even when positive.
    EXPECT_EQ(*read_u32(Json(int64_t{7})), 7u);
}

TEST(ReadBoolAndString, RefuseOtherTypes) {
    EXPECT_TRUE(*read_bool(parse("true")));
    EXPECT_EQ(error_of(read_bool(parse("null"))), "invalid type: null, expected a boolean");
    // Numbers are not coerced: 1 does not count as true.
    EXPECT_EQ(error_of(read_bool(parse("1"))), "invalid type: integer `1`, expected a boolean");
    // An empty string is an ordinary string value, not a missing one.
    EXPECT_EQ(*read_string(parse("\"\"")), "");
    EXPECT_EQ(error_of(read_string(parse("5"))), "invalid type: integer `5`, expected a string");
}

TEST(ReadOptional, NullIsNone) {
    // The star unwraps the ReadResult and leaves the optional, so a successful null is compared
    // with nullopt. Null is the one input here that means none: -3 still fails with the plain u64
    // message, and "" is a present, empty string.
    EXPECT_EQ(*read_optional_u64(parse("null")), std::nullopt);
    EXPECT_EQ(*read_optional_u64(parse("3")), std::optional<uint64_t>(3));
    EXPECT_EQ(error_of(read_optional_u64(parse("-3"))), "invalid value: integer `-3`, expected u64");
    EXPECT_EQ(*read_optional_string(parse("\"\"")), std::optional<std::string>(""));
}

TEST(ReadSequence, ReadsElementsInOrderAndStopsAtTheFirstBadOne) {
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(*read_sequence(parse("[1,2,3]"), read_u32), (std::vector<uint32_t>{1, 2, 3}));
    // The "x" would give an invalid type error, so seeing the message for -2 shows that reading
    // stopped there.
    EXPECT_EQ(error_of(read_sequence(parse("[1,-2,\"x\"]"), read_u32)), "invalid value: integer `-2`, expected u32");
    EXPECT_EQ(error_of(read_sequence(parse("{}"), read_u32)), "invalid type: map, expected a sequence");
}

// A null text selects the error branch. The error column holds just the start of the message, and
// the ending common to the refusals is appended in the loop.
struct DecimalCase {
    const char* json;
    const char* text;   // the read value's text, scale included
    const char* error;  // or the refusal
};

// Strings keep their written scale, so "30.0" stays 30.0 and "0.0010" stays 0.0010. Numbers have
// lost that spelling once parsed: 30.0 reads as 30 and 0.0010 as 0.001. Exponents are accepted in
// both forms, but the number 1e30 is refused as an invalid value.
TEST(ReadDecimal, KeepsTheScaleOfStringsAndTakesNumbersAtTheirShortestText) {
    constexpr const char* kBadValue = "expected a Decimal type representing a fixed-point number";
    for (const DecimalCase& c : {
             DecimalCase{"\"30\"", "30", nullptr},
             DecimalCase{"\"30.0\"", "30.0", nullptr},
             DecimalCase{"\"70.50\"", "70.50", nullptr},
             DecimalCase{"\"0.0010\"", "0.0010", nullptr},
             DecimalCase{"\"-1.5\"", "-1.5", nullptr},
             DecimalCase{"\"3e1\"", "30", nullptr},
             DecimalCase{"\"1e-3\"", "0.001", nullptr},
             DecimalCase{"30", "30", nullptr},
             DecimalCase{"-7", "-7", nullptr},
             DecimalCase{"18446744073709551615", "18446744073709551615", nullptr},
             DecimalCase{"30.0", "30", nullptr},
             DecimalCase{"0.0010", "0.001", nullptr},
             DecimalCase{"0.1", "0.1", nullptr},
             DecimalCase{"1e-7", "0.0000001", nullptr},
             DecimalCase{"\"abc\"", nullptr, "invalid value: string \"abc\", "},
             DecimalCase{"\"\"", nullptr, "invalid value: string \"\", "},
             DecimalCase{"1e30", nullptr, "invalid value: floating point `1000000000000000000000000000000.0`, "},
             DecimalCase{"null", nullptr, "invalid type: null, "},
             DecimalCase{"true", nullptr, "invalid type: boolean `true`, "},
             DecimalCase{"[1]", nullptr, "invalid type: sequence, "},
             DecimalCase{"{}", nullptr, "invalid type: map, "},
         }) {
        const auto r = read_decimal(parse(c.json));
        if (c.text) {
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
            // Comparing text rather than value makes the scale visible, as 30 and 30.0 are
            // numerically equal.
            EXPECT_EQ(r->to_string(), c.text) << c.json;
        } else {
            EXPECT_EQ(error_of(r), std::string(c.error) + kBadValue) << c.json;
        }
    }
}

// The order matters: the reader returns a position in this array, so "Any" reads as 2, and error
// messages list the names in the same order.
constexpr std::array<std::string_view, 3> kModes = {"Unanimous", "Majority", "Any"};

TEST(ReadUnitVariant, AcceptsTheNameOrASingleNullMember) {
    struct Case {
        const char* json;
        std::optional<size_t> index;
        const char* error;
    };
    // An object must have exactly one member. Both {} and a two-member object are an invalid
    // value, not an invalid type, because a map is an accepted kind.
    for (const Case& c : {
             Case{"\"Any\"", 2, nullptr},
             Case{"{\"Majority\":null}", 1, nullptr},
             Case{"\"any\"", {}, "unknown variant `any`, expected one of `Unanimous`, `Majority`, `Any`"},
             Case{"{\"all\":null}", {}, "unknown variant `all`, expected one of `Unanimous`, `Majority`, `Any`"},
             // The name is judged before the value.
             Case{"{\"all\":1}", {}, "unknown variant `all`, expected one of `Unanimous`, `Majority`, `Any`"},
             Case{"{\"Any\":1}", {}, "invalid type: integer `1`, expected unit variant"},
             Case{"{\"Any\":{}}", {}, "invalid type: map, expected unit variant"},
             Case{"{}", {}, "invalid value: map, expected map with a single key"},
             Case{"{\"Any\":null,\"Majority\":null}", {}, "invalid value: map, expected map with a single key"},
             Case{"null", {}, "invalid type: null, expected string or map"},
             Case{"1", {}, "invalid type: integer `1`, expected string or map"},
             Case{"[\"Any\"]", {}, "invalid type: sequence, expected string or map"},
         }) {
        const auto r = read_unit_variant(parse(c.json), kModes);
        // Tests whether an index is present, not whether it is nonzero, so a row expecting index 0
        // would also take this branch.
        if (c.index) {
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
            EXPECT_EQ(*r, *c.index);
        } else {
            EXPECT_EQ(error_of(r), c.error) << c.json;
        }
    }
}

// A small struct with one field of each behaviour: required scalar, required
// decimal, optional integer.
struct Sample {
    uint32_t count = 0;
    Decimal amount;
    std::optional<int64_t> extra;
};

// Binds names to destinations and readers. The order of this list sets the position of each field
// in an array and the order in which missing fields are reported, so reordering it changes the
// accepted array form. On failure the error is returned and the partly filled s is dropped.
ReadResult<Sample> read_sample(const Json& v) {
    Sample s;
    KV_TRY_VOID(read_struct(v, "Sample",
                            {field("count", s.count, read_u32), field("amount", s.amount, read_decimal),
                             optional_field("extra", s.extra, read_i64)}));
    return s;
}

TEST(ReadStruct, ReadsObjectsAndPositionalArrays) {
    // Members may come in any order, and the unknown "ignored" is skipped whatever its value. The
    // absent "extra" reads as none.
    const auto a = read_sample(parse(R"({"amount":"1.50","count":3,"ignored":[1,2]})"));
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->count, 3u);
    EXPECT_EQ(a->amount.to_string(), "1.50");
    EXPECT_EQ(a->extra, std::nullopt);

    // Positions follow the field list: 3 is count, "2" is amount, -4 is extra.
    const auto b = read_sample(parse(R"([3, "2", -4])"));
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(b->extra, std::optional<int64_t>(-4));
    EXPECT_EQ(read_sample(parse(R"({"count":1,"amount":1,"extra":null})"))->extra, std::nullopt);
    // In array form the null must be written out: a two-element array is refused for its length,
    // while an object may simply omit "extra".
    EXPECT_EQ(read_sample(parse(R"([1, 1, null])"))->extra, std::nullopt);
}

// For objects, present members are read first, in name order, and missing fields are looked for
// afterwards, in field order. So {"extra":1.5} reports the bad extra although count and amount are
// absent too.
TEST(ReadStruct, ReportsProblemsInTheFixedOrder) {
    struct Case {
        const char* name;
        const char* json;
        const char* error;
    };
    for (const Case& c : {
             // "amount" sorts before "count", so its bad value is met first.
             Case{"first_bad_member_by_name", R"({"count":"x","amount":null})",
                  "invalid type: null, expected a Decimal type representing a fixed-point number"},
             // A bad value wins over a missing field, whatever the field order.
             Case{"bad_value_before_missing", R"({"extra":1.5})", "invalid type: floating point `1.5`, expected i64"},
             Case{"missing_in_field_order", R"({})", "missing field `count`"},
             Case{"second_missing", R"({"count":1})", "missing field `amount`"},
             Case{"unknown_members_ignored", R"({"count":1,"zzz":null})", "missing field `amount`"},
             Case{"array_too_short", R"([1, "2"])", "invalid length 2, expected struct Sample with 3 elements"},
             Case{"empty_array", R"([])", "invalid length 0, expected struct Sample with 3 elements"},
             Case{"array_too_long", R"([1, "2", null, 4])", "invalid length 4, expected fewer elements in array"},
             // Elements are read before the length is judged.
             Case{"array_bad_element_before_length", R"([1, "x", null, 4])",
                  "invalid value: string \"x\", expected a Decimal type representing a fixed-point number"},
             Case{"not_a_struct", R"("Sample")", "invalid type: string \"Sample\", expected struct Sample"},
             Case{"null", R"(null)", "invalid type: null, expected struct Sample"},
         }) {
        EXPECT_EQ(error_of(read_sample(parse(c.json))), c.error) << c.name;
    }
}

constexpr std::array<std::string_view, 2> kShapes = {"Dot", "Line"};

// An internally tagged union of a field-less variant and one with a field.
ReadResult<std::string> read_shape(const Json& v) {
    // The tag is resolved first because it decides which fields to read. kind is a position in
    // kShapes, so the test for 0 below means "Dot" and depends on that array's order.
    KV_TRY(const size_t kind, read_variant_tag(v, "internally tagged enum Shape", kShapes));
    if (kind == 0) {
        // The call is needed even with no fields: it is what refuses an array with surplus
        // elements, such as ["Dot", 1].
        KV_TRY_VOID(read_variant_fields(v, "Shape", "Dot", {}));
        return std::string("Dot");
    }
    uint32_t length = 0;
    KV_TRY_VOID(read_variant_fields(v, "Shape", "Line", {field("length", length, read_u32)}));
    return "Line " + std::to_string(length);
}

TEST(TaggedUnion, FindsTheTagFirstThenTheVariantFields) {
    struct Case {
        const char* name;
        const char* json;
        const char* result;  // "Dot", "Line n", or the error
    };
    // Array lengths in these errors exclude the tag: ["Line"] is reported as length 0 and ["Line",
    // 4, 5] as length 2. An empty array has no tag at all, so it is a missing `type` rather than a
    // bad length.
    for (const Case& c : {
             Case{"object", R"({"length":4,"type":"Line"})", "Line 4"},
             Case{"unit_ignores_members", R"({"type":"Dot","length":"x"})", "Dot"},
             Case{"array", R"(["Line", 4])", "Line 4"},
             Case{"unit_array", R"(["Dot"])", "Dot"},
             // A bad field that sorts before "type" still loses to the tag's own problem.
             Case{"tag_checked_first", R"({"length":"x","type":"line"})",
                  "unknown variant `line`, expected `Dot` or `Line`"},
             Case{"missing_tag", R"({"length":4})", "missing field `type`"},
             Case{"empty_array", R"([])", "missing field `type`"},
             Case{"tag_not_string", R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
             Case{"array_tag_not_string", R"([null])", "invalid type: null, expected variant identifier"},
             Case{"missing_variant_field", R"({"type":"Line"})", "missing field `length`"},
             Case{"bad_variant_field", R"({"type":"Line","length":-1})", "invalid value: integer `-1`, expected u32"},
             Case{"array_too_short", R"(["Line"])", "invalid length 0, expected struct variant Shape::Line with 1 element"},
             Case{"array_too_long", R"(["Line", 4, 5])", "invalid length 2, expected 1 element in sequence"},
             Case{"unit_array_too_long", R"(["Dot", 1])", "invalid length 1, expected 0 elements in sequence"},
             Case{"neither_object_nor_array", R"("Line")",
                  "invalid type: string \"Line\", expected internally tagged enum Shape"},
             Case{"null", R"(null)", "invalid type: null, expected internally tagged enum Shape"},
         }) {
        const auto r = read_shape(parse(c.json));
        // One column serves both outcomes, since the success texts "Dot" and "Line n" can't be
        // confused with an error message.
        EXPECT_EQ(r.ok() ? *r : r.error(), c.result) << c.name;
    }
}

TEST(ParseJsonText, RefusesRepeatedMembersAndTrailingText) {
    // Surrounding whitespace is accepted, and "b" appears at three places without clashing because
    // names need to be unique only within one object.
    const auto ok = parse_json_text(" {\"a\":{\"b\":1},\"b\":[{\"b\":2}]}\r\n\t");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ((*ok)["b"][0]["b"], 2);

    // The repeat of "name" comes after a nested object, so the outer object's names must still be
    // remembered once the inner one closes.
    EXPECT_EQ(error_of(parse_json_text(R"({"name":"a","mapping":{},"name":"b"})")), "duplicate field `name`");
    EXPECT_EQ(error_of(parse_json_text(R"({"m":{"x":1,"x":1}})")), "duplicate field `x`");
    // Trailing text, truncated text and empty text must all fail; the wording of these errors is
    // not pinned.
    EXPECT_FALSE(parse_json_text("{\"a\":1} x").ok());
    EXPECT_FALSE(parse_json_text("{\"a\":").ok());
    EXPECT_FALSE(parse_json_text("").ok());
}

}  // namespace
}  // namespace kovalo
