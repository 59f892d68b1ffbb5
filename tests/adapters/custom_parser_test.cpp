// Column mappings and their JSON forms, the mapped reading of a text, and
// the preview with its mapping suggestion: the pure parts, on texts built in
// the test. The commands around them are tested through the dispatcher in
// tests/commands/custom_import_test.cpp.
#include "adapters/custom_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/column_mapping.h"
#include "core/date.h"

namespace kovalo::adapters {
namespace {

using custom_parser::find_header_column;
using custom_parser::guess_date_format;
using custom_parser::parse_mapped_text;
using custom_parser::preview_csv;

// The six numbers are the date, open, high, low, close and volume columns, in that order. The
// defaults fit a comma-separated text with a header and hyphenated dates.
ColumnMapping mapping_0_to_5(DateFormat format = DateFormat::HyphenYmd, Delimiter d = Delimiter::Comma,
                             bool header = true) {
    return ColumnMapping{0, 1, 2, 3, 4, 5, format, d, header};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// --- JSON forms --------------------------------------------------------------------

TEST(ColumnMappingJson, WritesTheNineMembersCompactlyInFieldOrder) {
    // The comparison is on exact text, so member order and the absence of spaces are part of what
    // is fixed here.
    EXPECT_EQ(compact_json_text(write_column_mapping(mapping_0_to_5(DateFormat::JapaneseYmd, Delimiter::Tab, false))),
              R"({"date_col":0,"open_col":1,"high_col":2,"low_col":3,"close_col":4,"volume_col":5,)"
              R"("date_format":"JapaneseYmd","delimiter":"Tab","has_header":false})");
    // All six column numbers differ and are out of order, so two swapped members would change the
    // text.
    const SavedMapping saved{"楽天 日足", ColumnMapping{3, 0, 1, 2, 4, 9, DateFormat::SlashDmy, Delimiter::Comma, true}};
    const std::string text = saved_mapping_text(saved);
    EXPECT_EQ(text, R"({"name":"楽天 日足","mapping":{"date_col":3,"open_col":0,"high_col":1,"low_col":2,)"
                    R"("close_col":4,"volume_col":9,"date_format":"SlashDmy","delimiter":"Comma","has_header":true}})");
    // Reading back what was just written must give an equal value, including the multibyte name.
    auto back = read_saved_mapping_text(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, saved);
}

// One row of the saved-mapping table: a label for failure messages, the JSON with M standing for a
// full mapping, and the expected error.
struct ReadCase {
    const char* what;
    const char* json;
    const char* error;  // null: read
};

// Each text is put together from date_col plus the shared pieces, so one member at a time departs
// from a valid mapping. Unknown members are ignored, numbers must be written as unsigned integers
// (1.0 is refused although its value is whole), and variant names are case-sensitive.
TEST(ColumnMappingJson, ReadingRules) {
    const std::string rest = R"("date_format":"SlashYmd","delimiter":"Comma","has_header":true)";
    const std::string cols = R"("open_col":1,"high_col":2,"low_col":3,"close_col":4,"volume_col":5,)";
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"{\"date_col\":0," + cols + rest + "}", nullptr},
        {"{\"date_col\":0," + cols + rest + ",\"extra\":[1,{\"x\":null}]}", nullptr},
        {"{\"date_col\":18446744073709551615," + cols + rest + "}", nullptr},
        {"{\"date_col\":0," + cols + R"("date_format":"SlashYmd","delimiter":"Comma"})",
         "missing field `has_header`"},
        {"{\"date_col\":1.0," + cols + rest + "}", "invalid type: floating point `1.0`, expected u64"},
        {"{\"date_col\":-1," + cols + rest + "}", "invalid value: integer `-1`, expected u64"},
        {"{\"date_col\":\"0\"," + cols + rest + "}", "invalid type: string \"0\", expected u64"},
        {"{\"date_col\":0," + cols + R"("date_format":"slashYmd","delimiter":"Comma","has_header":true})",
         "unknown variant `slashYmd`, expected one of `SlashYmd`, `HyphenYmd`, `JapaneseYmd`, `SlashDmy`, "
         "`SlashMdy`"},
        {"{\"date_col\":0," + cols + R"("date_format":"SlashYmd","delimiter":"tab","has_header":true})",
         "unknown variant `tab`, expected `Comma` or `Tab`"},
        {"{\"date_col\":0," + cols + R"("date_format":"SlashYmd","delimiter":"Tab","has_header":1})",
         "invalid type: integer `1`, expected a boolean"},
        {"5", "invalid type: integer `5`, expected struct ColumnMapping"},
    };
    for (const auto& [text, error] : cases) {
        auto r = read_column_mapping(Json::parse(text));
        if (error == nullptr) {
            EXPECT_TRUE(r.ok()) << text << ": " << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << text;
            EXPECT_EQ(r.error(), error) << text;
        }
    }
    // The table only shows that the largest unsigned 64-bit number is accepted; this shows that it
    // also arrives unchanged, without passing through a floating-point or signed type.
    auto top = read_column_mapping(Json::parse("{\"date_col\":18446744073709551615," + cols + rest + "}"));
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(top->date_col, 18446744073709551615ull);
}

// A repeat is an error only for members the types know, at either level: name, mapping, or a
// column inside the mapping. In the case with date_col twice, the repeat is reported although most
// of the other columns are absent too.
TEST(SavedMappingText, RepeatedMembersOfTheTypesAreRefusedOthersIgnored) {
    const std::string m = R"({"date_col":0,"open_col":1,"high_col":2,"low_col":3,"close_col":4,"volume_col":5,)"
                          R"("date_format":"SlashYmd","delimiter":"Comma","has_header":true})";
    const ReadCase cases[] = {
        {"a third member", R"({"name":"a","note":"x","mapping":M})", nullptr},
        {"an unknown member twice", R"({"name":"a","note":1,"note":2,"mapping":M})", nullptr},
        {"a repeat inside an ignored value", R"({"name":"a","x":{"name":1,"name":2},"mapping":M})", nullptr},
        {"white space after the value", "{\"name\":\"a\",\"mapping\":M} \t\r\n", nullptr},
        {"name twice", R"({"name":"a","name":"b","mapping":M})", "duplicate field `name`"},
        {"mapping twice", R"({"name":"a","mapping":M,"mapping":M})", "duplicate field `mapping`"},
        {"a column twice", R"({"name":"a","mapping":{"date_col":0,"date_col":0}})", "duplicate field `date_col`"},
        {"no name", R"({"mapping":M})", "missing field `name`"},
        {"an empty object", "{}", "missing field `name`"},
    };
    for (const ReadCase& c : cases) {
        std::string text = c.json;
        // Each search starts again from the beginning, so this ends only because the mapping text
        // itself has no capital M. Using SlashMdy in it, for example, would make the loop run
        // forever.
        for (auto at = text.find('M'); at != std::string::npos; at = text.find('M')) text.replace(at, 1, m);
        auto r = read_saved_mapping_text(text);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.ok()) << c.what << ": " << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
    }
    // Text cut short, or followed by more than white space, does not read.
    EXPECT_FALSE(read_saved_mapping_text(R"({"name":"a","mapping":{"date_col":0,"open)").ok());
    EXPECT_FALSE(read_saved_mapping_text("{\"name\":\"a\",\"mapping\":" + m + "} x").ok());
    EXPECT_FALSE(read_saved_mapping_text("").ok());
}

// --- header words and date guesses ---------------------------------------------------

TEST(FindHeaderColumn, FirstHeaderContainingEitherWordLowerCasedWithoutQuotes) {
    // Both "Close" at 4 and "Adj Close" at 5 contain the close word; the lower index wins.
    const std::vector<std::string> us = {"Date", "Open", "High", "Low", "Close", "Adj Close", "Volume"};
    EXPECT_EQ(find_header_column(us, custom_parser::kCloseKeywords), 4u);
    EXPECT_EQ(find_header_column(us, custom_parser::kVolumeKeywords), 6u);
    // With the order turned round, the adjusted column is picked: the match is on containing the
    // word, with no preference for an exact header.
    const std::vector<std::string> adj_first = {"Adj Close", "Close"};
    EXPECT_EQ(find_header_column(adj_first, custom_parser::kCloseKeywords), 0u);
    const std::vector<std::string> jp = {"\"日付\"", "\"始値\"", "\"高値\"", "\"安値\"", "\"終値\"", "出来高(株)"};
    EXPECT_EQ(find_header_column(jp, custom_parser::kDateKeywords), 0u);
    EXPECT_EQ(find_header_column(jp, custom_parser::kVolumeKeywords), 5u);
    // Quotes are dropped inside the header as well as around it, so this cell is compared as
    // "volume".
    const std::vector<std::string> quoted = {"\"VOL\"\"UME\""};
    EXPECT_EQ(find_header_column(quoted, custom_parser::kVolumeKeywords), 0u);
    EXPECT_EQ(find_header_column(us, custom_parser::HeaderKeywords{"price", "価格"}), std::nullopt);
    EXPECT_EQ(find_header_column({}, custom_parser::kDateKeywords), std::nullopt);
}

// Each row either settles the format or is passed over, and SlashMdy is the answer when none
// settles it. A first part of 2024 or 32 is taken as a year and one of 13 or 25 as a day, while
// 01/05/2024 fits both day orders and leaves the choice to the next row. The first part must also
// fit 32 bits: 4294967295 still counts as a year, 4294967296 decides nothing.
TEST(GuessDateFormat, FirstRowThatDecidesWins) {
    struct Case {
        std::vector<std::string> cells;
        DateFormat expected;
    };
    const Case cases[] = {
        {{"2024年1月5日"}, DateFormat::JapaneseYmd},
        {{"2024-01-05"}, DateFormat::HyphenYmd},
        {{"2024/01/05"}, DateFormat::SlashYmd},
        {{"2024/1/5"}, DateFormat::SlashYmd},
        {{"25/12/2024"}, DateFormat::SlashDmy},
        {{"12/25/2024"}, DateFormat::SlashMdy},
        {{"01/05/2024", "13/05/2024"}, DateFormat::SlashDmy},
        {{"20240105"}, DateFormat::SlashMdy},
        {{"  \"2024/01/05\"  "}, DateFormat::SlashYmd},
        {{"+32/1/1"}, DateFormat::SlashYmd},
        {{"2024/01"}, DateFormat::SlashMdy},
        {{"x/01/05", "4294967296/1/1", "/1/1"}, DateFormat::SlashMdy},
        {{"4294967295/1/1"}, DateFormat::SlashYmd},
        {{}, DateFormat::SlashMdy},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> rows;
        // The date sits in column 1 behind a filler cell, so the column argument has to be
        // honoured.
        for (const auto& cell : c.cells) rows.push_back({"x", cell});
        EXPECT_EQ(guess_date_format(rows, 1), c.expected) << (c.cells.empty() ? "" : c.cells.back());
    }
    // Only the first 20 rows are looked at; a short row counts among them.
    std::vector<std::vector<std::string>> rows(19, {"x", "01/02/2024"});
    // This makes 20 rows, one short and 19 undecided, which puts the hyphenated date added next in
    // place 21, just out of reach. Erasing the short row later moves it to place 20, where it
    // decides.
    rows.insert(rows.begin(), {"only one field"});
    rows.push_back({"x", "2024-01-02"});
    EXPECT_EQ(guess_date_format(rows, 1), DateFormat::SlashMdy);
    rows.erase(rows.begin());
    EXPECT_EQ(guess_date_format(rows, 1), DateFormat::HyphenYmd);
}

// --- mapped reading -------------------------------------------------------------------------

TEST(MappedReading, KeepsCleanRowsInFileOrderAndWarnsAboutTheOthers) {
    // The header is row 1, so the first data line is row 2 and the last one row 10. A row with a
    // fault costs only itself and leaves a warning; a row whose open cell marks no trades is
    // dropped without one.
    const std::string text =
        "when,o,h,l,c,v,name\n"
        "2024-01-10,100,110,95,105,1000,a\n"
        "2024-01-05,100,110,95,105,\"1,000\",b\n"  // file order is kept
        "2024-01-11,-,110,95,105,1000\n"           // no trades: silent
        "2024-01-12,100,110\n"
        "2024-01-13,100,110,95,105,1.5K\n"
        "2024-01-14,100,110,101,105,1000\n"
        "2024-01-15, N/A ,110,95,105,1000\n"  // the marker is trimmed
        "2024-01-16,100,110,95,105,-\n"
        "2024-01-10,101,111,96,106,2000\n";  // a repeated date is a second row
    // The suffix after the dot is not kept: 7203.T is stored as 7203.
    auto r = parse_mapped_text(text, "7203.T", mapping_0_to_5());
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->instrument_code, "7203");
    EXPECT_EQ(r->source_type, SourceType::CustomCsv);
    EXPECT_FALSE(r->adjusted_closes.has_value());
    ASSERT_EQ(r->rows.size(), 3u);
    EXPECT_EQ(r->row_count, 3u);
    EXPECT_EQ(format_date(r->rows[0].date), "2024-01-10");
    EXPECT_EQ(format_date(r->rows[1].date), "2024-01-05");
    // The quoted cell "1,000" is read as 1000, with the thousands comma removed.
    EXPECT_EQ(r->rows[1].volume, 1000);
    EXPECT_EQ(r->rows[2].close.to_string(), "106");
    // Both ids are 0 in what the parser returns, since no instrument or source is passed to it.
    EXPECT_EQ(r->rows[0].instrument_id, 0);
    EXPECT_EQ(r->rows[0].source_id, 0);
    // Rows 4 and 8 are absent because their open cells hold a no-trade marker. The same hyphen in
    // the volume column of row 9 is a number error instead. Row 7 fails because its low of 101
    // lies above its open of 100.
    EXPECT_EQ(r->warnings, (std::vector<std::string>{
                               "Row 5: expected at least 6 columns, got 3",
                               "Row 6: Number parse error at row 6, column volume: 1.5K",
                               "Row 7: OHLC validation error at row 7: Low (101) must be <= Open (100) and Close (105)",
                               "Row 9: Number parse error at row 9, column volume: -",
                           }));
}

