// Calendar dates and timestamps: a small strftime-style parser and the fixed
// text forms. The parser is our own because the reason a text fails is shown
// to the user ("Invalid date: premature end of input"), and those reasons have
// to be the ones the well-known strftime parsers give, classified like this:
//   - the text ends where the pattern still expects something  -> TooShort
//     (also a literal longer than what is left of the text, even when the
//     remaining characters could never match it);
//   - a literal that does not match, or no digit where a number starts -> Invalid;
//   - text left over after the whole pattern                     -> TooLong;
//   - a field outside its range (month 13, day 32, hour 24, second 61) or a
//     calendar date that does not exist (30 February)             -> OutOfRange;
//   - the same field given twice with different values           -> Impossible;
//   - a pattern that lacks the year, month or day (or the hour or minute of a
//     timestamp)                                                 -> NotEnough;
//   - a pattern directive we do not know                          -> BadFormat.
// The first problem met while walking the pattern from the left wins, so
// "2024-13-01x" is out of range rather than trailing input. A number may be
// preceded by white space, as in those parsers (cells are trimmed before they
// get here anyway); white space in the pattern is an ordinary literal. A leap
// second (60) is refused as out of range because a sys_seconds value cannot
// hold it.
#include "core/date.h"

#include <limits>
#include <optional>

namespace kovalo {

std::string_view date_parse_error_text(DateParseError e) {
    switch (e) {
        case DateParseError::Invalid: return "input contains invalid characters";
        case DateParseError::TooShort: return "premature end of input";
        case DateParseError::TooLong: return "trailing input";
        case DateParseError::OutOfRange: return "input is out of range";
        case DateParseError::Impossible: return "no possible date and time matching input";
        case DateParseError::NotEnough: return "input is not enough for unique date and time";
        case DateParseError::BadFormat: return "bad or unsupported format string";
    }
    return "input contains invalid characters";
}

namespace {

struct Fields {
    std::optional<int64_t> year, month, day, hour, minute, second;
};

// Decodes one UTF-8 code point at the front of s; returns its length, or 0
// when the bytes are not well-formed (such a byte is never white space).
size_t utf8_front(std::string_view s, char32_t& cp) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || len > s.size()) return 0;
    cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b >> 6) != 0x2) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

// Unicode White_Space, the set that trimming uses everywhere in the system.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_front_space(std::string_view s) {
    for (;;) {
        char32_t cp = 0;
        const size_t len = utf8_front(s, cp);
        if (len == 0 || !is_unicode_space(cp)) return s;
        s.remove_prefix(len);
    }
}

// At least one and at most max_digits ASCII digits.
Result<int64_t, DateParseError> scan_number(std::string_view& s, size_t max_digits) {
    if (s.empty()) return fail(DateParseError::TooShort);
    int64_t n = 0;
    size_t i = 0;
    for (; i < s.size() && i < max_digits; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') break;
        if (n > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return fail(DateParseError::OutOfRange);
        n = n * 10 + (c - '0');
    }
    if (i == 0) return fail(DateParseError::Invalid);
    s.remove_prefix(i);
    return n;
}

Result<void, DateParseError> set_field(std::optional<int64_t>& slot, int64_t v, int64_t lo, int64_t hi) {
    if (v < lo || v > hi) return fail(DateParseError::OutOfRange);
    if (slot && *slot != v) return fail(DateParseError::Impossible);
    slot = v;
    return {};
}

Result<void, DateParseError> scan(std::string_view s, std::string_view pattern, Fields& f) {
    while (!pattern.empty()) {
        if (pattern[0] == '%') {
            if (pattern.size() < 2) return fail(DateParseError::BadFormat);
            const char directive = pattern[1];
            pattern.remove_prefix(2);
            if (directive == '%') {
                if (s.empty()) return fail(DateParseError::TooShort);
                if (s[0] != '%') return fail(DateParseError::Invalid);
                s.remove_prefix(1);
                continue;
            }
            s = trim_front_space(s);
            switch (directive) {
                case 'Y': {
                    int64_t v = 0;
                    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
                        const bool negative = s[0] == '-';
                        s.remove_prefix(1);
                        KV_TRY(v, scan_number(s, std::numeric_limits<size_t>::max()));
                        if (negative) v = -v;
                    } else {
                        KV_TRY(v, scan_number(s, 4));
                    }
                    KV_TRY_VOID(set_field(f.year, v, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max()));
                    break;
                }
                case 'm': { KV_TRY(int64_t v, scan_number(s, 2)); KV_TRY_VOID(set_field(f.month, v, 1, 12)); break; }
                case 'd': { KV_TRY(int64_t v, scan_number(s, 2)); KV_TRY_VOID(set_field(f.day, v, 1, 31)); break; }
                case 'H': { KV_TRY(int64_t v, scan_number(s, 2)); KV_TRY_VOID(set_field(f.hour, v, 0, 23)); break; }
                case 'M': { KV_TRY(int64_t v, scan_number(s, 2)); KV_TRY_VOID(set_field(f.minute, v, 0, 59)); break; }
                case 'S': { KV_TRY(int64_t v, scan_number(s, 2)); KV_TRY_VOID(set_field(f.second, v, 0, 59)); break; }
                default: return fail(DateParseError::BadFormat);
            }
            continue;
        }
        // White space in the pattern is matched character by character, so a
        // text that stops inside it is cut short rather than wrong.
        char32_t expected = 0;
        size_t len = utf8_front(pattern, expected);
        if (len != 0 && is_unicode_space(expected)) {
            pattern.remove_prefix(len);
            if (s.empty()) return fail(DateParseError::TooShort);
            char32_t actual = 0;
            const size_t actual_len = utf8_front(s, actual);
            if (actual_len == 0 || actual != expected) return fail(DateParseError::Invalid);
            s.remove_prefix(actual_len);
            continue;
        }
        // Any other literal runs to the next directive or white space and is
        // matched whole.
        size_t end = 0;
        while (end < pattern.size() && pattern[end] != '%') {
            char32_t cp = 0;
            len = utf8_front(pattern.substr(end), cp);
            if (len == 0) len = 1;
            else if (is_unicode_space(cp)) break;
            end += len;
        }
        const std::string_view literal = pattern.substr(0, end);
        pattern.remove_prefix(end);
        if (s.size() < literal.size()) return fail(DateParseError::TooShort);
        if (s.substr(0, literal.size()) != literal) return fail(DateParseError::Invalid);
        s.remove_prefix(literal.size());
    }
    if (!s.empty()) return fail(DateParseError::TooLong);
    return {};
}

