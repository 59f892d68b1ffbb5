// The direct JSON writers. See json_write.h.
#include "core/json_write.h"

#include <charconv>
#include <cstring>

namespace kovalo {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// How nlohmann's serializer writes a byte below 0x80 inside a string: most
// as themselves, the quote and backslash escaped, the other control
// characters by their short escape or as \u00xx in lower-case hex.
void append_escaped_ascii(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (c < 0x20) {
        const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
        out.append(u, sizeof u);
    } else {
        out += static_cast<char>(c);
    }
}

bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    // Beyond ASCII the serializer checks the UTF-8 and replaces bad bytes;
    // such texts (names, the warm-up warning) are short, so they go through
    // it as they always did.
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += compact_json_text(OrderedJson(std::string(text)));
            return;
        }
    }
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        size_t run = i;
        while (run < text.size() && plain_byte(static_cast<unsigned char>(text[run]))) ++run;
        out.append(text.data() + i, run - i);
        if (run == text.size()) break;
        append_escaped_ascii(out, static_cast<unsigned char>(text[run]));
        i = run + 1;
    }
    out += '"';
}

void append_json_integer(std::string& out, int64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, static_cast<size_t>(end - buf));
}

void append_decimal_text(std::string& out, const Decimal& d) {
    // The mantissa's digits, at most 29: a 96-bit value is below 10^29.
    char digits[40];
    char* end = digits;
    const Decimal::Mantissa m = d.mantissa();
    constexpr uint64_t kTen19 = 10000000000000000000ull;
    if (m <= UINT64_MAX) {
        end = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(m)).ptr;
    } else {
        const uint64_t high = static_cast<uint64_t>(m / kTen19);
        const uint64_t low = static_cast<uint64_t>(m % kTen19);
        end = std::to_chars(digits, digits + sizeof digits, high).ptr;
        char low_digits[20];
        const auto low_end = std::to_chars(low_digits, low_digits + sizeof low_digits, low).ptr;
        const size_t n = static_cast<size_t>(low_end - low_digits);
        std::memset(end, '0', 19 - n);
        std::memcpy(end + (19 - n), low_digits, n);
        end += 19;
    }
    const size_t n = static_cast<size_t>(end - digits);
    const size_t s = d.scale();
    if (d.is_negative()) out += '-';
    if (s == 0) {
        out.append(digits, n);
    } else if (n > s) {
        out.append(digits, n - s);
        out += '.';
        out.append(digits + (n - s), s);
    } else {
        out += "0.";
        out.append(s - n, '0');
        out.append(digits, n);
    }
}

}  // namespace kovalo
