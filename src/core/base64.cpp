/*
 * Decodes padded Base64 by working out the exact output size from the text's length and trailing
 * '=' count, growing the caller's vector once, then filling it four characters at a time.
 */
#include "core/base64.h"

#include <array>

namespace kovalo {

namespace {

// Six-bit value of each alphabet character, -1 for every other byte; '=' is among those, so
// padding before the counted end is refused.
constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> v{};
    v.fill(-1);
    for (int i = 0; i < 26; ++i) {
        v[static_cast<std::size_t>('A' + i)] = static_cast<int8_t>(i);
        v[static_cast<std::size_t>('a' + i)] = static_cast<int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) v[static_cast<std::size_t>('0' + i)] = static_cast<int8_t>(52 + i);
    v['+'] = 62;
    v['/'] = 63;
    return v;
}();

int padding_of(std::string_view text) {
    if (text.empty() || text.back() != '=') return 0;
    return text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
}

}  // namespace

std::optional<std::size_t> base64_decoded_size(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    return text.size() / 4 * 3 - static_cast<std::size_t>(padding_of(text));
}

bool append_base64(std::string_view text, std::vector<uint8_t>& out) {
    const auto size = base64_decoded_size(text);
    if (!size) return false;
    const std::size_t start = out.size();
    // Written in place: no second buffer for chunks of many megabytes.
    out.resize(start + *size);
    // Taken after the resize, which may move the storage.
    uint8_t* to = out.data() + start;
    const int pad = padding_of(text);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // "TQ==" has pad 2, so used is 2 and one byte is written, matching the size 4 / 4 * 3 - 2
        // = 1.
        const int used = last ? 4 - pad : 4;
        uint32_t n = 0;
        for (int j = 0; j < 4; ++j) {
            int v = 0;
            if (j < used) {
                // The cast keeps bytes from 0x80 up from becoming negative indices where char is
                // signed.
                v = kValues[static_cast<unsigned char>(text[i + static_cast<std::size_t>(j)])];
                if (v < 0) {
                    out.resize(start);
                    return false;
                }
            }
            n = (n << 6) | static_cast<uint32_t>(v);
        }
        *to++ = static_cast<uint8_t>(n >> 16);
        if (used > 2) *to++ = static_cast<uint8_t>(n >> 8);
        if (used > 3) *to++ = static_cast<uint8_t>(n);
    }
    return true;
}

}  // namespace kovalo
