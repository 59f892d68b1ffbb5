/*
 * Checks reading and writing of dates and timestamps against strftime-like patterns, and counting
 * in days. Parsing answers either a value or a DateParseError, and a large part of the cases pins
 * which kind is given, since the kind decides the text shown to the user. The date cases form one
 * table run through a parameterised test, while timestamps, formatting and day counts have tests
 * of their own that reuse the short error names defined for the table. Formatting and parsing are
 * also run against each other, so that what is written can be read back.
 */
#include "core/date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kovalo {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// Puts the parts together without checking that the day exists, so expected values have to be real
// dates.
Date ymd(int y, unsigned m, unsigned d) { return Date{year(y), month(m), day(d)}; }

// Exactly one of date and error is set in each row; the empty braces in the table leave the other
// one unset.
struct DateCase {
    // Becomes part of the googletest name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* text;
    const char* pattern;
    std::optional<Date> date;             // when it parses
    std::optional<DateParseError> error;  // when it does not
};

class ParseDate : public ::testing::TestWithParam<DateCase> {};

// The messages after << are built only when an assertion fails. Each ASSERT can therefore print
// the opposite side of the result: the error when a date was expected, the date when an error was.
TEST_P(ParseDate, GivesTheDateOrTheFailureKind) {
    const DateCase& c = GetParam();
    const auto r = parse_date(c.text, c.pattern);
    if (c.date) {
        ASSERT_TRUE(r.ok()) << date_parse_error_text(r.error());
        EXPECT_EQ(*r, *c.date);
    } else {
        ASSERT_FALSE(r.ok()) << format_date(*r);
        EXPECT_EQ(r.error(), *c.error) << date_parse_error_text(r.error());
    }
}

// Short names that keep the table rows on one line; the timestamp tests use them too.
constexpr auto Invalid = DateParseError::Invalid;
constexpr auto TooShort = DateParseError::TooShort;
constexpr auto TooLong = DateParseError::TooLong;
constexpr auto OutOfRange = DateParseError::OutOfRange;
constexpr auto Impossible = DateParseError::Impossible;
constexpr auto NotEnough = DateParseError::NotEnough;
constexpr auto BadFormat = DateParseError::BadFormat;

