// The readers of single cells of a price file. See cells.h.
#include "adapters/cells.h"

#include <array>
#include <limits>

namespace kovalo::adapters {

namespace {

// Unicode White_Space beyond ASCII, in UTF-8. Every sequence starts with a
// lead byte, so a match at either end of valid UTF-8 is a whole character.
constexpr std::array<std::string_view, 7> kSpaces = {
    "\xC2\x85", "\xC2\xA0",                          // U+0085, U+00A0
    "\xE1\x9A\x80",                                  // U+1680
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",  // U+2028, U+2029, U+202F
    "\xE2\x81\x9F",                                  // U+205F
};
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000

// U+2000..U+200A: E2 80 80..8A.
bool is_en_quad_range(std::string_view s) {
    return s.size() == 3 && s[0] == '\xE2' && s[1] == '\x80' && static_cast<unsigned char>(s[2]) >= 0x80 &&
           static_cast<unsigned char>(s[2]) <= 0x8A;
}

bool is_space_sequence(std::string_view s) {
    if (s == kIdeographicSpace || is_en_quad_range(s)) return true;
    for (std::string_view sp : kSpaces) {
        if (sp == s) return true;
    }
    return false;
}

bool is_ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

std::size_t leading_space(std::string_view s) {
    if (s.empty()) return 0;
    if (const auto b = static_cast<unsigned char>(s.front()); b < 0x80) return is_ascii_space(b) ? 1 : 0;
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        if (is_space_sequence(s.substr(0, len))) return len;
    }
    return 0;
}

std::size_t trailing_space(std::string_view s) {
    if (s.empty()) return 0;
    if (const auto b = static_cast<unsigned char>(s.back()); b < 0x80) return is_ascii_space(b) ? 1 : 0;
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        if (is_space_sequence(s.substr(s.size() - len))) return len;
    }
    return 0;
}

// The trimmed cell without its thousands separators. Most cells hold none,
// and then no copy is made.
struct CleanCell {
    std::string_view text;
    std::string storage;
};

void clean(std::string_view cell, CleanCell& out) {
    const std::string_view t = trim_cell(cell);
    if (t.find(',') == std::string_view::npos) {
        out.text = t;
        return;
    }
    out.storage.clear();
    for (char c : t) {
        if (c != ',') out.storage.push_back(c);
    }
    out.text = out.storage;
}

bool is_no_trade_marker(std::string_view t) {
    return t == "-" || t == "--" || t == "NA" || t == "N/A" || t == "n/a";
}

// An optional "+" or "-" and one or more ASCII digits, in range; nothing else.
bool parse_i64(std::string_view t, std::int64_t& out) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return false;
    // Accumulated on the negative side, which holds one value more.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        if (v < (kMin + digit) / 10) return false;
        v = v * 10 - digit;
    }
    if (!negative) {
        if (v == kMin) return false;
        v = -v;
    }
    out = v;
    return true;
}

constexpr std::string_view kJapaneseDatePattern = "%Y年%m月%d日";

}  // namespace

std::string_view trim_cell(std::string_view cell) {
    while (std::size_t n = leading_space(cell)) cell.remove_prefix(n);
    while (std::size_t n = trailing_space(cell)) cell.remove_suffix(n);
    return cell;
}

Result<Decimal, ImportError> parse_decimal_cell(std::string_view cell, std::size_t row, std::string_view column) {
    CleanCell t;
    clean(cell, t);
    if (is_no_trade_marker(t.text)) return fail(ImportError::no_trade_data(row));
    if (auto value = Decimal::parse_plain(t.text)) return *value;
    return fail(ImportError::number_parse(row, std::string(column), std::string(cell)));
}

Result<std::int64_t, ImportError> parse_volume_cell(std::string_view cell, std::size_t row) {
    CleanCell t;
    clean(cell, t);
    std::int64_t v = 0;
    if (parse_i64(t.text, v)) return v;
    return fail(ImportError::number_parse(row, "volume", std::string(cell)));
}