TEST(MappedReading, RowNumbersAndTheHeaderFlag) {
    // Row numbers count records from the top of the text whatever the header flag says, so the bad
    // line is row 3 here even though the first line is treated as data.
    const std::string with_header = "Date,Open,High,Low,Close,Volume\n2024-01-04,1,1,1,1,1\nbad,1,1,1,1,1\n";
    // No header: the header line is row 1 and fails its date.
    auto r = parse_mapped_text(with_header, "1", mapping_0_to_5(DateFormat::HyphenYmd, Delimiter::Comma, false));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->warnings, (std::vector<std::string>{"Row 1: Date parse error at row 1: Date",
                                                     "Row 3: Date parse error at row 3: bad"}));
    EXPECT_EQ(r->rows.size(), 1u);

    // A header flag on a file without one swallows the first data record.
    auto h = parse_mapped_text("2024-01-04,1,1,1,1,1\n2024-01-05,1,1,1,1,1\n", "1", mapping_0_to_5());
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(h->rows.size(), 1u);
    EXPECT_EQ(format_date(h->rows[0].date), "2024-01-05");
    EXPECT_TRUE(h->warnings.empty());

    // A text with nothing after its header and a text with nothing at all end in the same error.
    for (const char* text : {"Date,Open,High,Low,Close,Volume\n", ""}) {
        auto e = parse_mapped_text(text, "1", mapping_0_to_5());
        ASSERT_FALSE(e.ok());
        EXPECT_EQ(e.error().display(), "Empty CSV: no data rows found");
    }
}

