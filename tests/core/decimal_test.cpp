// Decimal: parsing, text forms, arithmetic at the edges of the 96-bit range
// and of scale 28, and conversions. Expected values were worked out exactly
// (rational arithmetic), not by running this implementation.
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kovalo {
namespace {

// Kept as text, since it has 96 bits and no standard integer literal is that wide.
constexpr const char* kMaxText = "79228162514264337593543950335";  // 2^96 - 1

// Reads operands from text because the scale is part of the value under test: "1.50" has scale 2
// and "1.5" scale 1. A text that does not parse is recorded and zero is used in its place, so the
// table goes on and the message names the bad operand.
Decimal dec(const char* text) {
    auto d = Decimal::parse(text);
    EXPECT_TRUE(d.has_value()) << "test operand does not parse: " << text;
    return d.value_or(Decimal{});
}

// The outcome of an operation as one text: the value with its scale, or the
// error's text, so that a table row can name either.
std::string outcome(const Result<Decimal, DecimalError>& r) {
    return r.ok() ? r.value().to_string() : std::string(decimal_error_text(r.error()));
}

// A missing value carries no reason, so "none" covers every kind of refusal.
std::string outcome(const std::optional<Decimal>& d) { return d ? d->to_string() : "none"; }

// Results are compared as text and not with ==, which ignores the scale: "15.0" and "15" would be
// equal there but are different rows here.
struct TextCase {
    const char* input;
    const char* expected;  // to_string of the result, or "none"
};

// Too many digits are rounded once, from the full text, to the largest scale that fits. For
// 7.92281625142643375935439503355 the dropped 5 is a tie after an odd digit, and rounding up would
// reach 2^96; so one more digit goes and ...033|55 becomes ...034. A digit behind the tie breaks
// it: ...25 stays at 2, ...250001 goes up to 3. With no fraction digit left to give up, as in
// ...335.5, there is no value.
TEST(DecimalParse, PlainTextKeepsScaleAndRoundsAwayExcessDigits) {
    const std::vector<TextCase> cases = {
        {"0", "0"},
        {"12", "12"},
        {"-0.0010", "-0.0010"},
        {"+3.5", "3.5"},
        {"1.50", "1.50"},
        {"007.25", "7.25"},
        {"-0", "0"},
        {"-0.000", "0.000"},
        {".5", "0.5"},
        {"5.", "5"},
        {"-.25", "-0.25"},
        {kMaxText, kMaxText},
        {"-79228162514264337593543950335", "-79228162514264337593543950335"},
        {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
        // Beyond 28 fraction digits the rest is rounded away, ties to even.
        {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
        {"0.00000000000000000000000000025", "0.0000000000000000000000000002"},
        {"0.000000000000000000000000000250001", "0.0000000000000000000000000003"},
        {"0.00000000000000000000000000004", "0.0000000000000000000000000000"},
        {"-0.00000000000000000000000000004", "0.0000000000000000000000000000"},
        // Beyond 96 bits of mantissa the same, at the largest scale that fits.
        {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
        {"7.92281625142643375935439503354", "7.9228162514264337593543950335"},
        {"79228162514264337593543950334.5", "79228162514264337593543950334"},
        {"79228162514264337593543950335.4999", kMaxText},
        // Rounding up would reach 2^96: one fraction digit fewer.
        {"7.92281625142643375935439503355", "7.922816251426433759354395034"},
        {"1.000000000000000000000000000000000000000000000001", "1.0000000000000000000000000000"},
        // Integer part beyond 96 bits, or rounding that carries past it.
        {"79228162514264337593543950336", "none"},
        {"79228162514264337593543950335.5", "none"},
        {"100000000000000000000000000000000", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(Decimal::parse_plain(c.input)), c.expected) << c.input;
    }
}

// No trimming, no digit grouping, no exponent and at least one digit. The full-width １ and the ½
// are several bytes in UTF-8, none of which is an ASCII digit.
TEST(DecimalParse, RejectsTextThatIsNotAPlainNumber) {
    const std::vector<const char*> cases = {"",     ".",   "+",    "-",     " 1",  "1 ",  "1,000", "1_000", "1.2.3",
                                            "--1",  "+-1", "1e3",  "0x10",  "nan", "inf", "1.5%",  "１",    "1\n",
                                            "1.-5", "½",   "1'000", "+."};
    for (const char* text : cases) {
        EXPECT_FALSE(Decimal::parse_plain(text).has_value()) << text;
    }
    // The length is given because a view made from the bare literal would end at the zero byte and
    // hold a valid "1". The literal is split because \02 written together would be a single
    // character.
    EXPECT_FALSE(Decimal::parse_plain(std::string_view("1\0" "2", 3)).has_value());
}

// The exponent is taken off the scale: "1.50e1" has scale 2 - 1 = 1 and reads "15.0". Where the
// scale would fall below zero the mantissa grows instead, so "2.5E2" becomes 250 at scale 0. A
// very large exponent overflows unless the digits are zero, and a very small one rounds to zero at
// scale 28. Text without an exponent, such as "12", is refused because parse_plain is the one to
// read it.
TEST(DecimalParse, ScientificTextBecomesPlainDigits) {
    const std::vector<TextCase> cases = {
        {"1e-3", "0.001"},
        {"2.5E2", "250"},
        {"3e1", "30"},
        {"1.50e1", "15.0"},
        {"-4.2e+0", "-4.2"},
        {"1E+2", "100"},
        {".5e1", "5"},
        {"5.e-1", "0.5"},
        {"0e5", "0"},
        {"0.00e1", "0.0"},
        {"-0e-3", "0.000"},
        {"1e-28", "0.0000000000000000000000000001"},
        {"1.5e-28", "0.0000000000000000000000000002"},
        {"7.9228162514264337593543950335e28", kMaxText},
        {"7.9228162514264337593543950336e28", "none"},
        {"1e29", "none"},
        // Huge exponents are bounded, not looped over.
        {"1e999999999999999999999999", "none"},
        {"0e999999999999999999999999", "0"},
        {"1e-999999999999999999999999", "0.0000000000000000000000000000"},
        {"-123.456e-999999999", "0.0000000000000000000000000000"},
        // Not scientific text.
        {"1e", "none"},
        {"1e+", "none"},
        {"e5", "none"},
        {".e1", "none"},
        {"1ee2", "none"},
        {"1e1.5", "none"},
        {"1e 5", "none"},
        {"1e--5", "none"},
        {"12", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(Decimal::parse_scientific(c.input)), c.expected) << c.input;
    }
}

// The result is empty only when both readers refuse the text. Since neither accepts what the other
// reads, the order does not change a value.
TEST(DecimalParse, ParseTriesPlainThenScientific) {
    const std::vector<TextCase> cases = {
        {"1.50", "1.50"}, {"1e-3", "0.001"}, {"-2.5E2", "-250"}, {"abc", "none"}, {"", "none"}, {"1.5.e2", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(Decimal::parse(c.input)), c.expected) << c.input;
    }
}

// Builds values from mantissa, scale and sign, so the text form is tested without the parser. The
// scale is shown digit by digit: mantissa 10 at scale 4 is "0.0010", padded on the left and not
// shortened on the right.
TEST(DecimalText, KeepsScaleAndNeverShowsAnExponent) {
    struct Case {
        Decimal::Mantissa mantissa;
        uint32_t scale;
        bool negative;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {150, 2, false, "1.50"},
        {10, 4, true, "-0.0010"},
        {0, 3, false, "0.000"},
        {0, 3, true, "0.000"},  // zero is never negative
        {5, 1, false, "0.5"},
        {7, 0, true, "-7"},
        {1, 28, false, "0.0000000000000000000000000001"},
        {Decimal::kMaxMantissa, 0, false, kMaxText},
        {Decimal::kMaxMantissa, 28, true, "-7.9228162514264337593543950335"},
    };
    for (const auto& c : cases) {
        auto d = Decimal::from_parts(c.mantissa, c.scale, c.negative);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->to_string(), c.expected);
        // Stronger than ==, as the text has to give back the same mantissa, scale and sign.
        EXPECT_TRUE(Decimal::parse_plain(c.expected)->same_representation(*d)) << c.expected;
    }
    // Just outside both limits: a mantissa of 2^96, and scale 29.
    EXPECT_FALSE(Decimal::from_parts(Decimal::kMaxMantissa + 1, 0, false).has_value());
    EXPECT_FALSE(Decimal::from_parts(1, 29, false).has_value());
    EXPECT_FALSE(Decimal::from_parts(0, 3, true)->is_negative());
}

// The magnitude of the smallest int64_t is 2^63, one more than the largest int64_t, so negating it
// in that type would overflow. The upper end of uint64_t likewise does not fit a signed 64-bit
// step.
TEST(DecimalText, FromIntegersCoverTheirWholeRange) {
    EXPECT_EQ(Decimal::from_i64(std::numeric_limits<int64_t>::min()).to_string(), "-9223372036854775808");
    EXPECT_EQ(Decimal::from_i64(std::numeric_limits<int64_t>::max()).to_string(), "9223372036854775807");
    EXPECT_EQ(Decimal::from_i64(-1).to_string(), "-1");
    EXPECT_EQ(Decimal::from_u64(std::numeric_limits<uint64_t>::max()).to_string(), "18446744073709551615");
    EXPECT_EQ(Decimal{}.to_string(), "0");
    EXPECT_EQ(decimal_error_text(DecimalError::Overflow), "overflow");
    EXPECT_EQ(decimal_error_text(DecimalError::DivisionByZero), "division by zero");
}

struct BinaryCase {
    const char* a;
    const char* b;
    const char* expected;  // to_string of the result, or the error's text
};

// The result takes the larger scale, so 1.50 + -1.5 is "0.00", and gives digits up only when the
// mantissa grows beyond 96 bits. At the top, kMaxText + 0.4 rounds back down, while + 0.5 is a tie
// after an odd digit, rounds up to 2^96 and overflows.
TEST(DecimalArithmetic, AddAlignsScalesAndRoundsOnlyAtThe96BitEdge) {
    const std::vector<BinaryCase> cases = {
        {"0.1", "0.2", "0.3"},
        {"1.5", "2.25", "3.75"},
        {"1.50", "-1.5", "0.00"},
        {"-0.5", "0.25", "-0.25"},
        {"1", "0.0000000000000000000000000001", "1.0000000000000000000000000001"},
        // Exact sum needs 30 digits: rounded to scale 27, ties to even.
        {"10", "0.0000000000000000000000000001", "10.000000000000000000000000000"},
        {"7.9228162514264337593543950335", "7.9228162514264337593543950335", "15.845632502852867518708790067"},
        {"7.9228162514264337593543950335", "0.0000000000000000000000000005", "7.922816251426433759354395034"},
        {"79228162514264337593543950334", "0.5", "79228162514264337593543950334"},
        {"7922816251426433759354395033.5", "0.5", "7922816251426433759354395034"},
        {kMaxText, "0.4", kMaxText},
        {kMaxText, "-0.1", kMaxText},
        {kMaxText, "0.0000000000000000000000000001", kMaxText},
        {kMaxText, "1", "overflow"},
        {kMaxText, "0.5", "overflow"},
        {"-79228162514264337593543950335", "-1", "overflow"},
        {"-79228162514264337593543950335", "1", "-79228162514264337593543950334"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(dec(c.a).add(dec(c.b))), c.expected) << c.a << " + " << c.b;
        // Addition commutes, including its rounding.
        EXPECT_EQ(outcome(dec(c.b).add(dec(c.a))), c.expected) << c.b << " + " << c.a;
    }
}

// The neighbour of a case in the addition table: 7922816251426433759354395033.5 - 0.5 keeps its
// scale as ...5033.0, because that mantissa still fits, whereas + 0.5 gives ...5034.0, which is
// too wide and loses the fraction digit.
TEST(DecimalArithmetic, SubtractIsAddingTheNegation) {
    const std::vector<BinaryCase> cases = {
        {"0.1", "0.2", "-0.1"},
        {"1.50", "1.5", "0.00"},
        {"1.50", "-1.5", "3.00"},
        {"1", "0.0000000000000000000000000001", "0.9999999999999999999999999999"},
        {"7922816251426433759354395033.5", "0.5", "7922816251426433759354395033.0"},
        {"-79228162514264337593543950335", "1", "overflow"},
        {kMaxText, "-1", "overflow"},
        {kMaxText, kMaxText, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(dec(c.a).sub(dec(c.b))), c.expected) << c.a << " - " << c.b;
    }
    // A difference of zero must not keep a sign, or to_string and same_representation could tell
    // two zeros apart.
    auto zero = dec("1.50").sub(dec("1.5"));
    ASSERT_TRUE(zero.ok());
    EXPECT_FALSE(zero->is_negative());
}

// The scales add up, so -2.5 * 4 is "-10.0", and digits go only beyond scale 28 or 96 bits.
// 3.3333333333333333333333333333 * 3 is 29 nines, more than 96 bits hold; dropping the last nine
// rounds the rest up to 10 at scale 27. At the upper edge 39614081257132168796771975168 is 2^95,
// so doubling it gives 2^96 and overflows.
TEST(DecimalArithmetic, MultiplyIsExactUntilScale28OrThe96BitEdge) {
    const std::vector<BinaryCase> cases = {
        {"1234.5678", "0.0001", "0.12345678"},
        {"-2.5", "4", "-10.0"},
        {"0.1", "0.1", "0.01"},
        {"-3", "-0.5", "1.5"},
        {"0", "-5.5", "0.0"},
        {kMaxText, "1", kMaxText},
        {kMaxText, "-1", "-79228162514264337593543950335"},
        // Scale 56 product rounds to scale 28; ties to even, below half to zero.
        {"0.00000000000000000001", "0.00000000000000000001", "0.0000000000000000000000000000"},
        {"0.00000000000005", "0.00000000000001", "0.0000000000000000000000000005"},
        {"0.000000000000015", "0.00000000000001", "0.0000000000000000000000000002"},
        {"0.000000000000025", "0.00000000000001", "0.0000000000000000000000000002"},
        {"1.0000000000000000000000000001", "1.0000000000000000000000000001", "1.0000000000000000000000000002"},
        {"3.3333333333333333333333333333", "3", "10.000000000000000000000000000"},
        // A product wider than 96 bits whose integer part still fits.
        {"12345678901.234567890123456789", "98765.43210987654321", "1219326311370217.9522496570642"},
        {"7922816251426433759354395033", "10", "79228162514264337593543950330"},
        {"39614081257132168796771975168", "2", "overflow"},
        {"10000000000000000000000000000", "10", "overflow"},
        {kMaxText, kMaxText, "overflow"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(dec(c.a).mul(dec(c.b))), c.expected) << c.a << " * " << c.b;
        EXPECT_EQ(outcome(dec(c.b).mul(dec(c.a))), c.expected) << c.b << " * " << c.a;
    }
    // The exact product is negative but too small for scale 28. Once it is rounded to zero, the
    // sign has to go as well.
    auto zero = dec("-0.00000000000000000001").mul(dec("0.00000000000000000001"));
    ASSERT_TRUE(zero.ok());
    EXPECT_FALSE(zero->is_negative());
}

// The scale starts at that of the dividend less that of the divisor, but not below zero: 1.00 / 2
// is "0.50" and 100 / 0.5 is "200". It grows only if the quotient is not yet exact, as in 1 / 4.
// An endless quotient fills the mantissa: 10000000 / 1234.5 stops at 24 fraction digits, because a
// 25th would make a 29-digit mantissa starting with 81, above 2^96. The divisor is checked before
// the dividend, so 0 / 0.00 is an error and not zero.
TEST(DecimalArithmetic, DivideIsExactAtThePreferredScaleOrUsesFullPrecision) {
    const std::vector<BinaryCase> cases = {
        // Exact quotients: the scale grows only as far as exactness needs.
        {"1.00", "2", "0.50"},
        {"6", "2", "3"},
        {"1", "2", "0.5"},
        {"100", "0.5", "200"},
        {"1", "4", "0.25"},
        {"-7", "2", "-3.5"},
        {"7", "-0.25", "-28"},
        {"0.00001", "100000", "0.0000000001"},
        {"0", "3", "0"},
        {"0.000", "7", "0.000"},
        {"2", "0.0000000000000000000000000001", "20000000000000000000000000000"},
        // Inexact quotients: 28 fraction digits where the integer part allows.
        {"1", "3", "0.3333333333333333333333333333"},
        {"2", "3", "0.6666666666666666666666666667"},
        {"10", "3", "3.3333333333333333333333333333"},
        {"1", "3.0", "0.3333333333333333333333333333"},
        {"1.000", "3", "0.3333333333333333333333333333"},
        {"1", "7", "0.1428571428571428571428571429"},
        {"2", "7", "0.2857142857142857142857142857"},
        {"-1", "0.0003", "-3333.3333333333333333333333333"},
        {"10000000", "1234.5", "8100.445524503847711624139328"},
        {kMaxText, "3", "26409387504754779197847983445"},
        // Below the smallest unit: rounds to zero (ties to even) or to one unit.
        {"0.0000000000000000000000000001", "3", "0.0000000000000000000000000000"},
        {"0.0000000000000000000000000001", "2", "0.0000000000000000000000000000"},
        {"0.0000000000000000000000000003", "2", "0.0000000000000000000000000002"},
        {"1", kMaxText, "0.0000000000000000000000000000"},
        {"7.9228162514264337593543950335", kMaxText, "0.0000000000000000000000000001"},
        // Rounding up at 29 digits would reach 2^96: one digit fewer.
        {"7.1305346262837903834189555302", "0.9", "7.922816251426433759354395034"},
        // The integer part does not fit.
        {kMaxText, "0.1", "overflow"},
        {"8", "0.0000000000000000000000000001", "overflow"},
        // Division by zero at any scale.
        {"1", "0", "division by zero"},
        {"0", "0.00", "division by zero"},
        {"-5.5", "-0", "division by zero"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(dec(c.a).div(dec(c.b))), c.expected) << c.a << " / " << c.b;
    }
}

// Divisors below and above 2^64 must round by the same rule, whatever path the division takes for
// them. Dividing ...086967 and ...086969 by 2 leaves ...4834 and a half, and ...4845 less a half
// unit; both ties end at the even ...484. For 39614081257132168796771975168 / 5 the exact
// ...5033.6 would need the mantissa 2^96, so the fraction digit is rounded away to give ...5034,
// while the dividend one smaller keeps its .4.
TEST(DecimalArithmetic, QuotientsRoundAlikeForNarrowAndWideDivisors) {
    const std::vector<BinaryCase> cases = {
        // Divisors within 64 bits: exact quotients keep only the digits exactness needs.
        {"50000.05", "20", "2500.0025"},
        {"1", "1024", "0.0009765625"},
        // Halving at the last place: ties go to the even unit.
        {"0.0000000000000000000000000005", "2", "0.0000000000000000000000000002"},
        {"0.0000000000000000000000000015", "2", "0.0000000000000000000000000008"},
        {"79228162514264337593543950335", "2", "39614081257132168796771975168"},
        {"72.085959548305937771880086967", "2", "36.042979774152968885940043484"},
        {"72.085959548305937771880086969", "2", "36.042979774152968885940043484"},
        // The last digit that would still be taken pushes the mantissa past 2^96.
        {"39614081257132168796771975168", "5", "7922816251426433759354395034"},
        {"39614081257132168796771975167", "5", "7922816251426433759354395033.4"},
        // Divisors on either side of 2^64.
        {"79228162514264337593543950335", "18446744073709551615", "4294967296.0000000002328306436"},
        {"79228162514264337593543950335", "18446744073709551616", "4294967295.9999999999999999999"},
        {"79228162514264337593543950335", "18446744073709551617", "4294967295.9999999997671693563"},
        {"1", "18446744073709551617", "0.0000000000000000000542101086"},
        {"12345.6789", "0.0000018446744073709551617", "6692605942.0942263230283193481"},
        // Divisors of full width, and the quotients the square root iterates on.
        {"1", "79228162514264337593543950334", "0.0000000000000000000000000000"},
        {"1", "7.9228162514264337593543950334", "0.1262177448353618888658765704"},
        {"1", "0.0000000000000000000000000003", "3333333333333333333333333333.3"},
        {"1299.096391", "36.042979774152968885940043484", "36.042979774152968885940043483"},
        {"1299.096391", "649.5481955", "2"},
        {"15.2525", "3.9054449170212378914880233219", "3.9054449170501657813137801671"},
        {"0.0825", "0.2872281323269014329925305220", "0.2872281323269014329925306248"},
        // Large integer parts: at the edge of what scale 0 holds.
        {"79228162514264337593543950335", "0.0000000001844674407370955161", "overflow"},
        {"7922816251426433759.3543950335", "0.0000000001844674407370955161", "42949672960000000013969838619"},
        {"2", "0.30000000000000000000000001", "6.6666666666666666666666664444"},
        {"100", "1.0000000000000000000000000001", "99.99999999999999999999999999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(dec(c.a).div(dec(c.b))), c.expected) << c.a << " / " << c.b;
    }
}

// Sums and products whose mantissas cross 64 or 96 bits, where a carry has to reach the next part.
// 50.000000000000000000000000005 + 50 has one digit too many: the dropped 5 is a tie after 0 and
// stays, while with ...015 the tie follows a 1 and goes up to 2.
TEST(DecimalArithmetic, SumsAndProductsRoundAtTheLimbBoundaries) {
    const std::vector<BinaryCase> sums = {
        // Full-precision sums one digit too long: the dropped digit decides.
        {"60.402762075256273444698000001", "40.000000000000000000000000005", "100.40276207525627344469800001"},
        {"50.000000000000000000000000005", "50.000000000000000000000000000", "100.00000000000000000000000000"},
        {"50.000000000000000000000000015", "50.000000000000000000000000000", "100.00000000000000000000000002"},
        // Rounding that reaches 2^96 drops one digit more.
        {"0.0000000000000000000000000005", "79.228162514264337593543950335", "79.22816251426433759354395034"},
        // Scales far apart.
        {"79228162514264337593543950335", "0.0000000000000000000000000001", "79228162514264337593543950335"},
        {"36.042979774152968885940043484", "36.042979774152968885940043483", "72.085959548305937771880086967"},
        {"-60.402762075256273444698000001", "-40.000000000000000000000000005", "-100.40276207525627344469800001"},
        // Mantissas within 64 bits, carries past 64 bits.
        {"1513.25", "-1513.557", "-0.307"},
        {"18446744073709551615", "1", "18446744073709551616"},
        {"18446744073709551615", "0.000000001", "18446744073709551615.000000001"},
    };
    for (const auto& c : sums) {
        EXPECT_EQ(outcome(dec(c.a).add(dec(c.b))), c.expected) << c.a << " + " << c.b;
        // Swapped operands must round alike, although either the first or the second is then the
        // one to be aligned.
        EXPECT_EQ(outcome(dec(c.b).add(dec(c.a))), c.expected) << c.b << " + " << c.a;
    }
    // (2^64 - 1) * 2^32 is 2^96 - 2^32 and just fits, while (2^64 - 1) squared is close to 2^128
    // and overflows. The last row multiplies two values of scale 25; the product is about 1.8e-31,
    // less than half a unit at scale 28, and becomes zero.
    const std::vector<BinaryCase> products = {
        // Full-precision factors: the product is shortened to fit.
        {"2500.25", "0.1538461538461538461538461538", "384.65384615384615384615384604"},
        {"2501.2345678901234567890123", "0.8461538461538461538461538462", "2116.4292497531813865137796386"},
        // Products around 2^64, 2^96 and beyond scale 28.
        {"4294967296", "4294967296", "18446744073709551616"},
        {"18446744073709551615", "4294967296", "79228162514264337589248983040"},
        {"18446744073709551615", "18446744073709551615", "overflow"},
        {"0.0000000000000004294967296", "0.0000000000000004294967296", "0.0000000000000000000000000000"},
    };
    for (const auto& c : products) {
        EXPECT_EQ(outcome(dec(c.a).mul(dec(c.b))), c.expected) << c.a << " * " << c.b;
        EXPECT_EQ(outcome(dec(c.b).mul(dec(c.a))), c.expected) << c.b << " * " << c.a;
    }
}

// The first value is negative with scale 2 and the second positive with scale 1, so an assignment
// that left the old sign or scale behind would show.
TEST(DecimalArithmetic, CopiesKeepTheRepresentation) {
    const Decimal original = dec("-1.50");
    Decimal copy = original;
    EXPECT_TRUE(copy.same_representation(original));
    copy = dec("7922816251426433759354395033.5");
    EXPECT_TRUE(copy.same_representation(dec("7922816251426433759354395033.5")));
    EXPECT_EQ(copy.scale(), 1u);
    EXPECT_FALSE(copy.is_negative());
}

// Equality goes by value and ignores the scale, so "1.00" equals "1" and the two zeros are equal.
// Bringing 2^96 - 1 to scale 28 takes about 190 bits, so the comparison must neither overflow nor
// round: 1 and 1.0000000000000000000000000001 still have to differ.
TEST(DecimalCompare, ComparesByValueAcrossScales) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const std::vector<Case> cases = {
        {"1.00", "1", 0},
        {"-0.000", "0", 0},
        {"0.1", "0.10000000000000000000000000", 0},
        {"1.5", "1.49", 1},
        {"-1.5", "-1.49", -1},
        {"-0.0000000000000000000000000001", "0", -1},
        {"0.0000000000000000000000000001", "-0.0000000000000000000000000001", 1},
        // Aligning these needs far more than 96 bits.
        {kMaxText, "7.9228162514264337593543950335", 1},
        {"792281625142643.3759354395033", "792281625142643", 1},
        {"-792281625142643.0000000000000", "-792281625142643", 0},
        {"-79228162514264337593543950335", "-0.0000000000000000000000000001", -1},
        {"7922816251426433759354395033.5", "7922816251426433759354395033.50000000", 0},
        {"1", "1.0000000000000000000000000001", -1},
        // A few places apart, with mantissas of the full width.
        {"79228162514264337593.543950335", "79228162514264337593.54395033", 1},
        {"-79228162514264337593.543950335", "-79228162514264337593.54395034", 1},
        {"1513.25", "1513.250000001", -1},
    };
    for (const auto& c : cases) {
        Decimal a = dec(c.a), b = dec(c.b);
        // Together the three checks fix the order fully: for each pair exactly one of equal, less
        // and greater may hold.
        EXPECT_EQ(a == b, c.expected == 0) << c.a << " vs " << c.b;
        EXPECT_EQ(a < b, c.expected < 0) << c.a << " vs " << c.b;
        EXPECT_EQ(b < a, c.expected > 0) << c.b << " vs " << c.a;
    }
    // Equal in value, yet not the same mantissa and scale.
    EXPECT_FALSE(dec("1.00").same_representation(dec("1")));
}

// floor goes down and trunc towards zero, which differ only for negative values with a fraction:
// -2.7 gives -3 and -2. to_i64 follows trunc, so -9223372036854775808.9 still fits as INT64_MIN
// although its floor lies outside the range. A value beyond the range gives no result rather than
// a clamped one.
TEST(DecimalRounding, FloorTruncAndIntegerPart) {
    struct Case {
        const char* input;
        const char* floor;
        const char* trunc;
        std::optional<int64_t> i64;
    };
    const std::vector<Case> cases = {
        {"2.7", "2", "2", 2},
        {"-2.7", "-3", "-2", -2},
        {"-2.0", "-2", "-2", -2},
        {"-0.5", "-1", "0", 0},
        {"0.999", "0", "0", 0},
        {"5", "5", "5", 5},
        {"-7.9228162514264337593543950335", "-8", "-7", -7},
        {"9223372036854775807.9", "9223372036854775807", "9223372036854775807", INT64_MAX},
        {"9223372036854775808", "9223372036854775808", "9223372036854775808", std::nullopt},
        {"-9223372036854775808.9", "-9223372036854775809", "-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", "-9223372036854775809", "-9223372036854775809", std::nullopt},
        {kMaxText, kMaxText, kMaxText, std::nullopt},
    };
    for (const auto& c : cases) {
        Decimal d = dec(c.input);
        EXPECT_EQ(d.floor().to_string(), c.floor) << c.input;
        EXPECT_EQ(d.trunc().to_string(), c.trunc) << c.input;
        EXPECT_EQ(d.to_i64(), c.i64) << c.input;
    }
    // Only the fraction carried the value, so the zero that is left must drop the minus sign.
    EXPECT_FALSE(dec("-0.5").trunc().is_negative());
}

// Rounding only ever takes digits away: 1.5 asked for scale 3 stays "1.5". 2.345 is a tie after an
// even 4 and stays at 2.34, 2.355 is a tie after an odd 5 and becomes 2.36, and 2.3451 is above
// the tie and goes up.
TEST(DecimalRounding, RoundToScaleTiesToEvenAndNormalize) {
    struct Case {
        const char* input;
        uint32_t scale;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"2.345", 2, "2.34"},   {"2.355", 2, "2.36"},  {"2.3451", 2, "2.35"}, {"-2.345", 2, "-2.34"},
        {"2.5", 0, "2"},        {"3.5", 0, "4"},       {"-0.4", 0, "0"},      {"1.5", 3, "1.5"},
        {"1.50", 2, "1.50"},    {"7.9228162514264337593543950335", 0, "8"},
    };
    for (const auto& c : cases) {
        Decimal r = dec(c.input).round_to_scale(c.scale);
        EXPECT_EQ(r.to_string(), c.expected) << c.input << " to " << c.scale;
        // Reached by -0.4 at scale 0, where the rounding takes away everything but the sign.
        if (r.is_zero()) {
            EXPECT_FALSE(r.is_negative());
        }
    }
    EXPECT_EQ(dec("1.500").normalized().to_string(), "1.5");
    // Only zeros of the fraction are stripped. The scale stops at 0, so the zeros of 100 stay.
    EXPECT_EQ(dec("-100.00").normalized().to_string(), "-100");
    EXPECT_EQ(dec("0.000").normalized().to_string(), "0");
    EXPECT_EQ(dec("-1.25").abs().to_string(), "1.25");
    EXPECT_EQ(dec("1.25").negated().to_string(), "-1.25");
    EXPECT_FALSE(dec("0.0").negated().is_negative());
}

// The double nearest to 0.1 is really 0.1000000000000000055..., so taking the binary value digit
// by digit would bring noise into prices and rates. The shortest text that reads back as the same
// double gives "0.1". Small values round at scale 28, down to zero for 1e-30. Values from about
// 7.92e28 upwards, the infinities and NaN have no Decimal.
TEST(DecimalDouble, FromDoubleReadsTheShortestRoundTripText) {
    struct Case {
        double input;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {0.1, "0.1"},
        {30.0, "30"},
        {1e-7, "0.0000001"},
        {0.0010, "0.001"},
        {-2.5, "-2.5"},
        {-0.0, "0"},
        {1234.5678, "1234.5678"},
        // The shortest digits, not the binary value's exact integer digits.
        {8.53013247571732e17, "853013247571732000"},
        {1e20, "100000000000000000000"},
        {7.9e28, "79000000000000000000000000000"},
        {1.5e-28, "0.0000000000000000000000000002"},
        {1e-30, "0.0000000000000000000000000000"},
        {8e28, "none"},
        {1e300, "none"},
        {std::numeric_limits<double>::infinity(), "none"},
        {-std::numeric_limits<double>::infinity(), "none"},
        {std::numeric_limits<double>::quiet_NaN(), "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(Decimal::from_double(c.input)), c.expected) << c.input;
    }
}

// The conversion has to round once, straight to the nearest double. Dividing a rounded mantissa by
// a rounded power of ten would round several times and could miss it by one place.
TEST(DecimalDouble, ToDoubleGivesTheNearestDouble) {
    EXPECT_EQ(dec("0.1").to_double(), 0.1);
    EXPECT_EQ(dec("-2.50").to_double(), -2.5);
    EXPECT_EQ(dec("0").to_double(), 0.0);
    // The literal on the right is itself rounded to a double, so both sides are 2^96.
    EXPECT_EQ(dec(kMaxText).to_double(), 79228162514264337593543950335.0);
    EXPECT_EQ(dec("0.0000000000000000000000000001").to_double(), 1e-28);
    // 2^53 + 1 lies halfway between two doubles: ties go to the even one.
    EXPECT_EQ(dec("9007199254740993").to_double(), 9007199254740992.0);
    // The way back is exact because the shortest digits of these values fit into 28 fraction
    // digits and 96 bits. It would not hold for 1e-30, which becomes zero.
    for (double v : {0.1, 1.0 / 3.0, 123456.789, -98.76, 1e-20, 3.0e25}) {
        auto d = Decimal::from_double(v);
        ASSERT_TRUE(d.has_value()) << v;
        EXPECT_EQ(d->to_double(), v);
    }
}

// An exact root has half the scale, so 4.00 gives "2.0" and 0.0001 gives "0.01". An inexact one
// fills the mantissa: the root of 2^96 - 1 is about 1.8e-15 below 2^48, which 14 fraction digits
// cannot show, so it reads as 281474976710656 with its zeros kept. -0.00 passes because zero has
// no sign, while the smallest negative value has no root.
TEST(DecimalSqrt, RootsAreExactOrRoundedToFullPrecision) {
    const std::vector<TextCase> cases = {
        {"2", "1.4142135623730950488016887242"},
        {"0.1", "0.3162277660168379331998893544"},
        {"0.001", "0.0316227766016837933199889354"},
        {kMaxText, "281474976710656.00000000000000"},
        // The root lies just below the halfway point between two last digits.
        {"0.9999999999999999999999999999", "0.9999999999999999999999999999"},
        // Exact roots keep half the scale.
        {"4", "2"},
        {"4.00", "2.0"},
        {"2.25", "1.5"},
        {"100", "10"},
        {"0.0001", "0.01"},
        {"0.0000000000000000000000000001", "0.00000000000001"},
        {"0", "0"},
        {"0.00", "0.0"},
        {"-0.00", "0.0"},
        {"-4", "none"},
        {"-0.0000000000000000000000000001", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(dec(c.input).sqrt()), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace kovalo
