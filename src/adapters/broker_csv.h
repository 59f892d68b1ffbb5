// The one call that reads a price file of a known source: bytes in, the
// rows of the file out. Decodes the bytes, recognises the exporter by the
// header line, reads every data record with that exporter's layout and
// normalises the instrument code the user typed.
//
// Only undecodable bytes, an empty file, an unknown header, a file without a
// single usable row and an invalid code refuse the file. Every other bad
// record is skipped with a warning "Row {}: ..." (the header is row 1), and a
// record of a day without trades is skipped silently.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "adapters/import_error.h"
#include "adapters/parsed.h"
#include "core/result.h"

namespace kovalo::adapters {

Result<ParsedCsv, ImportError> parse_broker_csv(std::span<const std::uint8_t> bytes, std::string_view instrument_code);

// The same for a text that is already decoded.
Result<ParsedCsv, ImportError> parse_broker_text(std::string_view text, std::string_view instrument_code);

}  // namespace kovalo::adapters
