/*
 * Checks how CsvReader splits a text into records, by reading literal texts to the end and
 * comparing fields and record numbers with expected values. The table of DialectCase entries runs
 * through read_all, one parameterized test per entry. The plain tests after it call next directly,
 * to look at the state between calls: the running count, a record left alone once the text has
 * ended, and a CsvRecord reused across calls.
 */
#include "adapters/csv_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kovalo::adapters {
namespace {

using Records = std::vector<std::vector<std::string>>;

// One CsvRecord serves the whole loop, so fields left over from a longer record would show up in
// the next one's copy.
Records read_all(std::string_view text, char delimiter) {
    CsvReader reader(text, delimiter);
    Records out;
    CsvRecord record;
    while (reader.next(record)) {
        // out has not grown yet at this point, so the first record must carry number 1, the second
        // 2.
        EXPECT_EQ(record.number, out.size() + 1) << "records are numbered 1, 2, ... without blank lines";
        out.push_back(record.fields);
    }
    return out;
}

struct DialectCase {
    const char* name;
    std::string_view text;
    char delimiter;
    Records records;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DialectCase; failures then print the case name.
void PrintTo(const DialectCase& c, std::ostream* os) { *os << c.name; }

class CsvDialect : public testing::TestWithParam<DialectCase> {};

TEST_P(CsvDialect, ReadsRecords) {
    const auto& c = GetParam();
    EXPECT_EQ(read_all(c.text, c.delimiter), c.records);
}

// Quotes matter only at the very start of a field. In the three-quote text of OddQuotesAtEnd the
// first quote opens the field and the other two make one literal quote, so the end of the text
// closes a field holding a single quote. A line with just an empty pair of quotes is a record with
// one empty field, while a blank line is none.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvDialect,
    testing::Values(
        DialectCase{"EmptyText", "", ',', {}},
        DialectCase{"OnlyTerminators", "\r\n\n\r\r\n", ',', {}},
        DialectCase{"LfRecords", "a,b\nc,d\n", ',', {{"a", "b"}, {"c", "d"}}},
        DialectCase{"CrLfRecords", "a,b\r\nc,d\r\n", ',', {{"a", "b"}, {"c", "d"}}},
        DialectCase{"CrRecords", "a,b\rc,d\r", ',', {{"a", "b"}, {"c", "d"}}},
        DialectCase{"MixedTerminators", "a\rb\nc\r\nd", ',', {{"a"}, {"b"}, {"c"}, {"d"}}},
        DialectCase{"LastRecordWithoutTerminator", "a,b\nc,d", ',', {{"a", "b"}, {"c", "d"}}},
        DialectCase{"BlankLinesAreNoRecords", "\n\na\r\n\r\n\rb\n\n", ',', {{"a"}, {"b"}}},
        DialectCase{"UnevenRecords", "a,b,c\nd\ne,f\n", ',', {{"a", "b", "c"}, {"d"}, {"e", "f"}}},
        DialectCase{"EmptyFields", ",a,,b,\n,\n", ',', {{"", "a", "", "b", ""}, {"", ""}}},
        DialectCase{"TrailingSeparatorAtEndOfText", "a,", ',', {{"a", ""}}},
        DialectCase{"NoTrimming", " a , b\t,\u3000c ", ',', {{" a ", " b\t", "\u3000c "}}},
        DialectCase{"QuotedFieldWithSeparator", "\"1,234\",5\n", ',', {{"1,234", "5"}}},
        DialectCase{"DoubledQuoteInsideQuotes", "\"say \"\"hi\"\"\",x", ',', {{"say \"hi\"", "x"}}},
        DialectCase{"EmptyQuotedField", "\"\",\"\"\n", ',', {{"", ""}}},
        DialectCase{"TerminatorsInsideQuotes", "\"a\r\nb\nc\rd\",e\n", ',', {{"a\r\nb\nc\rd", "e"}}},
        DialectCase{"QuoteInsideUnquotedFieldIsOrdinary", "5\"3,a\"b\"\n", ',', {{"5\"3", "a\"b\""}}},
        DialectCase{"LeadingSpaceThenQuoteIsUnquoted", " \"a,b\"", ',', {{" \"a", "b\""}}},
        DialectCase{"TextAfterClosingQuoteIsAppended", "\"abc\"def,g\n", ',', {{"abcdef", "g"}}},
        DialectCase{"QuoteAfterClosingQuoteTextIsOrdinary", "\"a\"b\"c\",d", ',', {{"ab\"c\"", "d"}}},
        DialectCase{"UnclosedQuoteRunsToTheEnd", "a,\"b\nc,d\n", ',', {{"a", "b\nc,d\n"}}},
        DialectCase{"LoneQuoteCharacter", "\"", ',', {{""}}},
        DialectCase{"OddQuotesAtEnd", "\"\"\"", ',', {{"\""}}},
        DialectCase{"QuotedFieldOnBlankLookingLine", "\"\"\n\n", ',', {{""}}},
        DialectCase{"TabSeparated", "a\tb,c\t\"d\te\"\n", '\t', {{"a", "b,c", "d\te"}}},
        DialectCase{"CommaIsOrdinaryWhenTabSeparated", "1,000\t2\n", '\t', {{"1,000", "2"}}},
        DialectCase{"MultibyteText", "日付,終値\r\n2024年1月4日,\"1,000\"\r\n", ',',
                    {{"日付", "終値"}, {"2024年1月4日", "1,000"}}}),
    [](const testing::TestParamInfo<DialectCase>& info) { return std::string(info.param.name); });

TEST(CsvReader, StopsEarlyAndKeepsCounting) {
    const std::string_view text = "h1,h2\r\n\r\n1,2\r\n3,4\r\n";
    CsvReader reader(text);
    CsvRecord record;
    ASSERT_TRUE(reader.next(record));
    EXPECT_EQ(record.number, 1u);
    ASSERT_TRUE(reader.next(record));
    // The blank line between them does not count.
    EXPECT_EQ(record.number, 2u);
    EXPECT_EQ(record.fields, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(reader.records_read(), 2u);

    ASSERT_TRUE(reader.next(record));
    ASSERT_FALSE(reader.next(record));
    // At the end the last record is left as it was, and stays at the end.
    EXPECT_EQ(record.fields, (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(record.number, 3u);
    EXPECT_FALSE(reader.next(record));
}

TEST(CsvReader, ReusedRecordHoldsOnlyTheNewFields) {
    CsvReader reader("a,b,c,d\ne\n");
    CsvRecord record;
    // The four-field record is read first so that the shorter one has something to overwrite.
    ASSERT_TRUE(reader.next(record));
    ASSERT_TRUE(reader.next(record));
    EXPECT_EQ(record.fields, (std::vector<std::string>{"e"}));
}

TEST(CsvReader, ManyRecordsOfALargeText) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        // Every third line ends in CR LF and the others in LF; i = 3 gives 3,"6" followed by CR
        // LF.
        text += std::to_string(i) + ",\"" + std::to_string(i * 2) + "\"" + (i % 3 == 0 ? "\r\n" : "\n");
    }
    CsvReader reader(text);
    CsvRecord record;
    int i = 0;
    while (reader.next(record)) {
        ASSERT_EQ(record.fields, (std::vector<std::string>{std::to_string(i), std::to_string(i * 2)}));
        ++i;
    }
    // The loop also ends quietly if the reader stops too soon, so the total has to be checked
    // separately.
    EXPECT_EQ(i, 20000);
}

}  // namespace
}  // namespace kovalo::adapters
