// What the differential tests share: how many random cases a run takes,
// and how values show in their failure messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/decimal.h"
#include "engine/reference/decimal.h"

namespace kovalo::differential {

// The number of random series (or runs, rounds) per kind:
// KOVALO_DIFFERENTIAL_SERIES, else 1000, or 100 under the sanitizers, which
// run these tests ten times slower.
inline int series_per_kind() {
    if (const char* text = std::getenv("KOVALO_DIFFERENTIAL_SERIES")) return std::max(1, std::atoi(text));
#if defined(__SANITIZE_ADDRESS__)
    return 100;
#else
    return 1000;
#endif
}

inline Decimal::Mantissa pow10(uint32_t k) {
    Decimal::Mantissa p = 1;
    while (k-- > 0) p *= 10;
    return p;
}

inline reference::Decimal to_ref(const Decimal& d) {
    return *reference::Decimal::from_parts(d.mantissa(), d.scale(), d.is_negative());
}

// A value's text with its scale, which equal texts can hide ("1.50@2").
inline std::string text(const Decimal& d) { return d.to_string() + "@" + std::to_string(d.scale()); }
inline std::string text(const reference::Decimal& d) { return d.to_string() + "@" + std::to_string(d.scale()); }

}  // namespace kovalo::differential