// The text is read from left to right and the first problem decides. An unsigned year takes up to
// four digits and a month or day up to two: in "20240-03-01" the fifth digit meets the dash, which
// is Invalid, while in "2024-03-011" the spare digit stands at the end, which is TooLong. Against
// "2024x" the literal 年 needs three UTF-8 bytes and only one is left, hence TooShort.
// "2024-13-01x" is OutOfRange, since the month fails before the trailing text is seen. "2024-03-01
// 02" sets the day to 1 and then to 2, which is Impossible.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDate,
    ::testing::Values(
        DateCase{"iso", "2024-03-01", "%Y-%m-%d", ymd(2024, 3, 1), {}},
        DateCase{"one_digit_month_and_day", "2024-3-1", "%Y-%m-%d", ymd(2024, 3, 1), {}},
        DateCase{"slash_ymd", "2024/01/05", "%Y/%m/%d", ymd(2024, 1, 5), {}},
        DateCase{"slash_mdy", "1/5/2024", "%m/%d/%Y", ymd(2024, 1, 5), {}},
        DateCase{"slash_dmy", "05/01/2024", "%d/%m/%Y", ymd(2024, 1, 5), {}},
        DateCase{"japanese", "2024年1月5日", "%Y年%m月%d日", ymd(2024, 1, 5), {}},
        DateCase{"short_year", "24-03-01", "%Y-%m-%d", ymd(24, 3, 1), {}},
        DateCase{"leap_day", "2024-02-29", "%Y-%m-%d", ymd(2024, 2, 29), {}},
        DateCase{"signed_year", "+2024-03-01", "%Y-%m-%d", ymd(2024, 3, 1), {}},
        DateCase{"space_before_number", "2024-03- 1", "%Y-%m-%d", ymd(2024, 3, 1), {}},
        DateCase{"percent_literal", "2024%03%01", "%Y%%%m%%%d", ymd(2024, 3, 1), {}},

        DateCase{"wrong_separator", "2024/03/01", "%Y-%m-%d", {}, Invalid},
        DateCase{"letters", "abcd-03-01", "%Y-%m-%d", {}, Invalid},
        DateCase{"five_digit_year", "20240-03-01", "%Y-%m-%d", {}, Invalid},
        DateCase{"three_digit_month", "2024-030-01", "%Y-%m-%d", {}, Invalid},
        DateCase{"full_width_digits", "２０２４年1月5日", "%Y年%m月%d日", {}, Invalid},
        DateCase{"leading_sign_on_month", "2024-+3-01", "%Y-%m-%d", {}, Invalid},

        DateCase{"empty", "", "%Y-%m-%d", {}, TooShort},
        DateCase{"missing_day", "2024-03-", "%Y-%m-%d", {}, TooShort},
        DateCase{"missing_separator", "2024-03", "%Y-%m-%d", {}, TooShort},
        DateCase{"missing_final_literal", "2024年1月5", "%Y年%m月%d日", {}, TooShort},
        DateCase{"literal_longer_than_rest", "2024x", "%Y年", {}, TooShort},
        DateCase{"lone_sign", "-", "%Y", {}, TooShort},

        DateCase{"trailing_text", "2024-03-01x", "%Y-%m-%d", {}, TooLong},
        DateCase{"trailing_time", "2024-03-01 00:00:00", "%Y-%m-%d", {}, TooLong},
        DateCase{"three_digit_day", "2024-03-011", "%Y-%m-%d", {}, TooLong},

        DateCase{"month_13", "2024-13-01", "%Y-%m-%d", {}, OutOfRange},
        DateCase{"month_0", "2024-00-01", "%Y-%m-%d", {}, OutOfRange},
        DateCase{"day_32", "2024-01-32", "%Y-%m-%d", {}, OutOfRange},
        DateCase{"day_0", "2024-01-0", "%Y-%m-%d", {}, OutOfRange},
        DateCase{"february_30", "2024-02-30", "%Y-%m-%d", {}, OutOfRange},
        DateCase{"no_leap_day", "2023-02-29", "%Y-%m-%d", {}, OutOfRange},
        DateCase{"april_31", "2024-04-31", "%Y-%m-%d", {}, OutOfRange},
        DateCase{"range_before_trailing", "2024-13-01x", "%Y-%m-%d", {}, OutOfRange},
        DateCase{"year_beyond_calendar", "+99999-01-01", "%Y-%m-%d", {}, OutOfRange},

        DateCase{"field_twice_differently", "2024-03-01 02", "%Y-%m-%d %d", {}, Impossible},

        DateCase{"no_day_in_pattern", "2024-03", "%Y-%m", {}, NotEnough},
        DateCase{"no_year_in_pattern", "03-01", "%m-%d", {}, NotEnough},

        DateCase{"unknown_directive", "2024-03-01", "%Y-%m-%q", {}, BadFormat},
        DateCase{"dangling_percent", "2024-03-01", "%Y-%m-%d%", {}, BadFormat}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseTimestamp, ReadsTheDatabaseForm) {
    const auto r = parse_timestamp("2024-03-01 09:30:15");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(format_timestamp(*r), "2024-03-01 09:30:15");
    EXPECT_EQ(format_timestamp_iso(*r), "2024-03-01T09:30:15");
    // Read as UTC: midnight of that day is 1709251200, and 09:30:15 adds 34215 seconds.
    EXPECT_EQ(r->time_since_epoch().count(), 1709285415);
}

