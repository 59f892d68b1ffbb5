// Calendar dates and UTC timestamps, with the strftime-style patterns the
// price files and the database use ("%Y-%m-%d", "%Y/%m/%d", "%m/%d/%Y",
// "%d/%m/%Y", "%Y年%m月%d日", "%Y-%m-%d %H:%M:%S").
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kovalo {

using Date = std::chrono::year_month_day;
using Timestamp = std::chrono::sys_seconds;

// Why a text did not match a pattern; the display texts are what users read
// inside messages such as "Invalid date: {}".
enum class DateParseError {
    Invalid,      // "input contains invalid characters"
    TooShort,     // "premature end of input"
    TooLong,      // "trailing input"
    OutOfRange,   // "input is out of range"
    Impossible,   // "no possible date and time matching input"
    NotEnough,    // "input is not enough for unique date and time"
    BadFormat,    // "bad or unsupported format string"
};
std::string_view date_parse_error_text(DateParseError e);

// Parses the whole text with the pattern. Supported fields: %Y (year, up to
// four digits, or a sign and any number of digits), %m and %d (one or two
// digits), %H %M %S (one or two digits) and %% (a literal "%"); white space
// may precede a number; any other pattern character must stand in the text
// exactly. A timestamp needs %H and %M; %S defaults to 0.
Result<Date, DateParseError> parse_date(std::string_view text, std::string_view pattern = "%Y-%m-%d");
Result<Timestamp, DateParseError> parse_timestamp(std::string_view text,
                                                  std::string_view pattern = "%Y-%m-%d %H:%M:%S");

// "%Y-%m-%d" and "%Y-%m-%d %H:%M:%S" texts.
std::string format_date(const Date& d);
std::string format_timestamp(const Timestamp& t);
// ISO 8601 without a zone ("2024-03-01T09:30:00"), how timestamps travel in JSON.
std::string format_timestamp_iso(const Timestamp& t);

// Whole days from a to b (negative when b is earlier).
int64_t days_between(const Date& a, const Date& b);

// The date `days` days after d (before it when negative).
Date add_days(const Date& d, int64_t days);

}  // namespace kovalo
