// Decimals and dates written as text in tests, read with a check: a typo in
// a literal fails the test at that literal instead of dereferencing a parse
// that failed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "core/date.h"
#include "core/decimal.h"

namespace kovalo::test {

// Plain or scientific text, as a request's decimal field reads it.
inline Decimal dec(std::string_view text) {
    const std::optional<Decimal> d = Decimal::parse(text);
    EXPECT_TRUE(d.has_value()) << "not a decimal: " << text;
    return d.value_or(Decimal());
}

// "%Y-%m-%d".
inline Date day(std::string_view text) {
    auto d = parse_date(text);
    EXPECT_TRUE(d.ok()) << "not a date: " << text;
    return d.ok() ? *d : Date{};
}

inline Date ymd(int y, unsigned m, unsigned d) {
    return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

}  // namespace kovalo::test
