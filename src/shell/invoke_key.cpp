/*
 * Makes the launch key as hex text and checks a given key against it.
 */
#include "shell/invoke_key.h"

#include <array>

namespace kovalo::shell {

Result<std::string, std::string> make_invoke_key(platform::RandomSource& random) {
    std::array<unsigned char, 16> bytes{};
    KV_TRY_VOID(random.fill(bytes));
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        // High half first: 0x3f becomes "3f", so 16 bytes give 32 digits.
        key += hex[b >> 4];
        key += hex[b & 15];
    }
    return key;
}

bool invoke_key_matches(std::string_view expected, std::string_view given) {
    // An empty expected key would let any empty key through.
    if (expected.empty() || expected.size() != given.size()) return false;
    // Differences are gathered over the full length, so the loop never stops at the first
    // mismatch.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return diff == 0;
}

}  // namespace kovalo::shell
