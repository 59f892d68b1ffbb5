// Writing JSON texts: compact (no white space), members in the order they were
// added, which is why the writers build nlohmann::ordered_json values.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/decimal.h"

namespace kovalo {

using OrderedJson = nlohmann::ordered_json;

// Compact text. Never throws: a string that is not valid UTF-8 (only possible
// for text built in code) has its bad bytes replaced instead.
inline std::string compact_json_text(const OrderedJson& v) {
    return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// A decimal travels as a JSON string holding its text, scale kept ("0.0010").
inline OrderedJson decimal_json(const Decimal& d) { return OrderedJson(d.to_string()); }

}  // namespace kovalo
