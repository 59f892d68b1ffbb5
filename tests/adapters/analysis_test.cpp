/*
 * Checks the analysis of a parsed price file: the price rule for one row, the walk that reports
 * failing rows one at a time, and the summary of date range, gaps, warnings, format name and
 * market. Small helpers build rows that pass the rule, and each test then spoils just the fields
 * it is about. Expected warnings and gaps are compared as whole strings, so a change of wording
 * fails here as well as a change of logic.
 */
#include "adapters/analysis.h"
#include "support/values.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovalo::adapters {
namespace {

using test::dec;
using test::ymd;

// Prices are given as text because the messages repeat them with their scale: "99.50" must come
// back as 99.50. The date is fixed, and tests that need another one overwrite it.
ParsedPriceRow row(std::string_view o, std::string_view h, std::string_view l, std::string_view c, std::int64_t v) {
    ParsedPriceRow p;
    p.date = ymd(2024, 3, 15);
    p.open = dec(o);
    p.high = dec(h);
    p.low = dec(l);
    p.close = dec(c);
    p.volume = v;
    return p;
}

// A row that passes the price rule, so only its date matters to the test using it.
ParsedPriceRow good_on(Date d) {
    ParsedPriceRow p = row("100", "110", "95", "105", 1000);
    p.date = d;
    return p;
}

TEST(CheckOhlc, Cases) {
    struct OhlcCase {
        const char* name;
        ParsedPriceRow row;
        std::optional<std::string> expected;
    };
    // An empty expectation means the row passes. The rules are tried in the order low, high,
    // volume and only the first failure is reported: low 101 with high 90 breaks two rules, yet
    // only the low text is expected. Comparison is by value, so 100.0 and 100.00 are equal.
    const OhlcCase cases[] = {
        {"consistent", row("100", "110", "95", "105", 1000), std::nullopt},
        {"all equal", row("100", "100", "100", "100", 0), std::nullopt},
        {"equal by value, not text", row("100.0", "100", "100.00", "100", 0), std::nullopt},
        {"low above open", row("100", "110", "101", "105", 1000), "Low (101) must be <= Open (100) and Close (105)"},
        {"low above close", row("100", "110", "99.50", "99", 1000), "Low (99.50) must be <= Open (100) and Close (99)"},
        {"low rule before high rule", row("100", "90", "101", "105", 1000),
         "Low (101) must be <= Open (100) and Close (105)"},
        {"high below close", row("100", "104.9", "95", "105", 1000),
         "High (104.9) must be >= Open (100) and Close (105)"},
        {"high below open", row("100.00", "99", "95", "97", 1000), "High (99) must be >= Open (100.00) and Close (97)"},
        {"negative volume", row("100", "110", "95", "105", -4000), "Volume (-4000) must be >= 0"},
        {"price rule before volume rule", row("100", "99", "95", "97", -1),
         "High (99) must be >= Open (100) and Close (97)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_ohlc(c.row), c.expected) << c.name;
    }
}

// `position` is both the place to start from and the result: the index just past the row reported.
// Row 1 fails, so it becomes 2, and the next call passes the good row 2 and finds row 3.
TEST(NextOhlcWarning, WalksToEachFailingRowInOrder) {
    std::vector<ParsedPriceRow> rows = {row("100", "110", "95", "105", 1), row("100", "110", "101", "105", 1),
                                        row("100", "110", "95", "105", 1), row("100", "110", "95", "105", -1)};
    // These dates run backwards, so the expected order shows that rows are visited as they stand,
    // not by date.
    rows[1].date = ymd(2024, 1, 5);
    rows[3].date = ymd(2023, 12, 29);
    std::size_t position = 0;
    EXPECT_EQ(next_ohlc_warning(rows, position), "2024-01-05: Low (101) must be <= Open (100) and Close (105)");
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(next_ohlc_warning(rows, position), "2023-12-29: Volume (-1) must be >= 0");
    EXPECT_EQ(next_ohlc_warning(rows, position), std::nullopt);
    EXPECT_EQ(position, rows.size());
    // A further call at the end finds nothing again instead of starting over.
    EXPECT_EQ(next_ohlc_warning(rows, position), std::nullopt);
}

// Rows keep the order of the given dates, and row_count is set to match them. The default source
// type serves tests in which the format does not matter.
ParsedCsv parsed_with_dates(std::initializer_list<Date> dates, SourceType type = SourceType::SbiHyperSbi2) {
    ParsedCsv p;
    p.source_type = type;
    for (const Date& d : dates) p.rows.push_back(good_on(d));
    p.row_count = p.rows.size();
    return p;
}

TEST(AnalyzeImport, FileWithGapsAndPriceFaults) {
    // As a column-mapped file hands it over: unsorted, one date twice, and
    // rows the price rule rejects.
    ParsedCsv p = parsed_with_dates({ymd(2024, 4, 26), ymd(2024, 1, 5), ymd(2024, 1, 15), ymd(2024, 1, 15),
                                     ymd(2024, 5, 7), ymd(2024, 1, 8), ymd(2024, 1, 12)},
                                    SourceType::CustomCsv);
    // Row 1 is 2024-01-05. A low of 120.5 is above open, close and high, but only the low rule is
    // reported.
    p.rows[1].low = dec("120.5");
    // Row 4 is 2024-05-07, whose prices stay good, so the volume rule is the one that speaks.
    p.rows[4].volume = -3;
    const ImportAnalysis a = analyze_import(p);

    EXPECT_EQ(a.detected_format, "Custom CSV");
    EXPECT_EQ(a.estimated_market, std::nullopt);
    EXPECT_FALSE(a.has_adjusted_prices);
    ASSERT_TRUE(a.date_range.has_value());
    // The earliest date stands second in the input, so the range cannot simply come from the first
    // and last rows.
    EXPECT_EQ(a.date_range->first, "2024-01-05");
    EXPECT_EQ(a.date_range->second, "2024-05-07");
    // 01-05 -> 01-08 and 01-08 -> 01-12 are no gaps; 01-15 counts once.
    EXPECT_EQ(a.gap_details, (std::vector<std::string>{
                                 "2024-01-15 -> 2024-04-26 (73 business days)",
                                 "2024-04-26 -> 2024-05-07 (6 business days)",
                             }));
    EXPECT_EQ(a.gap_count, 2u);
    EXPECT_EQ(a.ohlc_warnings, (std::vector<std::string>{
                                   "2024-01-05: Low (120.5) must be <= Open (100) and Close (105)",
                                   "2024-05-07: Volume (-3) must be >= 0",
                               }));
}

// Only weekdays strictly between the two dates count. From Friday 01-05 to Friday 01-12 there are
// 4, which is no gap; to Monday 01-15 there are 5, which is one.
TEST(AnalyzeImport, GapThresholdIsFiveBusinessDays) {
    struct GapCase {
        const char* name;
        Date a, b;
        std::vector<std::string> gaps;
    };
    // Public holidays are not taken out: 04-26 to 05-07 counts 04-29, 04-30, 05-01, 05-02, 05-03
    // and 05-06, which makes 6. Saturday to Saturday has the five weekdays of one week between,
    // one more than Friday to Friday.
    const GapCase cases[] = {
        {"Friday to Monday", ymd(2024, 1, 5), ymd(2024, 1, 8), {}},
        {"Friday to Friday: 4 between", ymd(2024, 1, 5), ymd(2024, 1, 12), {}},
        {"Friday to Monday a week on: 5 between", ymd(2024, 1, 5), ymd(2024, 1, 15),
         {"2024-01-05 -> 2024-01-15 (5 business days)"}},
        {"holiday week still counts", ymd(2024, 4, 26), ymd(2024, 5, 7),
         {"2024-04-26 -> 2024-05-07 (6 business days)"}},
        {"Saturday to Saturday", ymd(2024, 1, 6), ymd(2024, 1, 13), {"2024-01-06 -> 2024-01-13 (5 business days)"}},
        {"decades apart", ymd(2000, 1, 3), ymd(2020, 1, 3), {"2000-01-03 -> 2020-01-03 (5218 business days)"}},
    };
    for (const auto& c : cases) {
        // Two rows can form at most one gap, so each case shows a single pair by itself.
        const ImportAnalysis a = analyze_import(parsed_with_dates({c.a, c.b}));
        EXPECT_EQ(a.gap_details, c.gaps) << c.name;
        EXPECT_EQ(a.gap_count, c.gaps.size()) << c.name;
    }
}

// Without rows there is no range at all, rather than a range of empty texts; a single row is both
// its start and its end.
TEST(AnalyzeImport, NoRowsAndOneRow) {
    const ImportAnalysis none = analyze_import(parsed_with_dates({}));
    EXPECT_EQ(none.date_range, std::nullopt);
    EXPECT_EQ(none.gap_count, 0u);
    EXPECT_TRUE(none.gap_details.empty());
    EXPECT_TRUE(none.ohlc_warnings.empty());

    const ImportAnalysis one = analyze_import(parsed_with_dates({ymd(2024, 3, 15)}));
    EXPECT_EQ(one.date_range, (std::pair<std::string, std::string>{"2024-03-15", "2024-03-15"}));
    EXPECT_EQ(one.gap_count, 0u);
}

TEST(AnalyzeImport, FormatNamesAndMarkets) {
    struct NameCase {
        SourceType type;
        std::string_view format;
        std::optional<std::string> market;
    };
    // A format that does not settle the market gives no market, rather than a default one.
    const NameCase cases[] = {
        {SourceType::SbiHyperSbi2, "SBI HYPER SBI 2", "JP"},
        {SourceType::RakutenMarketSpeed2, "楽天 MarketSpeed II", "JP"},
        {SourceType::YahooFinanceVip, "Yahoo!ファイナンス VIP倶楽部", "JP"},
        {SourceType::InvestingCom, "Investing.com", std::nullopt},
        {SourceType::YahooFinanceUs, "Yahoo Finance (US)", "US"},
        {SourceType::CustomCsv, "Custom CSV", std::nullopt},
    };
    for (const auto& c : cases) {
        const ImportAnalysis a = analyze_import(parsed_with_dates({ymd(2024, 1, 4)}, c.type));
        EXPECT_EQ(a.detected_format, c.format);
        EXPECT_EQ(a.estimated_market, c.market) << c.format;
        EXPECT_FALSE(a.has_adjusted_prices);
    }
}

TEST(AnalyzeImport, AdjustedClosesMarkAdjustedPricesEvenWhenEmpty) {
    ParsedCsv p = parsed_with_dates({}, SourceType::YahooFinanceUs);
    // The list is present but holds nothing: its presence decides, not its content.
    p.adjusted_closes.emplace();
    EXPECT_TRUE(analyze_import(p).has_adjusted_prices);
}

}  // namespace
}  // namespace kovalo::adapters
