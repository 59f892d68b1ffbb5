// Which of the five known exporters wrote a file, told by keys that only
// their header lines contain. The tests run in a fixed order and the first
// that holds decides, because some headers hold more than one key (a
// Yahoo!ファイナンス header may also say "Adj Close").
#pragma once

#include <optional>
#include <string_view>

#include "adapters/source_type.h"

namespace kovalo::adapters {

// Plain, case-sensitive substring tests; nothing for a header of any other
// layout (which goes through a column mapping instead).
std::optional<SourceType> detect_source_type(std::string_view header_line);

}  // namespace kovalo::adapters