Result<Date, DateParseError> to_date(const Fields& f) {
    if (!f.year || !f.month || !f.day) return fail(DateParseError::NotEnough);
    // std::chrono::year holds -32767..32767; anything wider cannot be a Date.
    if (*f.year < -32767 || *f.year > 32767) return fail(DateParseError::OutOfRange);
    const Date d{std::chrono::year(static_cast<int>(*f.year)), std::chrono::month(static_cast<unsigned>(*f.month)),
                 std::chrono::day(static_cast<unsigned>(*f.day))};
    if (!d.ok()) return fail(DateParseError::OutOfRange);
    return d;
}

void append_padded(std::string& out, int64_t v, size_t width) {
    std::string digits = std::to_string(v);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

// Four digits for years 0..9999; outside that an explicit sign and at least
// four digits, the ISO 8601 way of writing an expanded year.
void append_year(std::string& out, int y) {
    if (y >= 0 && y <= 9999) {
        append_padded(out, y, 4);
        return;
    }
    out += y < 0 ? '-' : '+';
    append_padded(out, y < 0 ? -static_cast<int64_t>(y) : y, 4);
}

void append_date(std::string& out, const Date& d) {
    append_year(out, static_cast<int>(d.year()));
    out += '-';
    append_padded(out, static_cast<unsigned>(d.month()), 2);
    out += '-';
    append_padded(out, static_cast<unsigned>(d.day()), 2);
}

void append_timestamp(std::string& out, const Timestamp& t, char separator) {
    const auto day = std::chrono::floor<std::chrono::days>(t);
    append_date(out, Date{day});
    const std::chrono::hh_mm_ss hms{t - day};
    out += separator;
    append_padded(out, hms.hours().count(), 2);
    out += ':';
    append_padded(out, hms.minutes().count(), 2);
    out += ':';
    append_padded(out, hms.seconds().count(), 2);
}

}  // namespace

Result<Date, DateParseError> parse_date(std::string_view text, std::string_view pattern) {
    Fields f;
    KV_TRY_VOID(scan(text, pattern, f));
    return to_date(f);
}

Result<Timestamp, DateParseError> parse_timestamp(std::string_view text, std::string_view pattern) {
    Fields f;
    KV_TRY_VOID(scan(text, pattern, f));
    KV_TRY(const Date d, to_date(f));
    if (!f.hour || !f.minute) return fail(DateParseError::NotEnough);
    return Timestamp{std::chrono::sys_days{d}} + std::chrono::hours{*f.hour} + std::chrono::minutes{*f.minute} +
           std::chrono::seconds{f.second.value_or(0)};
}

std::string format_date(const Date& d) {
    std::string out;
    append_date(out, d);
    return out;
}

std::string format_timestamp(const Timestamp& t) {
    std::string out;
    append_timestamp(out, t, ' ');
    return out;
}

std::string format_timestamp_iso(const Timestamp& t) {
    std::string out;
    append_timestamp(out, t, 'T');
    return out;
}

int64_t days_between(const Date& a, const Date& b) {
    return (std::chrono::sys_days{b} - std::chrono::sys_days{a}).count();
}

Date add_days(const Date& d, int64_t days) {
    return Date{std::chrono::sys_days{d} + std::chrono::days{days}};
}

}  // namespace kovalo
