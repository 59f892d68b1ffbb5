// Any bytes must decode to valid UTF-8 or be refused with one of the two
// encoding messages; the header line of a decoded text must be a prefix of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "adapters/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kovalo::adapters;
    const std::span<const std::uint8_t> bytes(data, size);
    auto text = decode_csv_bytes(bytes);
    if (!text.ok()) {
        const std::string& m = text.error().message;
        const bool known = text.error().kind == ImportError::Kind::Encoding &&
                           (m == "Failed to decode as UTF-8 or Shift_JIS" ||
                            m.rfind("UTF-8 BOM present but invalid UTF-8: ", 0) == 0);
        if (!known) std::abort();
        return 0;
    }
    const std::string& s = *text;
    const std::span<const std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    if (describe_utf8_fault(out)) std::abort();
    // Valid UTF-8 without a mark passes through byte for byte.
    if (!describe_utf8_fault(bytes) && !(size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) &&
        s != std::string(reinterpret_cast<const char*>(data), size)) {
        std::abort();
    }
    auto header = header_line(s);
    if (header.ok() != !s.empty()) std::abort();
    if (header.ok() && s.compare(0, header->size(), *header) != 0) std::abort();
    return 0;
}