// The default pattern takes whole seconds and no zone, so anything after the seconds is TooLong
// rather than dropped. In "2024-03-0109:30:00" the day takes "01" and the pattern's space then
// meets a "0".
TEST(ParseTimestamp, RefusesWhatTheDatabaseNeverWrites) {
    struct Case {
        const char* text;
        DateParseError error;
    };
    for (const Case& c : {
             Case{"2024-03-01 09:30:15.123", TooLong},  // fractional seconds
             Case{"2024-03-01 09:30:15Z", TooLong},     // a zone
             Case{"2024-03-01T09:30:15", Invalid},
             Case{"2024-03-01 09:30", TooShort},
             Case{"2024-03-01", TooShort},
             Case{"2024-03-0109:30:00", Invalid},  // the pattern's space must stand in the text
             Case{"2024-03-01 24:00:00", OutOfRange},
             Case{"2024-03-01 23:60:00", OutOfRange},
             Case{"2024-03-01 23:59:60", OutOfRange},  // a leap second has no sys_seconds value
             Case{"2024-02-30 00:00:00", OutOfRange},
         }) {
        const auto r = parse_timestamp(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text << ": " << date_parse_error_text(r.error());
    }
}

// A date alone does not stand for midnight: without hour and minute the result is NotEnough. Only
// missing seconds are filled in, as zero.
TEST(ParseTimestamp, NeedsHourAndMinuteButNotSeconds) {
    EXPECT_EQ(parse_timestamp("2024-03-01", "%Y-%m-%d").error(), NotEnough);
    EXPECT_EQ(parse_timestamp("2024-03-01 10", "%Y-%m-%d %H").error(), NotEnough);
    const auto r = parse_timestamp("2024-03-01 10:05", "%Y-%m-%d %H:%M");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(format_timestamp(*r), "2024-03-01 10:05:00");
}

TEST(DateParseErrorText, IsTheUserFacingReason) {
    EXPECT_EQ(date_parse_error_text(Invalid), "input contains invalid characters");
    EXPECT_EQ(date_parse_error_text(TooShort), "premature end of input");
    EXPECT_EQ(date_parse_error_text(TooLong), "trailing input");
    EXPECT_EQ(date_parse_error_text(OutOfRange), "input is out of range");
    EXPECT_EQ(date_parse_error_text(Impossible), "no possible date and time matching input");
    EXPECT_EQ(date_parse_error_text(NotEnough), "input is not enough for unique date and time");
    EXPECT_EQ(date_parse_error_text(BadFormat), "bad or unsupported format string");
}

TEST(FormatDate, PadsToTheStoredForm) {
    EXPECT_EQ(format_date(ymd(2024, 3, 1)), "2024-03-01");
    // A short year is padded and not moved into a century: 24 stays the year 24.
    EXPECT_EQ(format_date(ymd(24, 1, 5)), "0024-01-05");
    EXPECT_EQ(format_date(ymd(9999, 12, 31)), "9999-12-31");
    // Years outside 0..9999 carry their sign so that they read back.
    EXPECT_EQ(format_date(ymd(12345, 1, 1)), "+12345-01-01");
    EXPECT_EQ(format_date(ymd(-1, 1, 1)), "-0001-01-01");
    // The sign is needed for this round trip, because the parser takes only four digits of an
    // unsigned year, as the row five_digit_year shows.
    for (const Date d : {ymd(2024, 2, 29), ymd(12345, 1, 1), ymd(-1, 1, 1)}) {
        const auto back = parse_date(format_date(d));
        ASSERT_TRUE(back.ok()) << format_date(d);
        EXPECT_EQ(*back, d);
    }
}

// This moment is -3541 seconds from the epoch. The day has to be found by rounding down: rounding
// towards zero would give 1970-01-01 and a negative time of day.
TEST(FormatTimestamp, HandlesTimesBeforeTheEpoch) {
    const Timestamp t = Timestamp{std::chrono::sys_days{ymd(1969, 12, 31)}} + std::chrono::hours{23} +
                        std::chrono::seconds{59};
    EXPECT_EQ(format_timestamp(t), "1969-12-31 23:00:59");
    EXPECT_EQ(format_timestamp_iso(t), "1969-12-31T23:00:59");
}

// Counts from the first date to the second, so swapped dates change the sign. The way from 28
// February to 1 March is two days in 2024 and one in 2023, and add_days goes the same way back.
TEST(DaysBetween, CountsCalendarDaysWithSign) {
    EXPECT_EQ(days_between(ymd(2024, 2, 28), ymd(2024, 3, 1)), 2);
    EXPECT_EQ(days_between(ymd(2023, 2, 28), ymd(2023, 3, 1)), 1);
    EXPECT_EQ(days_between(ymd(2024, 3, 1), ymd(2024, 2, 28)), -2);
    EXPECT_EQ(days_between(ymd(2024, 1, 1), ymd(2025, 1, 1)), 366);
    EXPECT_EQ(add_days(ymd(2024, 2, 28), 2), ymd(2024, 3, 1));
    EXPECT_EQ(add_days(ymd(2024, 3, 1), -1), ymd(2024, 2, 29));
}

}  // namespace
}  // namespace kovalo
