/*
 * Bytes, from a sample file or from a literal, go through parse_broker_csv, and the rows that come
 * back are flattened to text lines and compared in order, next to the exact list of warnings.
 * Skipping one bad row and refusing a whole file are checked apart: the first through parse_ok and
 * the warnings, the second through parse_error and the error text. Parsed results are also handed
 * on to analyze_import, while header detection and the source type name tables are called
 * directly. The helpers record failures without stopping the test, so one run can show several
 * mismatches.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/analysis.h"
#include "adapters/broker_csv.h"
#include "adapters/detection.h"
#include "adapters/source_type.h"

namespace kovalo::adapters {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Binary mode hands the parser the stored bytes, with no translation of line endings on the way. A
// file that cannot be opened records a failure with its name and gives an empty vector.
Bytes read_file(const std::string& name) {
    std::ifstream in(std::string(KOVALO_TEST_DATA) + "/import/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Converting char to uint8_t keeps the bit pattern, so bytes from 0x80 up arrive as 128 to 255
// whether or not char is signed.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// "2024-01-04 2530.5 2555.0 2521.0 2548.0 12345600": prices in their text
// form, so the scale of each cell is checked too.
std::vector<std::string> describe(const std::vector<ParsedPriceRow>& rows) {
    std::vector<std::string> out;
    for (const ParsedPriceRow& r : rows) {
        // The parser is given no database ids, so both stay 0 in the rows it returns.
        EXPECT_EQ(r.instrument_id, 0);
        EXPECT_EQ(r.source_id, 0);
        out.push_back(format_date(r.date) + " " + r.open.to_string() + " " + r.high.to_string() + " " +
                      r.low.to_string() + " " + r.close.to_string() + " " + std::to_string(r.volume));
    }
    return out;
}

// The default code carries an exchange suffix, and callers that check instrument_code expect plain
// 7203, so they cover the removal of the suffix too. On a refusal the error text is recorded and
// an empty ParsedCsv is returned, which lets the caller's own checks run on.
ParsedCsv parse_ok(const Bytes& b, std::string_view code = "7203.T") {
    auto r = parse_broker_csv(b, code);
    if (!r.ok()) {
        ADD_FAILURE() << r.error().display();
        return {};
    }
    // row_count is a field of its own and must count the accepted rows, not the records read.
    EXPECT_EQ(r->row_count, r->rows.size());
    return std::move(r).value();
}

// An unexpected success returns the word "parsed", so it shows up as an ordinary text mismatch
// against the expected error.
std::string parse_error(std::string_view text, std::string_view code = "7203") {
    auto r = parse_broker_csv(bytes(text), code);
    return r.ok() ? "parsed" : r.error().display();
}

using Lines = std::vector<std::string>;

TEST(SbiHyperSbi2File, ShiftJisRowByRow) {
    const ParsedCsv p = parse_ok(read_file("sbi_hyper_sbi2.csv"));
    EXPECT_EQ(p.source_type, SourceType::SbiHyperSbi2);
    EXPECT_EQ(p.instrument_code, "7203");
    // Absent, not an empty list: a format without adjusted closes must leave the optional unset.
    EXPECT_FALSE(p.adjusted_closes.has_value());
    // Row 4 is a day without trades and leaves no trace.
    EXPECT_EQ(describe(p.rows), (Lines{
                                    "2024-01-04 2530.5 2555.0 2521.0 2548.0 12345600",
                                    "2024-01-05 2550.0 2570.0 2540.0 2561.5 11023400",
                                    "2024-01-11 2558.0 2575.0 2551.0 2570.0 9800000",
                                    "2024-01-18 2605.0 2622.0 2600.0 2620.0 10500000",
                                }));
    // The header is row 1, so the first data record is row 2. Rows that parse but contradict
    // themselves are dropped like unreadable ones: in row 5 the high of 2550.0 lies below the open
    // of 2560.0.
    EXPECT_EQ(p.warnings,
              (Lines{
                  "Row 5: OHLC validation error at row 5: High (2550.0) must be >= Open (2560.0) and Close (2558.0)",
                  "Row 7: expected at least 10 columns, got 9",
                  "Row 8: Date parse error at row 8: 2024/13/15",
                  "Row 9: Number parse error at row 9, column high: abc",
                  "Row 10: Number parse error at row 10, column volume: -",
              }));
}

TEST(RakutenMarketSpeed2File, ShiftJisRowByRow) {
    const ParsedCsv p = parse_ok(read_file("rakuten_marketspeed2.csv"));
    EXPECT_EQ(p.source_type, SourceType::RakutenMarketSpeed2);
    EXPECT_EQ(p.instrument_code, "7203");
    EXPECT_FALSE(p.adjusted_closes.has_value());
    EXPECT_EQ(describe(p.rows), (Lines{
                                    "2024-02-01 3100 3150 3090 3140 5210300",
                                    "2024-02-02 3140 3160 3120 3155 4987000",
                                    "2024-02-09 3185 3200 3170 3195 4100000",
                                }));
    // A volume of -4000 reads as a number and is refused by the later validation, which is why its
    // text differs from a number parse error. The minimum column count belongs to the format: 8
    // here, 10 for SBI.
    EXPECT_EQ(p.warnings, (Lines{
                              "Row 4: OHLC validation error at row 4: Low (3145) must be <= Open (3150) and Close (3130)",
                              "Row 6: expected at least 8 columns, got 7",
                              "Row 7: OHLC validation error at row 7: Volume (-4000) must be >= 0",
                          }));
}

TEST(YahooFinanceVipFile, ShiftJisNewestFirstComesOutOldestFirst) {
    const ParsedCsv p = parse_ok(read_file("yahoo_finance_vip.csv"));
    EXPECT_EQ(p.source_type, SourceType::YahooFinanceVip);
    EXPECT_EQ(p.instrument_code, "7203");
    // The header that identifies this format has an adjusted close column, yet its values are not
    // handed on.
    EXPECT_FALSE(p.adjusted_closes.has_value());
    // Full-width digits (row 3) and an ideographic space (row 5) read.
    EXPECT_EQ(describe(p.rows), (Lines{
                                    "2024-01-03 1430 1445 1425 1440 2500000",
                                    "2024-01-09 1470 1495 1465 1490 3105000",
                                    "2024-01-11 1490 1510 1485 1505 2980000",
                                    "2024-01-12 1505 1520 1498 1515 3201000",
                                }));
    // Only the rows are reversed; the warnings stay in file order. The day is checked against the
    // month, so 30 February is refused even in the leap year 2024.
    EXPECT_EQ(p.warnings, (Lines{
                              "Row 6: Date parse error at row 6: 2024年2月30日",
                              "Row 7: expected at least 7 columns, got 6",
                              "Row 8: OHLC validation error at row 8: Low (1452) must be <= Open (1440) and Close (1450)",
                          }));
}

TEST(YahooFinanceUsFile, RowByRowWithAdjustedCloses) {
    // The suffix goes whatever its case, and the rest comes out in upper case.
    const ParsedCsv p = parse_ok(read_file("yahoo_finance_us.csv"), "aapl.us");
    EXPECT_EQ(p.source_type, SourceType::YahooFinanceUs);
    EXPECT_EQ(p.instrument_code, "AAPL");
    EXPECT_EQ(describe(p.rows), (Lines{
                                    "2024-01-02 187.150002 188.440002 183.889999 185.639999 82488700",
                                    "2024-01-03 184.220001 185.880005 183.429993 184.250000 58414500",
                                    "2024-01-09 183.919998 185.149994 182.729996 185.139999 42841800",
                                    "2024-01-11 186.539993 187.050003 183.619995 185.589996 49128400",
                                }));
    // The loop below dereferences the optional, so the test has to stop here if it is unset.
    ASSERT_TRUE(p.adjusted_closes.has_value());
    std::vector<std::string> adjusted;
    for (const Decimal& d : *p.adjusted_closes) adjusted.push_back(d.to_string());
    // One adjusted close for each accepted row, in the same order. A rejected row must leave no
    // entry here, or the later values would pair with the wrong dates.
    EXPECT_EQ(adjusted, (Lines{"184.938217", "183.553467", "184.439438", "184.888412"}));
    // Yahoo's "null" is no no-trade marker. Row 6 has both a zero adjusted
    // close and a bad volume: the volume is read first.
    EXPECT_EQ(p.warnings, (Lines{
                              "Row 4: Number parse error at row 4, column open: null",
                              "Row 5: OHLC validation error at row 5: Adj Close is zero or negative: 0",
                              "Row 6: Number parse error at row 6, column volume: 1.5",
                              "Row 8: Date parse error at row 8: 2024/01/10",
                          }));
}

TEST(InvestingComFile, QuotedCellsScaledVolumesNewestFirst) {
    const ParsedCsv p = parse_ok(read_file("investing_com.csv"), "spy.NYSE");
    EXPECT_EQ(p.source_type, SourceType::InvestingCom);
    EXPECT_EQ(p.instrument_code, "SPY");
    EXPECT_FALSE(p.adjusted_closes.has_value());
    // Price is the close; a "-" or empty volume is 0.
    EXPECT_EQ(describe(p.rows), (Lines{
                                    "2024-01-03 4725.07 4729.29 4699.71 4704.81 3950000",
                                    "2024-01-04 4697.42 4726.78 4687.53 4688.68 1500",
                                    "2024-01-10 4759.94 4790.80 4756.20 4783.45 0",
                                    "2024-01-11 4792.13 4798.50 4739.58 4780.24 0",
                                    "2024-01-12 4791.18 4802.40 4768.98 4783.83 2580000000",
                                }));
    // The hyphenated date refused here is the form the US Yahoo format accepts, so date forms are
    // not shared between formats. A volume cell with K and no digits is an error, unlike "-" or an
    // empty cell.
    EXPECT_EQ(p.warnings, (Lines{
                              "Row 6: Date parse error at row 6: 2024-01-08",
                              "Row 7: Number parse error at row 7, column volume: K",
                          }));
}

TEST(BrokerCsv, FixedFormatsLeaveNoPriceFaultForTheAnalysis) {
    for (const char* name : {"sbi_hyper_sbi2.csv", "rakuten_marketspeed2.csv", "yahoo_finance_vip.csv",
                             "yahoo_finance_us.csv", "investing_com.csv"}) {
        // The parser has already dropped rows whose prices contradict each other, so the analysis
        // must find none left in any of the five files.
        const ImportAnalysis a = analyze_import(parse_ok(read_file(name)));
        EXPECT_TRUE(a.ohlc_warnings.empty()) << name;
    }
    // The code is the default 7203.T here, so the US market below cannot have come from the code.
    const ImportAnalysis us = analyze_import(parse_ok(read_file("yahoo_finance_us.csv")));
    EXPECT_TRUE(us.has_adjusted_prices);
    EXPECT_EQ(us.estimated_market, "US");
    EXPECT_EQ(us.detected_format, "Yahoo Finance (US)");
    // First and last dates among the accepted rows, as ISO text.
    EXPECT_EQ(us.date_range, (std::pair<std::string, std::string>{"2024-01-02", "2024-01-11"}));
}

TEST(DetectSourceType, HeaderKeysInOrder) {
    struct DetectCase {
        const char* name;
        std::string_view header;
        std::optional<SourceType> expected;
    };
    // Headers holding the keys of two formats fix the precedence: the VIP column beats Adj Close,
    // and the Rakuten pair beats VWAP. Some keys count only together: Vol. needs Price, and 前日比
    // without 売買代金 does not make a file Rakuten.
    const DetectCase cases[] = {
        {"vip", "日付,始値,高値,安値,終値,出来高,調整後終値", SourceType::YahooFinanceVip},
        {"vip wins over Adj Close", "日付,調整後終値,Adj Close", SourceType::YahooFinanceVip},
        {"us", "Date,Open,High,Low,Close,Adj Close,Volume", SourceType::YahooFinanceUs},
        {"us key is case-sensitive", "Date,Open,High,Low,Close,adj close,Volume", std::nullopt},
        {"investing", "\"Date\",\"Price\",\"Open\",\"High\",\"Low\",\"Vol.\",\"Change %\"", SourceType::InvestingCom},
        {"Vol. without Price falls through to SBI", "Date,Open,Vol.,VWAP", SourceType::SbiHyperSbi2},
        {"Vol. without Price, nothing else", "Date,Open,Vol.", std::nullopt},
        {"rakuten", "日付,始値,高値,安値,終値,前日比,出来高,売買代金", SourceType::RakutenMarketSpeed2},
        {"前日比 alone with VWAP is SBI", "日付,始値,高値,安値,終値,前日比,前日比率,VWAP,約定回数,出来高",
         SourceType::SbiHyperSbi2},
        {"rakuten wins over VWAP", "前日比,売買代金,VWAP", SourceType::RakutenMarketSpeed2},
        {"unknown", "date,open,high,low,close,volume", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_source_type(c.header), c.expected) << c.name;
    }
}

// Ten columns with the volume last, so a row such as 2024/01/04,1,2,1,2,0,0,0,0,5 is a date, four
// prices, four filler cells and a volume of 5. The closing line feed lets rows be appended
// directly.
constexpr std::string_view kSbiHeader = "日付,始値,高値,安値,終値,前日比,前日比率,VWAP,約定回数,出来高\n";

TEST(BrokerCsv, WholeFileRefusals) {
    struct RefusalCase {
        const char* name;
        // Owns its text, because most cases join the header and their rows at run time and a view
        // would outlive that temporary.
        std::string text;
        std::string_view code;
        std::string expected;
    };
    // The cases also pin the order of the checks: the header is judged before the rows, and the
    // rows before the instrument code. A blank code with no rows therefore reports the missing
    // rows, and 72-03 is reported only once a good row exists.
    const RefusalCase cases[] = {
        {"empty file", "", "7203", "Empty CSV: no data rows found"},
        {"a lone byte-order mark", "\xEF\xBB\xBF", "7203", "Empty CSV: no data rows found"},
        {"a single line feed has an empty header", "\n", "7203",
         "Unknown CSV format: could not detect source type from header"},
        {"unknown header", "date,open,high,low,close,volume\n2024-01-04,1,1,1,1,1\n", "7203",
         "Unknown CSV format: could not detect source type from header"},
        {"header only", std::string(kSbiHeader), "7203", "Empty CSV: no data rows found"},
        {"every row skipped with warnings", std::string(kSbiHeader) + "2024/01/04,1,1,1\nx,1,1,1,1,0,0,0,0,1\n",
         "7203", "Empty CSV: no data rows found"},
        {"every row without trades", std::string(kSbiHeader) + "2024/01/04,-,-,-,-,0,0,0,0,0\n", "7203",
         "Empty CSV: no data rows found"},
        {"bad code after good rows", std::string(kSbiHeader) + "2024/01/04,1,2,1,2,0,0,0,0,5\n", "72-03",
         "Invalid instrument code: 72-03"},
        {"no rows is reported before the code", std::string(kSbiHeader), " ", "Empty CSV: no data rows found"},
        {"shift_jis lead byte at the end", "\x93\xFA\x95\x74,VWAP\n\x93", "7203",
         "Encoding detection failed: Failed to decode as UTF-8 or Shift_JIS"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_error(c.text, c.code), c.expected) << c.name;
    }
}

TEST(BrokerCsv, RowNumbersCountRecordsNotLines) {
    // The quoted cell of row 2 spans two lines, so row 3 stands on line 4.
    const std::string text = std::string(kSbiHeader) +
                             "2024/01/04,1,2,1,2,\"+1\n0\",0,0,0,5\n"
                             "2024/01/05,1,2,1,2,0,0,0,0,x\n";
    // Row 2 is still accepted: the line break sits in the 前日比 cell, which is neither a price nor
    // the volume.
    const ParsedCsv p = parse_ok(bytes(text));
    EXPECT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.warnings, (Lines{"Row 3: Number parse error at row 3, column volume: x"}));
}

TEST(BrokerCsv, LineEndingsAndExtraFields) {
    // CR alone: the header line is the whole text, and the reader still
    // splits the records. Fields beyond the layout are ignored.
    const std::string text =
        "Date,Open,High,Low,Close,Adj Close,Volume\r2024-01-02,1,2,1,2,2,10,extra\r\r2024-01-03,2,3,2,3,3,11\r";
    // The doubled CR makes an empty record, which is passed over without a warning although it has
    // fewer than 7 columns.
    const ParsedCsv p = parse_ok(bytes(text), "X");
    EXPECT_EQ(describe(p.rows), (Lines{"2024-01-02 1 2 1 2 10", "2024-01-03 2 3 2 3 11"}));
    EXPECT_TRUE(p.warnings.empty());
}

TEST(BrokerCsv, ReversalIsNotASort) {
    // Oldest first in a newest-first format comes out newest first, and of
    // two rows for one date the earlier line ends up last.
    const std::string text =
        "日付,始値,高値,安値,終値,出来高,調整後終値\n"
        "2024年1月4日,1,2,1,2,10,2\n"
        "2024年1月5日,1,2,1,2,11,2\n"
        "2024年1月5日,1,2,1,2,12,2\n";
    // Records are turned end to end without a look at their dates: volumes 10, 11, 12 in the file
    // come out as 12, 11, 10.
    const ParsedCsv p = parse_ok(bytes(text));
    EXPECT_EQ(describe(p.rows), (Lines{"2024-01-05 1 2 1 2 12", "2024-01-05 1 2 1 2 11", "2024-01-04 1 2 1 2 10"}));

    // SBI rows are not reversed, so two rows for one date keep their file order, 11 before 12.
    const std::string sbi = std::string(kSbiHeader) + "2024/01/05,1,2,1,2,0,0,0,0,11\n2024/01/05,1,2,1,2,0,0,0,0,12\n";
    EXPECT_EQ(describe(parse_ok(bytes(sbi)).rows), (Lines{"2024-01-05 1 2 1 2 11", "2024-01-05 1 2 1 2 12"}));
}

TEST(BrokerCsv, NoTradeMarkersSkipSilentlyOnlyInPriceCells) {
    // Cells are judged from left to right, so a marker in the close does not excuse an unreadable
    // open before it. Thousands separators are removed but the scale stays: "1,000.50" becomes
    // 1000.50.
    const std::string text = std::string(kSbiHeader) +
                             "2024/01/04,N/A,2,1,2,0,0,0,0,5\n"   // silent
                             "2024/01/05,1,2,1,--,0,0,0,0,5\n"    // silent
                             "2024/01/09,x,2,1,-,0,0,0,0,5\n"     // open fails first
                             "2024/01/10,1,2,1,2,0,0,0,0,-\n"     // volume has no marker
                             "2024/01/11,\"1,000.50\",\"1,001\",1000,1000.5,0,0,0,0,\"2,000\"\n";
    const ParsedCsv p = parse_ok(bytes(text));
    EXPECT_EQ(describe(p.rows), (Lines{"2024-01-11 1000.50 1001 1000 1000.5 2000"}));
    EXPECT_EQ(p.warnings, (Lines{
                              "Row 4: Number parse error at row 4, column open: x",
                              "Row 5: Number parse error at row 5, column volume: -",
                          }));
}

TEST(BrokerCsv, UnusualBytesNeverStopTheParse) {
    // Every prefix of a real file parses or is refused as a whole.
    const Bytes file = read_file("sbi_hyper_sbi2.csv");
    // The bounds take in both the empty input and the complete file. Cuts also fall inside a row
    // or a cell, and each must end in at least one row or in an error with a text.
    for (std::size_t n = 0; n <= file.size(); ++n) {
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        auto r = parse_broker_csv(prefix, "7203");
        if (r.ok()) {
            EXPECT_FALSE(r->rows.empty());
        } else {
            EXPECT_FALSE(r.error().display().empty());
        }
    }
}

TEST(SourceTypeNames, FixedOrderStoredTextsAndJsonNames) {
    // Listed in enum order, stored text first and JSON name second. The loop ties position,
    // numeric value and both names together, so a type inserted in the middle fails here.
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"sbi_hyper_sbi2", "SbiHyperSbi2"},     {"rakuten_marketspeed2", "RakutenMarketSpeed2"},
        {"yahoo_finance_vip", "YahooFinanceVip"}, {"investing_com", "InvestingCom"},
        {"yahoo_finance_us", "YahooFinanceUs"},   {"custom_csv", "CustomCsv"},
    };
    // The loop runs to the size of kAllSourceTypes but also indexes expected, so unequal sizes
    // must stop the test first.
    ASSERT_EQ(std::size(expected), kAllSourceTypes.size());
    for (std::size_t i = 0; i < kAllSourceTypes.size(); ++i) {
        const SourceType t = kAllSourceTypes[i];
        EXPECT_EQ(static_cast<std::size_t>(t), i);
        EXPECT_EQ(source_type_stored_text(t), expected[i].first);
        EXPECT_EQ(source_type_json_name(t), expected[i].second);
        EXPECT_EQ(parse_source_type(expected[i].first).value(), t);
        EXPECT_EQ(source_type_from_json_name(expected[i].second), t);
    }
    // The two name sets do not mix: the stored-text lookup refuses a JSON name and a change of
    // case, and the JSON lookup refuses a stored text.
    EXPECT_EQ(parse_source_type("SbiHyperSbi2").error(), "Unknown source type: SbiHyperSbi2");
    EXPECT_EQ(parse_source_type("Custom_csv").error(), "Unknown source type: Custom_csv");
    EXPECT_EQ(source_type_from_json_name("sbi_hyper_sbi2"), std::nullopt);
}

}  // namespace
}  // namespace kovalo::adapters
