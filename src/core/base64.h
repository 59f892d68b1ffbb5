// Standard Base64 with its padding, as a page's btoa and toBase64 write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kovalo {

// How many bytes `text` decodes to; none when its length is no multiple of
// four or it has more than two padding characters at its end.
std::optional<std::size_t> base64_decoded_size(std::string_view text);

// Appends the decoded bytes of `text` to `out`, which grows by exactly
// base64_decoded_size(text). False for anything but standard Base64; `out`
// then keeps only its earlier bytes.
bool append_base64(std::string_view text, std::vector<uint8_t>& out);

}  // namespace kovalo
