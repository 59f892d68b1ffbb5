// The direct JSON writers. See json_write.h.
#include "core/json_write.h"

#include <charconv>
#include <cstring>

namespace kovalo {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// How nlohmann's serializer writes each byte below 0x80 inside a string: as
// itself, the quote and backslash escaped, the other control characters by
// their short escape or as \u00xx in lower-case hex. The table holds each
// byte's extra length; 0xff marks the bytes from 0x80 on.
struct EscapeTable {
    unsigned char extra[256];
    constexpr EscapeTable() : extra() {
        for (int c = 0; c < 256; ++c) extra[c] = c >= 0x80 ? 0xff : c < 0x20 ? 5 : 0;
        for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) extra[c] = 1;
    }
};
constexpr EscapeTable kEscape;

char* write_escaped(char* p, unsigned char c) {
    *p++ = '\\';
    switch (c) {
        case '"': *p++ = '"'; return p;
        case '\\': *p++ = '\\'; return p;
        case '\b': *p++ = 'b'; return p;
        case '\f': *p++ = 'f'; return p;
        case '\n': *p++ = 'n'; return p;
        case '\r': *p++ = 'r'; return p;
        case '\t': *p++ = 't'; return p;
        default: break;
    }
    *p++ = 'u';
    *p++ = '0';
    *p++ = '0';
    *p++ = kHex[c >> 4];
    *p++ = kHex[c & 0xf];
    return p;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    // The length first, so that the text is written in place in one go.
    size_t extra = 0;
    bool ascii = true;
    for (char c : text) {
        const unsigned char e = kEscape.extra[static_cast<unsigned char>(c)];
        ascii = ascii && e != 0xff;
        extra += e;
    }
    // Beyond ASCII the serializer checks the UTF-8 and replaces bad bytes;
    // such texts (names, the warm-up warning) are short, so they go through
    // it as they always did.
    if (!ascii) {
        out += compact_json_text(OrderedJson(std::string(text)));
        return;
    }
    const size_t at = out.size();
    out.resize(at + text.size() + extra + 2);
    char* p = out.data() + at;
    *p++ = '"';
    if (extra == 0) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    } else {
        for (char c : text) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (kEscape.extra[u] == 0)
                *p++ = c;
            else
                p = write_escaped(p, u);
        }
    }
    *p = '"';
}

void append_json_integer(std::string& out, int64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, static_cast<size_t>(end - buf));
}

void append_date_text(std::string& out, const Date& d) {
    const int y = static_cast<int>(d.year());
    const unsigned m = static_cast<unsigned>(d.month());
    const unsigned day = static_cast<unsigned>(d.day());
    if (y < 0 || y > 9999 || m > 99 || day > 99) {
        out += format_date(d);
        return;
    }
    const char text[10] = {static_cast<char>('0' + y / 1000),    static_cast<char>('0' + y / 100 % 10),
                           static_cast<char>('0' + y / 10 % 10), static_cast<char>('0' + y % 10),
                           '-',
                           static_cast<char>('0' + m / 10),      static_cast<char>('0' + m % 10),
                           '-',
                           static_cast<char>('0' + day / 10),    static_cast<char>('0' + day % 10)};
    out.append(text, sizeof text);
}

}  // namespace kovalo
