// Decoding of price files: the raw bytes of a file become UTF-8 text before
// anything looks at their content. Accepted are UTF-8 with or without a
// byte-order mark, UTF-16 with a byte-order mark and Shift_JIS; nothing else
// is guessed, and malformed input is refused rather than replaced, so a
// decoded text never hides a bad byte behind U+FFFD.
//
// The Shift_JIS and UTF-16 decoders are those of the WHATWG Encoding Standard
// in fatal mode; the jis0208 index is generated at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "adapters/import_error.h"
#include "core/result.h"

namespace kovalo::adapters {

// The whole file at once. The only error is ImportError::Kind::Encoding, with
// "UTF-8 BOM present but invalid UTF-8: {}" or
// "Failed to decode as UTF-8 or Shift_JIS". An empty input is the empty text.
Result<std::string, ImportError> decode_csv_bytes(std::span<const std::uint8_t> bytes);

// The first line of a decoded text: everything before the first LF, less one
// CR at its end; the whole text when there is no LF. EmptyCsv for an empty
// text. The view points into `text`.
Result<std::string_view, ImportError> header_line(std::string_view text);

// How the first fault of a byte sequence that is not UTF-8 reads:
// "invalid utf-8 sequence of {} bytes from index {}" or
// "incomplete utf-8 byte sequence from index {}". Nothing for valid UTF-8.
std::optional<std::string> describe_utf8_fault(std::span<const std::uint8_t> bytes);

// The fatal decoders behind decode_csv_bytes, without any byte-order-mark
// handling of their own. Nothing on the first malformed or unmappable
// sequence, including input that ends inside a sequence.
std::optional<std::string> decode_shift_jis(std::span<const std::uint8_t> bytes);
std::optional<std::string> decode_utf16le(std::span<const std::uint8_t> bytes);
std::optional<std::string> decode_utf16be(std::span<const std::uint8_t> bytes);

}  // namespace kovalo::adapters