// The mapping's format decides alone, with no guessing from the cell: 05/01/2024 is 5 January
// under SlashDmy and 1 May under SlashMdy. A cell with the year first fits neither and becomes a
// warning.
TEST(MappedReading, SlashDayMonthAndMonthDayReadTheSameCellDifferently) {
    const std::string text = "05/01/2024,1,1,1,1,1\n2024/01/05,1,1,1,1,1\n";
    auto dmy = parse_mapped_text(text, "1", mapping_0_to_5(DateFormat::SlashDmy, Delimiter::Comma, false));
    auto mdy = parse_mapped_text(text, "1", mapping_0_to_5(DateFormat::SlashMdy, Delimiter::Comma, false));
    ASSERT_TRUE(dmy.ok() && mdy.ok());
    EXPECT_EQ(format_date(dmy->rows[0].date), "2024-01-05");
    EXPECT_EQ(format_date(mdy->rows[0].date), "2024-05-01");
    const std::vector<std::string> warning = {"Row 2: Date parse error at row 2: 2024/01/05"};
    EXPECT_EQ(dmy->warnings, warning);
    EXPECT_EQ(mdy->warnings, warning);

    // The escaped bytes are U+3000, the ideographic space. The Japanese format has to skip it and
    // accept full-width digits.
    auto jp = parse_mapped_text("\xE3\x80\x80２０２４年１月５日,1,1,1,1,1\n", "1",
                                mapping_0_to_5(DateFormat::JapaneseYmd, Delimiter::Comma, false));
    ASSERT_TRUE(jp.ok());
    EXPECT_EQ(format_date(jp->rows[0].date), "2024-01-05");
}

