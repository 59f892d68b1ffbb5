// The direct JSON writers against the tree's own serializer: the same bytes
// for every value, since a run's detail is written both ways.
#include "core/json_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kovalo {
namespace {

using Mantissa = Decimal::Mantissa;

// Each test renders one value twice and compares the text byte for byte: once through the append
// functions or JsonObjectWriter, once through to_string, format_date or compact_json_text. The
// append functions add to the end of the caller's string, so the decimal and date tests start from
// "x". An append that overwrote the string would lose its first character to substr(1) or lack the
// expected "x". Random inputs come from generators with fixed seeds.
std::string decimal_text(const Decimal& d) {
    std::string out = "x";
    append_decimal_text(out, d);
    return out.substr(1);
}

std::string string_text(const std::string& s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

TEST(AppendDecimalText, IsToStringAtEveryScaleAndAcrossTheMantissaWidths) {
    const Mantissa ten19 = 10000000000000000000ull;
    // 10^19 still fits in 64 bits but 10^28 does not. The product is right because ten19 already
    // has the wider Mantissa type.
    const Mantissa ten28 = ten19 * 1000000000ull;
    std::vector<Mantissa> mantissas = {0,         1,     9,          10, 101, UINT64_MAX, Mantissa(UINT64_MAX) + 1,
                                       ten19 - 1, ten19, ten19 + 1, ten19 * 10, ten28 - 1, ten28, Decimal::kMaxMantissa};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        Mantissa m = (Mantissa(rng()) << 64 | rng()) & Decimal::kMaxMantissa;
        // Shifting right by 0 to 95 bits spreads the lengths. Without it nearly every random
        // mantissa would have close to the maximum number of digits.
        m >>= rng() % 96;
        mantissas.push_back(m);
    }
    for (Mantissa m : mantissas)
        for (uint32_t scale = 0; scale <= Decimal::kMaxScale; ++scale)
            for (bool negative : {false, true}) {
                // Zero is also built with negative set, at every scale, so both writers must treat
                // its sign alike.
                const Decimal d = *Decimal::from_parts(m, scale, negative);
                ASSERT_EQ(decimal_text(d), d.to_string());
            }
}

TEST(AppendDateText, IsFormatDateForEveryYearItCanHold) {
    using namespace std::chrono;
    // Month 13 and day 32 can be held by the chrono types though no such date exists. The two
    // functions must agree on those too, as on negative and five-digit years.
    for (int y : {-10000, -1, 0, 1, 999, 1000, 1970, 2024, 9999, 10000, 32767})
        for (unsigned m : {1u, 2u, 9u, 10u, 12u, 13u})
            for (unsigned d : {1u, 9u, 10u, 29u, 31u, 32u}) {
                const Date date{year{y}, month{m}, day{d}};
                std::string out = "x";
                append_date_text(out, date);
                ASSERT_EQ(out, "x" + format_date(date)) << y << "-" << m << "-" << d;
            }
}

TEST(AppendJsonString, IsTheSerializersTextForEveryByteAndForBrokenUtf8) {
    std::vector<std::string> texts = {"", "plain", "\"", "\\", "a\"b\\c", "日本語", "\x7f", "/",
                                      "\xe6\x97",           // cut short
                                      "\xff\xfe abc",       // never UTF-8
                                      "ok \xc3\xa9 \xc3"};  // valid, then cut
    // The trailing "x" puts a plain character after each byte, so a byte from 0x80 up never gets
    // the continuation it would need to be valid UTF-8.
    for (int c = 0; c < 256; ++c) texts.push_back(std::string(1, static_cast<char>(c)) + "x");
    std::mt19937_64 rng(11);
    for (int i = 0; i < 3000; ++i) {
        std::string s(rng() % 12, ' ');
        // Mostly ASCII with the escaped characters among it; now and then
        // any byte.
        for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? rng() % 256 : rng() % 0x80);
        texts.push_back(s);
    }
    for (const std::string& s : texts) ASSERT_EQ(string_text(s), compact_json_text(OrderedJson(s))) << s;
}

TEST(JsonObjectWriter, WritesWhatTheTreeWrites) {
    OrderedJson tree = OrderedJson::object();
    tree["id"] = -42;
    tree["max"] = INT64_MAX;
    tree["min"] = INT64_MIN;
    tree["yes"] = true;
    tree["no"] = false;
    tree["none"] = nullptr;
    tree["name"] = "a\tb";
    tree["price"] = decimal_json(*Decimal::parse("-0.0010"));
    std::string out;
    JsonObjectWriter o(out);
    // The calls follow the order in which the tree was filled, since whole texts are compared and
    // a member out of place would fail.
    o.integer("id", -42);
    o.integer("max", INT64_MAX);
    o.integer("min", INT64_MIN);
    o.boolean("yes", true);
    o.boolean("no", false);
    // An empty optional is written as null with its key kept, matching the nullptr member of the
    // tree.
    o.text("none", std::optional<std::string>());
    o.text("name", "a\tb");
    o.decimal("price", *Decimal::parse("-0.0010"));
    o.close();
    EXPECT_EQ(out, compact_json_text(tree));

    std::string empty;
    JsonObjectWriter e(empty);
    e.close();
    EXPECT_EQ(empty, "{}");
}

}  // namespace
}  // namespace kovalo
