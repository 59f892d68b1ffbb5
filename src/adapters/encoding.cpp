// Decoding price files into UTF-8 text. See encoding.h.
#include "adapters/encoding.h"

#include <cstring>
#include <utility>

namespace kovalo::adapters {

namespace detail {
// Generated from Debian's encoding-indexes.js (cmake/generated): code point
// by jis0208 pointer, 0 where the index has none. Large enough for every
// pointer the Shift_JIS decoder can form.
extern const std::size_t jis0208_index_size;
extern const std::uint16_t jis0208_index[];
}  // namespace detail

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Length of the run of ASCII bytes at the start of [p, end).
std::size_t ascii_run(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t* q = p;
    while (end - q >= 8) {
        std::uint64_t w;
        std::memcpy(&w, q, 8);
        if (w & kHighBits) break;
        q += 8;
    }
    while (q < end && *q < 0x80) ++q;
    return static_cast<std::size_t>(q - p);
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 2);
    } else if (cp < 0x10000) {
        const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 4);
    }
}

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The first fault: where the valid prefix ends and how many bytes the bad
// sequence spans, that is the bytes up to (not including) the first one that
// cannot continue it; or, when the input ends inside a sequence, no length.
struct Utf8Fault {
    std::size_t valid_up_to = 0;
    std::size_t length = 0;  // 0: the input ends inside a sequence
};

std::optional<Utf8Fault> first_utf8_fault(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            i += ascii_run(p + i, p + n);
            continue;
        }
        const std::size_t start = i;
        const std::uint8_t first = p[i];
        // The byte at start + k is missing (the input ends inside the
        // sequence) or cannot continue it (the sequence is k bytes long).
        auto fault_at = [&](std::size_t k) { return Utf8Fault{start, start + k < n ? k : 0}; };
        auto missing_or = [&](std::size_t k, auto fits) { return start + k >= n || !fits(p[start + k]); };
        auto continuation = [](std::uint8_t b) { return is_continuation(b); };
        std::size_t width = 0;
        if (first >= 0xC2 && first <= 0xDF) {
            width = 2;
        } else if (first >= 0xE0 && first <= 0xEF) {
            width = 3;
        } else if (first >= 0xF0 && first <= 0xF4) {
            width = 4;
        } else {
            return Utf8Fault{start, 1};
        }
        // The second byte also rules out overlong forms, surrogates and code
        // points above U+10FFFF.
        auto second_fits = [first](std::uint8_t b) {
            switch (first) {
                case 0xE0: return b >= 0xA0 && b <= 0xBF;
                case 0xED: return b >= 0x80 && b <= 0x9F;
                case 0xF0: return b >= 0x90 && b <= 0xBF;
                case 0xF4: return b >= 0x80 && b <= 0x8F;
                default: return is_continuation(b);
            }
        };
        if (missing_or(1, second_fits)) return fault_at(1);
        for (std::size_t k = 2; k < width; ++k) {
            if (missing_or(k, continuation)) return fault_at(k);
        }
        i += width;
    }
    return std::nullopt;
}

std::string describe(const Utf8Fault& f) {
    if (f.length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(f.valid_up_to);
    return "invalid utf-8 sequence of " + std::to_string(f.length) + " bytes from index " +
           std::to_string(f.valid_up_to);
}

std::optional<std::string> decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
    // A byte left over at the end is an incomplete code unit.
    if (bytes.size() % 2 != 0) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    auto unit = [&](std::size_t i) -> char32_t {
        return big_endian ? static_cast<char32_t>((p[i] << 8) | p[i + 1])
                          : static_cast<char32_t>(p[i] | (p[i + 1] << 8));
    };
    std::string out;
    out.reserve(n / 2);
    for (std::size_t i = 0; i < n; i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= n) return std::nullopt;
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<std::string> describe_utf8_fault(std::span<const std::uint8_t> bytes) {
    auto fault = first_utf8_fault(bytes);
    if (!fault) return std::nullopt;
    return describe(*fault);
}

std::optional<std::string> decode_shift_jis(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::string out;
    // Kanji take three UTF-8 bytes for two; a little headroom saves most
    // regrowth on Japanese text without doubling the allocation for ASCII.
    out.reserve(n + n / 4);
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            const std::size_t run = ascii_run(p + i, p + n);
            out.append(reinterpret_cast<const char*>(p + i), run);
            i += run;
        } else if (b == 0x80) {
            // The Standard maps a lone 0x80 to U+0080, as Windows does.
            append_utf8(out, 0x80);
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            append_utf8(out, 0xFF61 - 0xA1 + b);
            ++i;
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            if (i + 1 >= n) return std::nullopt;
            const std::uint8_t trail = p[i + 1];
            if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))) return std::nullopt;
            const unsigned offset = trail < 0x7F ? 0x40 : 0x41;
            const unsigned lead_offset = b < 0xA0 ? 0x81 : 0xC1;
            const unsigned pointer = (b - lead_offset) * 188 + trail - offset;
            char32_t cp = 0;
            if (pointer >= 8836 && pointer <= 10715) {
                // The user-defined area maps onto the Private Use Area.
                cp = 0xE000 - 8836 + pointer;
            } else if (pointer < detail::jis0208_index_size) {
                cp = detail::jis0208_index[pointer];
            }
            if (cp == 0) return std::nullopt;
            append_utf8(out, cp);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> decode_utf16le(std::span<const std::uint8_t> bytes) { return decode_utf16(bytes, false); }

std::optional<std::string> decode_utf16be(std::span<const std::uint8_t> bytes) { return decode_utf16(bytes, true); }

Result<std::string, ImportError> decode_csv_bytes(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    const std::uint8_t* p = bytes.data();

    // A file that declares itself UTF-8 is held to it: its bytes are never
    // reinterpreted as Shift_JIS, and the fault is named for the user.
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        auto rest = bytes.subspan(3);
        if (auto fault = first_utf8_fault(rest)) {
            return fail(ImportError::encoding("UTF-8 BOM present but invalid UTF-8: " + describe(*fault)));
        }
        return std::string(as_chars(rest));
    }
    if (!first_utf8_fault(bytes)) return std::string(as_chars(bytes));

    std::optional<std::string> text;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        text = decode_utf16le(bytes.subspan(2));
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        text = decode_utf16be(bytes.subspan(2));
    } else {
        text = decode_shift_jis(bytes);
    }
    if (!text) return fail(ImportError::encoding("Failed to decode as UTF-8 or Shift_JIS"));
    return std::move(*text);
}

Result<std::string_view, ImportError> header_line(std::string_view text) {
    if (text.empty()) return fail(ImportError::empty_csv());
    const auto lf = text.find('\n');
    if (lf == std::string_view::npos) return text;
    auto line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace kovalo::adapters