// These conditions refuse the whole text instead of warning about a row. They cover a bad
// instrument code, two fields mapped to one column, and a text from which no row survives.
TEST(MappedReading, FileWideRefusals) {
    struct Case {
        const char* what;
        const char* code;
        ColumnMapping mapping;
        const char* text;
        const char* error;
    };
    // Date and open both name column 0. This mapping is also used with a bad code, to show that
    // the code's error is reported ahead of the duplicate.
    const ColumnMapping date_is_open{0, 0, 2, 3, 4, 5, DateFormat::HyphenYmd, Delimiter::Comma, true};
    const ColumnMapping volume_is_close{0, 1, 2, 3, 4, 4, DateFormat::HyphenYmd, Delimiter::Comma, true};
    // Split by tab, a comma line is one field, so only a mapping with every column at 0 could fit
    // it; that mapping is refused as a duplicate.
    const ColumnMapping all_zero{0, 0, 0, 0, 0, 0, DateFormat::HyphenYmd, Delimiter::Tab, false};
    // Column 9 needs ten fields and the record has seven. With its only record too short, the text
    // counts as having no data rows.
    const ColumnMapping volume_far{0, 1, 2, 3, 4, 9, DateFormat::HyphenYmd, Delimiter::Comma, false};
    // The number of fields needed is the highest column plus one, which wraps to 0 here in 64-bit
    // arithmetic. A check written that way would let every record through and then index far past
    // its end.
    const ColumnMapping at_the_top{0, 1, 2, 3, 4, UINT64_MAX, DateFormat::HyphenYmd, Delimiter::Comma, false};
    const Case cases[] = {
        {"date and open share 0", "1", date_is_open, "2024-01-04,1,1,1,1,1\n",
         "Duplicate column assignment: column 0 assigned to multiple fields"},
        {"volume is close", "1", volume_is_close, "2024-01-04,1,1,1,1,1\n",
         "Duplicate column assignment: column 4 assigned to multiple fields"},
        {"the code is checked first", "73-03", date_is_open, "", "Invalid instrument code: 73-03"},
        {"tab on a comma file needs all six in field 0", "1", all_zero, "2024-01-04,1,1,1,1,1\n",
         "Duplicate column assignment: column 0 assigned to multiple fields"},
        {"too few fields everywhere", "1", volume_far, "2024-01-04,1,1,1,1,1,1\n", "Empty CSV: no data rows found"},
        {"a count beyond every record", "1", at_the_top, "2024-01-04,1,1,1,1,1\n", "Empty CSV: no data rows found"},
    };
    for (const Case& c : cases) {
        auto r = parse_mapped_text(c.text, c.code, c.mapping);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().display(), c.error) << c.what;
    }
}

