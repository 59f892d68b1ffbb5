/*
 * Checks the readers that turn one text cell of a price file into a decimal, a volume, a date or
 * an instrument code. Most tests are tables run through one loop, with the result flattened to
 * text so that values and errors share one expected column. Row numbers and column names passed in
 * show up only in the error texts. Many cases pin down which form of the cell an error quotes:
 * usually the cell as it stood, spaces and commas included, not the cleaned text.
 */
#include "adapters/cells.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>


namespace kovalo::adapters {
namespace {

// The user-visible outcome of a cell reader: the value's text, or the
// display text of the error.
template <class T>
std::string outcome(const Result<T, ImportError>& r) {
    // The prefix keeps an error from passing for a value, as a reader's value text never starts
    // with it here.
    if (!r.ok()) return "error: " + r.error().display();
    // The choice is made at compile time because each branch compiles only for its own type:
    // to_string(*r) has no form for a date, for one.
    if constexpr (std::is_same_v<T, Decimal>) {
        return r->to_string();
    } else if constexpr (std::is_same_v<T, Date>) {
        return format_date(*r);
    } else {
        return std::to_string(*r);
    }
}

// `expected` is compared with the text from outcome, or with text built the same way, so it holds
// either a value or "error: " and the message.
struct CellCase {
    const char* name;
    std::string_view cell;
    std::string_view expected;
};

TEST(TrimCell, RemovesUnicodeWhiteSpaceOnlyAtTheEnds) {
    EXPECT_EQ(trim_cell(" \t12 3\r\n"), "12 3");
    // Covers spaces beyond ASCII: ideographic, no-break, em space and line separator, in a row and
    // on both sides.
    EXPECT_EQ(trim_cell("\u3000\u00A0\u2003x\u2028\u3000"), "x");
    EXPECT_EQ(trim_cell("\u3000"), "");
    // A full-width letter or a lone lead byte is no space.
    EXPECT_EQ(trim_cell("\uFF21 "), "\uFF21");
    // These are the first two of the three bytes that encode U+3000. Cut short, they must stay, so
    // trimming has to match whole characters and not single bytes.
    EXPECT_EQ(trim_cell("\xE3\x80"), "\xE3\x80");
}

TEST(ParseDecimalCell, Cases) {
    // Commas and outer spaces go before the number is read, but the error quotes the cell
    // untouched. The no-trade markers are matched after trimming and by exact case, so "n/a" is a
    // marker while "n/A" and "na" are parse errors. An empty cell is a parse error, not a missing
    // trade.
    const CellCase cases[] = {
        {"plain keeps its scale", "101.50", "101.50"},
        {"integer", "2548", "2548"},
        {"sign", "-3.5", "-3.5"},
        {"plus sign", "+3.5", "3.5"},
        {"thousands separators removed", "4,783.83", "4783.83"},
        {"ideographic spaces trimmed", "\u30002605.0\u3000", "2605.0"},
        {"dash marks no trade", "-", "error: No trade data at row 7"},
        {"double dash", "--", "error: No trade data at row 7"},
        {"NA", "NA", "error: No trade data at row 7"},
        {"N/A", "N/A", "error: No trade data at row 7"},
        {"n/a", "n/a", "error: No trade data at row 7"},
        {"marker after trimming", " N/A\u3000", "error: No trade data at row 7"},
        {"marker case is exact", "n/A", "error: Number parse error at row 7, column close: n/A"},
        {"na lower case", "na", "error: Number parse error at row 7, column close: na"},
        {"empty cell", "", "error: Number parse error at row 7, column close: "},
        {"blank cell keeps its spaces", " \u3000 ", "error: Number parse error at row 7, column close:  \u3000 "},
        {"word", "null", "error: Number parse error at row 7, column close: null"},
        {"value as it stood", " 1,2x ", "error: Number parse error at row 7, column close:  1,2x "},
        {"full-width digits are no number", "\uFF11\uFF10\uFF10", "error: Number parse error at row 7, column close: \uFF11\uFF10\uFF10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(parse_decimal_cell(c.cell, 7, "close")), c.expected) << c.name;
    }
}

TEST(ParseVolumeCell, Cases) {
    // A volume is a whole number in the signed 64-bit range, and both ends are tried.
    // 9223372036854775807 is read, and one more is refused instead of wrapping to a negative
    // number. "1.0" is refused even though its value is whole.
    const CellCase cases[] = {
        {"plain", "82488700", "82488700"},
        {"separators", "12,345,600", "12345600"},
        {"plus", "+100", "100"},
        {"negative", "-4000", "-4000"},
        {"smallest", "-9223372036854775808", "-9223372036854775808"},
        {"largest", "9223372036854775807", "9223372036854775807"},
        {"one past the largest", "9223372036854775808", "error: Number parse error at row 3, column volume: 9223372036854775808"},
        {"decimal point", "1.0", "error: Number parse error at row 3, column volume: 1.0"},
        {"dash is no marker here", "-", "error: Number parse error at row 3, column volume: -"},
        {"lone plus", "+", "error: Number parse error at row 3, column volume: +"},
        {"empty", "", "error: Number parse error at row 3, column volume: "},
        {"trimmed", "\u3000 42 ", "42"},
        {"inner space", "4 2", "error: Number parse error at row 3, column volume: 4 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(parse_volume_cell(c.cell, 3)), c.expected) << c.name;
    }
}

TEST(ParseScaledVolume, Cases) {
    // The suffix multiplies and the fraction is then cut toward zero, not rounded: 1.2345K is
    // 1234.5 and gives 1234, and -0.0019K is -1.9 and gives -1. Unlike parse_volume_cell, a blank
    // cell or a dash counts as zero here. Two overflows are kept apart: one product is too large
    // for the decimal type, while 9999999999999B, about 10^22, is only too large for 64 bits.
    const CellCase cases[] = {
        {"K", "1.5K", "1500"},
        {"M", "2.34567M", "2345670"},
        {"truncated", "1.2345K", "1234"},
        {"lower case k", "0.4k", "400"},
        {"truncated to zero", "0.0004k", "0"},
        {"negative truncated toward zero", "-0.0019K", "-1"},
        {"m", "3.95m", "3950000"},
        {"B", "2.58B", "2580000000"},
        {"b", "1b", "1000000000"},
        {"negative", "-1K", "-1000"},
        {"separators", "1,234.5K", "1234500"},
        {"trimmed", " 1.5K\u3000", "1500"},
        {"multiplier alone", "K", "error: Number parse error at row 4, column volume: K"},
        {"multiplier value as it stood", " x,K ", "error: Number parse error at row 4, column volume:  x,K "},
        {"beyond the decimal range", "79228162514264337593543950335B",
         "error: Number parse error at row 4, column volume: 79228162514264337593543950335B"},
        {"beyond 64 bits", "9999999999999B", "error: Number parse error at row 4, column volume: 9999999999999B"},
        {"empty is zero", "", "0"},
        {"blank is zero", " \u3000", "0"},
        {"dash is zero", "-", "0"},
        {"plain", "12000", "12000"},
        // Without a multiplier the error carries the trimmed text without commas.
        {"plain error value is cleaned", " 1,2.5 ", "error: Number parse error at row 4, column volume: 12.5"},
        {"unknown suffix", "1.5T", "error: Number parse error at row 4, column volume: 1.5T"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(parse_scaled_volume(c.cell, 4)), c.expected) << c.name;
    }
}

TEST(ParseDateCell, Cases) {
    struct DateCase {
        const char* name;
        std::string_view cell;
        std::string_view pattern;
        std::string_view expected;
    };
    // The whole trimmed cell must fit the pattern, so a trailing "x" fails. Zero padding is
    // optional, as "2024/1/4" shows. A date must also exist: 2024 is a leap year, but February
    // still ends at 29, so 02/30 is refused.
    const DateCase cases[] = {
        {"slashes", "2024/01/04", "%Y/%m/%d", "2024-01-04"},
        {"one-digit month and day", "2024/1/4", "%Y/%m/%d", "2024-01-04"},
        {"trimmed", "\u3000 2024-01-04 ", "%Y-%m-%d", "2024-01-04"},
        {"month first", "01/12/2024", "%m/%d/%Y", "2024-01-12"},
        {"impossible date", "2024/02/30", "%Y/%m/%d", "error: Date parse error at row 9: 2024/02/30"},
        {"trailing text", "2024-01-04x", "%Y-%m-%d", "error: Date parse error at row 9: 2024-01-04x"},
        {"other separator", "2024/01/10", "%Y-%m-%d", "error: Date parse error at row 9: 2024/01/10"},
        {"value as it stood", " 2024/13/01 ", "%Y/%m/%d", "error: Date parse error at row 9:  2024/13/01 "},
        {"empty", "", "%Y/%m/%d", "error: Date parse error at row 9: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(parse_date_cell(c.cell, 9, c.pattern)), c.expected) << c.name;
    }
}

TEST(ParseJapaneseDate, Cases) {
    // Full-width digits count like ASCII ones, even mixed within one date, but the full-width
    // letter Ａ does not turn into a digit. Errors quote the cell before any such conversion. The
    // last case ends in the first two bytes of a three-byte character, which must give an ordinary
    // error.
    const CellCase cases[] = {
        {"ascii digits", "2024年1月4日", "2024-01-04"},
        {"zero padded", "2024年01月04日", "2024-01-04"},
        {"full-width digits", "２０２４年１２月３１日", "2024-12-31"},
        {"mixed digits", "2024年１月9日", "2024-01-09"},
        {"ideographic space before", "\u3000２０２４年１月４日", "2024-01-04"},
        {"impossible date", "2024年2月30日", "error: Date parse error at row 5: 2024年2月30日"},
        {"missing 日", "2024年1月4", "error: Date parse error at row 5: 2024年1月4"},
        {"iso form", "2024-01-04", "error: Date parse error at row 5: 2024-01-04"},
        {"full-width letter stays", "２０２４年１月Ａ日", "error: Date parse error at row 5: ２０２４年１月Ａ日"},
        {"value as it stood", "\u3000x年", "error: Date parse error at row 5: \u3000x年"},
        {"truncated digit sequence", "2024年1月\xEF\xBC", "error: Date parse error at row 5: 2024年1月\xEF\xBC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(parse_japanese_date(c.cell, 5)), c.expected) << c.name;
    }
}

TEST(NormalizeInstrumentCode, Cases) {
    // The suffix is matched by exact case before upper-casing: "7203.Us" matches none, so it stays
    // and becomes "7203.US". One suffix is removed at most, so "7203.T.T" keeps a ".T". Leading
    // zeros go only from an all-digit code, and "0000" keeps one. Upper-casing can lengthen the
    // text, as ß becomes SS. A blank cell is reported as "empty", while ".T", with nothing before
    // its suffix, is quoted.
    const CellCase cases[] = {
        {"Tokyo suffix", "7203.T", "7203"},
        {"lower-case Tokyo suffix", "7203.t", "7203"},
        {"leading zeros", "0001", "1"},
        {"all zeros", "0000", "0"},
        {"trimmed first", " \u30000001.T ", "1"},
        {"US suffix, upper-cased", "aapl.us", "AAPL"},
        {"dot kept", "brk.b", "BRK.B"},
        {"NYSE", "SPY.NYSE", "SPY"},
        {"NASDAQ", "msft.NASDAQ", "MSFT"},
        {"one suffix only", "7203.T.T", "7203.T"},
        {"suffix case must match", "7203.Us", "7203.US"},
        {"digits after a letter keep zeros", "A0001", "A0001"},
        {"sharp s upper-cases to SS", "straße", "STRASSE"},
        {"ligature", "\uFB01x", "FIX"},
        {"blank", " \u3000 ", "error: Invalid instrument code: empty"},
        {"empty", "", "error: Invalid instrument code: empty"},
        {"hyphen", " 7203-T ", "error: Invalid instrument code:  7203-T "},
        {"full-width letter", "\uFF21BC", "error: Invalid instrument code: \uFF21BC"},
        {"full-width digits", "７２０３", "error: Invalid instrument code: ７２０３"},
        {"suffix alone", ".T", "error: Invalid instrument code: .T"},
        {"bytes that are not UTF-8", "72\xFF", "error: Invalid instrument code: 72\xFF"},
    };
    for (const auto& c : cases) {
        const auto r = normalize_instrument_code(c.cell);
        // Built in place because the value is already a string, which outcome would pass to
        // std::to_string and fail to compile.
        EXPECT_EQ(r.ok() ? *r : "error: " + r.error().display(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kovalo::adapters