Result<std::int64_t, ImportError> parse_scaled_volume(std::string_view cell, std::size_t row) {
    CleanCell t;
    clean(cell, t);
    const std::string_view text = t.text;
    if (text.empty() || text == "-") return std::int64_t{0};

    std::int64_t multiplier = 0;
    switch (text.back()) {
        case 'K': case 'k': multiplier = 1'000; break;
        case 'M': case 'm': multiplier = 1'000'000; break;
        case 'B': case 'b': multiplier = 1'000'000'000; break;
        default: return parse_volume_cell(text, row);
    }
    const auto bad = [&] { return fail(ImportError::number_parse(row, "volume", std::string(cell))); };
    const auto number = Decimal::parse_plain(text.substr(0, text.size() - 1));
    if (!number) return bad();
    const auto scaled = number->mul(Decimal::from_i64(multiplier));
    if (!scaled.ok()) return bad();
    const auto volume = scaled->trunc().to_i64();
    if (!volume) return bad();
    return *volume;
}

Result<Date, ImportError> parse_date_cell(std::string_view cell, std::size_t row, std::string_view pattern) {
    auto date = parse_date(trim_cell(cell), pattern);
    if (!date.ok()) return fail(ImportError::date_parse(row, std::string(cell)));
    return *date;
}

Result<Date, ImportError> parse_japanese_date(std::string_view cell, std::size_t row) {
    const std::string_view t = trim_cell(cell);
    // Full-width digits U+FF10..U+FF19 are EF BC 90..99 in UTF-8.
    std::string ascii;
    ascii.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto b2 = i + 2 < t.size() ? static_cast<unsigned char>(t[i + 2]) : 0;
        if (t[i] == '\xEF' && i + 2 < t.size() && t[i + 1] == '\xBC' && b2 >= 0x90 && b2 <= 0x99) {
            ascii.push_back(static_cast<char>('0' + (b2 - 0x90)));
            i += 2;
        } else {
            ascii.push_back(t[i]);
        }
    }
    auto date = parse_date(ascii, kJapaneseDatePattern);
    if (!date.ok()) return fail(ImportError::date_parse(row, std::string(cell)));
    return *date;
}

namespace {

constexpr std::array<std::string_view, 6> kCodeSuffixes = {".T", ".t", ".US", ".us", ".NYSE", ".NASDAQ"};

// Characters outside ASCII whose full upper-case mapping is all ASCII; every
// other non-ASCII character stays non-ASCII when upper-cased, so the code is
// refused anyway.
struct AsciiUpper {
    std::string_view utf8;
    std::string_view upper;
};
constexpr std::array<AsciiUpper, 10> kAsciiUppers = {{
    {"\xC3\x9F", "SS"},       // ß
    {"\xC4\xB1", "I"},        // ı dotless i
    {"\xC5\xBF", "S"},        // ſ long s
    {"\xEF\xAC\x80", "FF"},   // ﬀ
    {"\xEF\xAC\x81", "FI"},   // ﬁ
    {"\xEF\xAC\x82", "FL"},   // ﬂ
    {"\xEF\xAC\x83", "FFI"},  // ﬃ
    {"\xEF\xAC\x84", "FFL"},  // ﬄ
    {"\xEF\xAC\x85", "ST"},   // ﬅ
    {"\xEF\xAC\x86", "ST"},   // ﬆ
}};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Result<std::string, ImportError> normalize_instrument_code(std::string_view code) {
    std::string_view t = trim_cell(code);
    if (t.empty()) return fail(ImportError::invalid_instrument_code("empty"));
    for (std::string_view suffix : kCodeSuffixes) {
        if (t.ends_with(suffix)) {
            t.remove_suffix(suffix.size());
            break;
        }
    }
    const auto refuse = [&] { return fail(ImportError::invalid_instrument_code(std::string(code))); };
    // A suffix alone names no instrument; read as digits it would silently
    // become the code "0" and merge into that instrument's prices.
    if (t.empty()) return refuse();

    bool all_digits = true;
    for (char c : t) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) {
        const std::size_t first = t.find_first_not_of('0');
        return first == std::string_view::npos ? std::string("0") : std::string(t.substr(first));
    }

    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '.') {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
            ++i;
            continue;
        }
        bool mapped = false;
        for (const AsciiUpper& m : kAsciiUppers) {
            if (t.substr(i).starts_with(m.utf8)) {
                out += m.upper;
                i += m.utf8.size();
                mapped = true;
                break;
            }
        }
        if (!mapped) return refuse();
    }
    return out;
}

}  // namespace kovalo::adapters