// The count in the warning comes from the highest mapped column, not from the six mapped fields:
// column 9 asks for ten. The second record has exactly ten and is kept, its unmapped columns 5 to
// 8 ignored.
TEST(MappedReading, TooShortRecordsNameTheCountTheyLack) {
    const std::string text = "2024-01-04,1,1,1,1,1,1\n2024-01-05,1,1,1,1,1,1,1,1,1\n";
    const ColumnMapping m{0, 1, 2, 3, 4, 9, DateFormat::HyphenYmd, Delimiter::Comma, false};
    auto r = parse_mapped_text(text, "1", m);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->warnings, (std::vector<std::string>{"Row 1: expected at least 10 columns, got 7"}));
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(format_date(r->rows[0].date), "2024-01-05");
}

// --- preview -------------------------------------------------------------------------------

TEST(Preview, SeparatorHeaderRowsAndSuggestion) {
    // limit is the largest number of data rows to return. headers is the expected number of header
    // cells and is compared with total_columns too; suggested is empty when no mapping should be
    // offered.
    struct Case {
        const char* what;
        std::string text;
        std::size_t limit;
        std::size_t headers;
        std::size_t rows;
        std::optional<ColumnMapping> suggested;
    };
    // A mapping is suggested only when all six fields find a column of their own: "Open/Close"
    // answers for two fields, so it gives none. In the quoted-comma case the comma inside the
    // quotes is enough to rule out tab, and the whole line becomes one field. With no rows
    // returned, the date format falls back to SlashMdy, even where the text has a hyphenated date
    // beyond a limit of 0.
    const Case cases[] = {
        {"only a header", "Date,Open,High,Low,Close,Volume", 5, 6, 0,
         mapping_0_to_5(DateFormat::SlashMdy)},
        {"adj close after close", "Date,Open,High,Low,Close,Adj Close,Volume\n2024/1/5,1,1,1,1,1,1\n", 5, 7, 1,
         ColumnMapping{0, 1, 2, 3, 4, 6, DateFormat::SlashYmd, Delimiter::Comma, true}},
        {"tab without a comma", "Date\tOpen\tHigh\tLow\tClose\tVolume\r\n2024-01-05\t1\t1\t1\t1\t1\r\n", 5, 6, 1,
         mapping_0_to_5(DateFormat::HyphenYmd, Delimiter::Tab)},
        {"a quoted comma among tabs", "\"Date,x\"\tOpen\tHigh\tLow\tClose\tVolume\n", 5, 1, 0, std::nullopt},
        {"semicolons", "Date;Open;High;Low;Close;Volume\n2024-01-05;1;1;1;1;1\n", 5, 1, 1, std::nullopt},
        {"open/close shares a field", "Date,Open/Close,High,Low,Volume\n", 5, 5, 0, std::nullopt},
        {"no volume", "Date,Open,High,Low,Close\n2024-01-05,1,1,1,1\n", 5, 5, 1, std::nullopt},
        {"rows beyond the limit", "Date,Open,High,Low,Close,Volume\na\nb\nc\n", 2, 6, 2,
         mapping_0_to_5(DateFormat::SlashMdy)},
        {"no rows asked for", "Date,Open,High,Low,Close,Volume\n2024-01-05,1,1,1,1,1\n", 0, 6, 0,
         mapping_0_to_5(DateFormat::SlashMdy)},
    };
    for (const Case& c : cases) {
        // The preview takes raw bytes, so decoding is part of what each case goes through.
        auto p = preview_csv(bytes_of(c.text), c.limit);
        ASSERT_TRUE(p.ok()) << c.what;
        EXPECT_EQ(p->headers.size(), c.headers) << c.what;
        EXPECT_EQ(p->total_columns, c.headers) << c.what;
        EXPECT_EQ(p->rows.size(), c.rows) << c.what;
        EXPECT_EQ(p->suggested_mapping, c.suggested) << c.what;
    }
}

