/*
 * Checks the way from raw file bytes to text and header line, and the wording of the errors met
 * there. Small helpers turn hex strings and literals into byte vectors, which feed tables for
 * decode_csv_bytes, describe_utf8_fault and decode_shift_jis. The Shift_JIS decoder is also
 * compared with the iconv converter for CP932 over all one-byte inputs and the two-byte inputs
 * with a non-ASCII first byte. The closing tables fix how header_line cuts the first line and what
 * text each kind of ImportError displays.
 */
#include "adapters/encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/import_error.h"

namespace kovalo::adapters {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// "93FA 9574" -> {0x93, 0xFA, 0x95, 0x74}; spaces are ignored.
Bytes hex(std::string_view h) {
    // hi holds the first digit of a pair, or -1 between pairs. Digits must come in pairs, as a
    // last single one would never be pushed.
    Bytes out;
    int hi = -1;
    for (char c : h) {
        if (c == ' ') continue;
        // Upper and lower case both work, for example F gives 70 - 65 + 10 = 15. Nothing is
        // validated, so the string may hold only hex digits and spaces.
        const int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : c - 'a' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

// The first argument is taken by value, so the shared constants passed to it stay unchanged.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kBom = hex("EF BB BF");
// UTF-16 input that is odd in length or has an unpaired surrogate ends in this same message,
// although it names only the other two encodings.
const std::string kSjisFailure = "Failed to decode as UTF-8 or Shift_JIS";

// ---------------------------------------------------------------------------
// decode_csv_bytes: the order of the rules and the texts they give.

struct DecodeCase {
    const char* name;
    Bytes input;
    std::optional<std::string> text;  // nothing: an Encoding error with `message`
    std::string message;
};

// Failures show the case name; without this the parameter would be printed in a generic form that
// is hard to match to a table entry.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeCsvBytes : public testing::TestWithParam<DecodeCase> {};

// message is looked at only when text holds nothing, so it can stay empty in the cases that
// decode.
TEST_P(DecodeCsvBytes, GivesTextOrEncodingError) {
    const auto& c = GetParam();
    auto result = decode_csv_bytes(c.input);
    if (c.text) {
        ASSERT_TRUE(result.ok()) << result.error().display();
        EXPECT_EQ(*result, *c.text);
    } else {
        ASSERT_FALSE(result.ok()) << *result;
        EXPECT_EQ(result.error(), ImportError::encoding(c.message));
        EXPECT_EQ(result.error().display(), "Encoding detection failed: " + c.message);
    }
}

// 日付,始値,高値,安値,終値,出来高 in Shift_JIS.
const Bytes kSjisHeadings = hex("93FA 9574 2C 8E6E 926C 2C 8D82 926C 2C 88C0 926C 2C 8F49 926C 2C 8F6F 9788 8D82");

// The rules run in order: a UTF-8 mark commits the input to UTF-8 with no second try, and its
// fault index counts from after the three mark bytes. A UTF-16 mark selects that encoding, where
// D835 DFD8 combine to 0x10000 + 0x35 * 0x400 + 0x3D8 = U+1D7D8. In the user-defined area each
// lead byte covers 188 characters, so F040 to F9FC is 10 * 188 = 1880 of them, U+E000 to U+E757.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeCsvBytes,
    testing::Values(
        DecodeCase{"EmptyInputIsEmptyText", {}, "", ""},
        DecodeCase{"BomAloneIsEmptyText", kBom, "", ""},
        DecodeCase{"AsciiUnchangedWhateverTheLineEndings", bytes("a,b\r\nc\rd\n\ne"), "a,b\r\nc\rd\n\ne", ""},
        DecodeCase{"Utf8WithoutBomUnchanged", bytes("日付,終値\n"), "日付,終値\n", ""},
        DecodeCase{"Utf8WithBomLosesTheMark", cat(kBom, bytes("日付\r\n")), "日付\r\n", ""},
        // C3 A9 would be two half-width katakana in Shift_JIS; valid UTF-8 wins.
        DecodeCase{"ValidUtf8IsNeverReadAsShiftJis", hex("C3A9"), "é", ""},
        DecodeCase{"BomThenBadByteAtTenthByteNamesIndex9", cat(kBom, cat(bytes("abcdefghi"), hex("FF"))),
                   std::nullopt, "UTF-8 BOM present but invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 9"},
        DecodeCase{"BomThenShiftJisIsNotTriedAsShiftJis", cat(kBom, kSjisHeadings), std::nullopt,
                   "UTF-8 BOM present but invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
        DecodeCase{"BomThenTruncatedSequence", cat(kBom, cat(bytes("abc"), hex("E381"))), std::nullopt,
                   "UTF-8 BOM present but invalid UTF-8: incomplete utf-8 byte sequence from index 3"},
        DecodeCase{"ShiftJisHeadingsMatchTheirUtf8Form", cat(kSjisHeadings, bytes("\r\n")),
                   "日付,始値,高値,安値,終値,出来高\r\n", ""},
        DecodeCase{"ShiftJisHalfWidthKatakana", hex("B1 B2 B3 DF"), "ｱｲｳﾟ", ""},
        DecodeCase{"ShiftJisUserDefinedAreaIsPrivateUse", hex("F040 F9FC"), "\uE000\uE757", ""},
        DecodeCase{"ShiftJisLeadByteAtTheVeryEnd", cat(kSjisHeadings, hex("93")), std::nullopt, kSjisFailure},
        DecodeCase{"ShiftJisLeadThenSpaceIsMalformed", hex("93 20"), std::nullopt, kSjisFailure},
        DecodeCase{"ShiftJisUnmappedPair", hex("85 40"), std::nullopt, kSjisFailure},
        DecodeCase{"ShiftJisByteThatIsNeverValid", cat(bytes("a,b\n"), hex("A0")), std::nullopt, kSjisFailure},
        DecodeCase{"Utf16LeWithoutTheMark", cat(hex("FFFE"), hex("E565 D84E 2C00 4100 0A00")), "日付,A\n", ""},
        DecodeCase{"Utf16BeWithoutTheMark", cat(hex("FEFF"), hex("65E5 4ED8 000D 000A")), "日付\r\n", ""},
        DecodeCase{"Utf16MarkAloneIsEmptyText", hex("FFFE"), "", ""},
        DecodeCase{"Utf16SurrogatePair", cat(hex("FFFE"), hex("35D8 D8DF")), "\U0001D7D8", ""},
        DecodeCase{"Utf16OddLength", cat(hex("FFFE"), hex("4100 42")), std::nullopt, kSjisFailure},
        DecodeCase{"Utf16LoneHighSurrogate", cat(hex("FFFE"), hex("35D8 4100")), std::nullopt, kSjisFailure},
        DecodeCase{"Utf16HighSurrogateAtTheEnd", cat(hex("FEFF"), hex("0041 D835")), std::nullopt, kSjisFailure},
        DecodeCase{"Utf16LoneLowSurrogate", cat(hex("FEFF"), hex("DFD8")), std::nullopt, kSjisFailure}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(DecodeCsvBytes, LargeAsciiAndShiftJisInputsDecodeWhole) {
    // Exercises the word-at-a-time ASCII paths across many boundaries.
    Bytes input;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        // The day and the run of zeros change the line length, so the two-byte pairs inserted
        // below fall at shifting offsets.
        const std::string line = "2024/01/" + std::to_string(i % 28 + 1) + ",1" + std::string(i % 13, '0') + "\r\n";
        input.insert(input.end(), line.begin(), line.end());
        expected += line;
        // Already at i = 0 this puts 0x93 after an ASCII byte, which is not valid UTF-8, so the
        // whole input has to be read as Shift_JIS.
        if (i % 7 == 0) {
            input.insert(input.end(), {0x93, 0xFA, 0x95, 0x74});
            expected += "日付";
        }
    }
    auto result = decode_csv_bytes(input);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, expected);
}

// ---------------------------------------------------------------------------
// The UTF-8 fault description: position and length of the first bad sequence.

TEST(DescribeUtf8Fault, NamesTheFirstFault) {
    struct Case {
        const char* name;
        Bytes input;
        std::optional<std::string> fault;
    } cases[] = {
        {"valid mixed text", bytes("a日\U0001F600é"), std::nullopt},
        {"stray continuation byte", hex("41 80"), "invalid utf-8 sequence of 1 bytes from index 1"},
        {"byte never in UTF-8", hex("41 42 FE"), "invalid utf-8 sequence of 1 bytes from index 2"},
        {"overlong two-byte form", hex("C0 80"), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"overlong three-byte form", hex("E0 80 80"), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"surrogate", hex("ED A0 80"), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"above U+10FFFF", hex("F4 90 80 80"), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"lead byte F5", hex("F5 80 80 80"), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"two-byte lead then ASCII", hex("C3 41"), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"three-byte sequence cut after two", hex("E3 81 41"), "invalid utf-8 sequence of 2 bytes from index 0"},
        {"four-byte sequence cut after three", hex("41 F0 9F 98 41"), "invalid utf-8 sequence of 3 bytes from index 1"},
        {"ends after a lead byte", hex("41 E3"), "incomplete utf-8 byte sequence from index 1"},
        {"ends inside a four-byte sequence", hex("F0 9F 98"), "incomplete utf-8 byte sequence from index 0"},
        // A wrong second byte is a fault even when the input ends right after it.
        {"bad second byte at the end", hex("E0 80"), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"first fault wins", hex("FF E3"), "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_utf8_fault(c.input), c.fault) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The Shift_JIS decoder against glibc's CP932 converter as an independent
// oracle, over every one-byte input and every two-byte input that starts
// with a non-ASCII byte (256 + 128 * 256 = 33,024 inputs).

class Cp932 {
public:
    // iconv_open takes the target encoding first and the source second.
    Cp932() : cd_(iconv_open("UTF-8", "CP932")) {}
    ~Cp932() {
        if (ok()) iconv_close(cd_);
    }
    // A copy would share the descriptor, and both destructors would close it.
    Cp932(const Cp932&) = delete;
    Cp932& operator=(const Cp932&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Gives the UTF-8 text, or nothing when any part of the input is malformed, unmapped or cut
    // short; text converted before the fault is dropped.
    std::optional<std::string> decode(const Bytes& in) {
        // A call without buffers returns the descriptor to its initial state, so an earlier failed
        // input cannot affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // iconv wants a pointer to non-const characters, hence the copy.
        std::string src(in.begin(), in.end());
        // 64 bytes are ample for the inputs of at most two bytes used here. A longer input could
        // fill the buffer, and that would look like a refusal.
        char out[64];
        char* inp = src.data();
        size_t inleft = src.size();
        char* outp = out;
        size_t outleft = sizeof out;
        if (iconv(cd_, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) return std::nullopt;
        // With no input but an output buffer, iconv writes out whatever it still holds back, which
        // must happen before the length is taken.
        if (iconv(cd_, nullptr, nullptr, &outp, &outleft) == static_cast<size_t>(-1)) return std::nullopt;
        // iconv has moved outp past the last byte written, so the pair of pointers gives the
        // length even when the text contains a NUL.
        return std::string(out, outp);
    }

private:
    iconv_t cd_;
};

TEST(DecodeShiftJis, AgreesWithCp932OnEveryOneAndTwoByteInput) {
    Cp932 oracle;
    ASSERT_TRUE(oracle.ok()) << "glibc has no CP932 converter";

    std::vector<Bytes> inputs;
    for (int a = 0; a < 256; ++a) inputs.push_back({static_cast<std::uint8_t>(a)});
    // Inputs with an ASCII first byte are left out of the two-byte set; the table in the next test
    // has a few of them.
    for (int a = 0x80; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) inputs.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
    }
    ASSERT_EQ(inputs.size(), 33024u);

    // The one known difference: CP932 refuses a 0x80 that stands alone,
    // which the Standard decodes to U+0080. Such a byte is cut out of the
    // oracle's input and its U+0080 put back between the decoded pieces.
    auto is_lead = [](std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
    auto expected_of = [&](const Bytes& in) -> std::optional<std::string> {
        std::string text;
        Bytes piece;
        for (std::size_t i = 0; i < in.size(); ++i) {
            // After a lead byte 0x80 is a trail and belongs to a pair, so 82 80 stays whole while
            // 80 41 becomes U+0080 and "A". Looking back one byte is enough for two-byte inputs;
            // in longer ones that byte could itself be a trail.
            if (in[i] == 0x80 && (i == 0 || !is_lead(in[i - 1]))) {
                // Confirms that the converter really refuses input starting at this byte. Should
                // it begin to accept it, the test fails here and the substitution has to be
                // reconsidered.
                EXPECT_FALSE(oracle.decode(Bytes(in.begin() + static_cast<std::ptrdiff_t>(i), in.end())));
                // piece may be empty, as when 0x80 comes first; it then decodes to an empty text,
                // not to a refusal.
                auto decoded = oracle.decode(piece);
                if (!decoded) return std::nullopt;
                text += *decoded + "\u0080";
                piece.clear();
            } else {
                piece.push_back(in[i]);
            }
        }
        auto decoded = oracle.decode(piece);
        if (!decoded) return std::nullopt;
        return text + *decoded;
    };

    std::size_t decoded = 0;
    for (const auto& in : inputs) {
        auto ours = decode_shift_jis(in);
        auto expected = expected_of(in);
        std::string shown;
        for (auto b : in) shown += std::to_string(b) + " ";
        // Optionals are compared, so both sides must refuse the same inputs as well as agree on
        // the text. The failing bytes are listed in decimal: 82 A0 appears as 130 160.
        ASSERT_EQ(ours, expected) << "input bytes " << shown;
        if (ours) ++decoded;
    }
    // Guards against a vacuous pass (an oracle that refuses everything).
    EXPECT_GT(decoded, 10000u);
}

// A fault anywhere refuses the whole input, even where a valid pair or katakana came before it or
// ASCII follows it. The string with the NUL is built with an explicit length of 4, since it would
// otherwise end at the NUL.
TEST(DecodeShiftJis, LongerSequencesAndEndOfInput) {
    struct Case {
        const char* name;
        Bytes input;
        std::optional<std::string> text;
    } cases[] = {
        {"pair then ASCII", hex("82A0 41"), "あA"},
        {"ASCII then pair", hex("41 82A0"), "Aあ"},
        {"two pairs", hex("82A0 82A2"), "あい"},
        {"pair then lone lead", hex("82A0 82"), std::nullopt},
        {"ASCII then lone lead", hex("41 82"), std::nullopt},
        {"katakana then lead then bad trail", hex("B1 82 7F"), std::nullopt},
        {"trail byte 0x7F is never valid", hex("81 7F 41"), std::nullopt},
        {"trail below 0x40 is never valid", hex("E0 3F 41"), std::nullopt},
        {"ASCII bytes stay ASCII", hex("5C 7E 00 7F"), std::string("\\~\0\x7F", 4)},
        {"NEC row 13 and IBM extensions", hex("8740 FA40"), "①ⅰ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_shift_jis(c.input), c.text) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Header line.

TEST(HeaderLine, IsTheFirstLineWithoutItsTerminator) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view header;
    } cases[] = {
        {"CR LF lines", "Date,Close\r\n2024-01-04,1\r\n", "Date,Close"},
        {"LF lines", "Date,Close\n2024-01-04,1\n", "Date,Close"},
        {"no terminator", "Date,Close", "Date,Close"},
        {"one line ending in CR keeps it", "Date,Close\r", "Date,Close\r"},
        {"CR-only lines give the whole text", "Date,Close\r2024-01-04,1\r", "Date,Close\r2024-01-04,1\r"},
        {"only one CR before the LF is removed", "Date\r\r\nx", "Date\r"},
        {"a single LF gives the empty header", "\n", ""},
    };
    for (const auto& c : cases) {
        auto header = header_line(c.text);
        ASSERT_TRUE(header.ok()) << c.name;
        EXPECT_EQ(*header, c.header) << c.name;
    }
}

// An empty text is an error, unlike a text of a single LF, which has a first line that happens to
// be empty.
TEST(HeaderLine, EmptyTextIsEmptyCsv) {
    auto header = header_line("");
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.error().kind, ImportError::Kind::EmptyCsv);
    EXPECT_EQ(header.error().display(), "Empty CSV: no data rows found");
}

// ---------------------------------------------------------------------------
// Display texts of the import error.

TEST(ImportErrorDisplay, EveryVariantReadsAsUsersSeeIt) {
    // Cell contents are shown untrimmed: the date cell starts with a space, so two spaces follow
    // the colon in its message.
    struct Case {
        ImportError error;
        const char* text;
    } cases[] = {
        {ImportError::encoding("Failed to decode as UTF-8 or Shift_JIS"),
         "Encoding detection failed: Failed to decode as UTF-8 or Shift_JIS"},
        {ImportError::csv_parse(7, "bad quote"), "CSV parse error at row 7: bad quote"},
        {ImportError::date_parse(2, " 2024/13/01"), "Date parse error at row 2:  2024/13/01"},
        {ImportError::number_parse(3, "close", "1,0x"), "Number parse error at row 3, column close: 1,0x"},
        {ImportError::no_trade_data(4), "No trade data at row 4"},
        {ImportError::ohlc_validation(5, "Volume (-1) must be >= 0"),
         "OHLC validation error at row 5: Volume (-1) must be >= 0"},
        {ImportError::unknown_format(), "Unknown CSV format: could not detect source type from header"},
        {ImportError::invalid_instrument_code("empty"), "Invalid instrument code: empty"},
        {ImportError::column_out_of_range(6, 5), "Column index 6 out of range (CSV has 5 columns)"},
        {ImportError::duplicate_column(2), "Duplicate column assignment: column 2 assigned to multiple fields"},
        {ImportError::empty_csv(), "Empty CSV: no data rows found"},
        {ImportError::io("No such file or directory"), "IO error: No such file or directory"},
    };
    // Counts through the table beside the enum values, from 0 for encoding to 11 for io. A variant
    // inserted among these or moved needs the same change in the table.
    int kind = 0;
    for (const auto& c : cases) {
        // The table follows the order of the variants.
        EXPECT_EQ(static_cast<int>(c.error.kind), kind++) << c.text;
        EXPECT_EQ(c.error.display(), c.text);
        // The free function must give the same wording as the member.
        EXPECT_EQ(format_import_error(c.error), c.text);
    }
}

}  // namespace
}  // namespace kovalo::adapters