TEST(Preview, RecordsKeepEveryFieldAndBlankTextsAreRefused) {
    // Rows keep their own widths of four and one, neither cut nor padded to the header;
    // total_columns follows the header's two cells.
    auto p = preview_csv(bytes_of("a,b\n1,2,3,4\n5\n"), 5);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->rows, (std::vector<std::vector<std::string>>{{"1", "2", "3", "4"}, {"5"}}));
    EXPECT_EQ(p->total_columns, 2u);
    // A byte-order mark is not part of the first header.
    auto bom = preview_csv(bytes_of("\xEF\xBB\xBF" "Date,Open,High,Low,Close,Volume\n"), 5);
    ASSERT_TRUE(bom.ok());
    EXPECT_EQ(bom->headers.front(), "Date");
    EXPECT_EQ(bom->suggested_mapping, mapping_0_to_5(DateFormat::SlashMdy));

    // White space alone counts as blank, including a tab and the ideographic space U+3000 in the
    // last text.
    for (const char* blank : {"", "  \r\n\t\n", "\xE3\x80\x80\n"}) {
        auto e = preview_csv(bytes_of(blank), 5);
        ASSERT_FALSE(e.ok());
        EXPECT_EQ(e.error().display(), "Empty CSV: no data rows found");
    }
    // 0x82 is a continuation byte in UTF-8 and a lead byte without its trail in Shift_JIS, so
    // neither reading succeeds and the error is one of encoding, not of an empty text.
    auto bad = preview_csv(std::vector<std::uint8_t>{0x82}, 5);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ImportError::Kind::Encoding);
}

}  // namespace
}  // namespace kovalo::adapters
