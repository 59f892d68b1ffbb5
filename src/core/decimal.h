// Decimal: the 96-bit decimal number every subsystem uses for money, prices,
// rates and ratios. A value is sign × mantissa / 10^scale with a 96-bit
// unsigned mantissa and a scale of 0..28. The scale is part of the value's
// text ("1.50" stays "1.50") but not of its identity: 1.50 == 1.5.
//
// Arithmetic is exact while the result fits in 96 bits; a result that does not
// fit is rounded to the largest scale at which it fits (ties to even). Only
// when even scale 0 does not hold the result, or on division by zero, does an
// operation fail, and it fails as a value: nothing here throws, wraps or has
// undefined behaviour.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/result.h"

namespace kovalo {

enum class DecimalError {
    Overflow,        // the result's integer part needs more than 96 bits
    DivisionByZero,  // a division or remainder by zero
};

// "overflow" / "division by zero", for messages that name what failed.
std::string_view decimal_error_text(DecimalError e);

class Decimal {
public:
    static constexpr uint32_t kMaxScale = 28;
    // Only the low 96 bits are ever set. __extension__ keeps -Wpedantic quiet
    // about the GCC/Clang 128-bit type; use this name rather than __int128.
    __extension__ typedef unsigned __int128 Mantissa;
    static constexpr Mantissa kMaxMantissa = (Mantissa(1) << 96) - 1;

    // Zero with scale 0.
    constexpr Decimal() = default;
    // Copied through general registers, 8 bytes at a time (see copied());
    // never throws, so lists of values and of what holds them grow by moves.
    constexpr Decimal(const Decimal& o) noexcept : bits_(copied(o.bits_)) {}
    constexpr Decimal& operator=(const Decimal& o) noexcept {
        bits_ = copied(o.bits_);
        return *this;
    }

    // From parts; empty when mantissa > kMaxMantissa or scale > kMaxScale.
    // A zero mantissa is never negative.
    static std::optional<Decimal> from_parts(Mantissa mantissa, uint32_t scale, bool negative);
    static Decimal from_i64(int64_t v);
    static Decimal from_u64(uint64_t v);

    // Plain text: optional sign, digits, optional point and fraction digits
    // ("12", "-0.0010", "+3.5"). Fraction digits beyond scale 28, or digits
    // that do not fit 96 bits at their scale, are rounded away (ties to even)
    // as long as the integer part fits. A bare ".5" or "5." is read as 0.5
    // and 5; empty text, white space, digit separators or anything else
    // give empty.
    static std::optional<Decimal> parse_plain(std::string_view text);
    // Scientific text: a plain mantissa, then e or E and a signed exponent
    // ("1e-3", "2.5E2" → 250). 2.5E2 keeps no negative scale: it is 250.
    // Any exponent is accepted; far beyond the range the value overflows
    // (empty) or rounds to zero at scale 28.
    static std::optional<Decimal> parse_scientific(std::string_view text);
    // Plain first, then scientific: what a decimal field of a request accepts.
    static std::optional<Decimal> parse(std::string_view text);

    // The shortest decimal text that reads back as the same double, parsed
    // as plain text (0.1 → 0.1, 30.0 → 30, 1e-7 → 0.0000001). Empty for NaN,
    // infinities and magnitudes beyond the 96-bit range.
    static std::optional<Decimal> from_double(double v);
    // The double nearest to the value.
    double to_double() const;

    // The text form: "-" for negatives, at least one integer digit, and
    // exactly `scale` fraction digits. Never an exponent.
    std::string to_string() const;
    // The same text appended to `out`, for writers that build one long text.
    void append_to(std::string& out) const;

    Mantissa mantissa() const { return bits_ & kMaxMantissa; }
    uint32_t scale() const { return static_cast<uint32_t>(bits_ >> 96) & 0xff; }
    bool is_negative() const { return ((bits_ >> 104) & 1) != 0; }
    bool is_zero() const { return mantissa() == 0; }
    bool is_positive() const { return !is_zero() && !is_negative(); }

    Decimal abs() const;
    Decimal negated() const;
    // Rounded towards negative infinity to an integer, scale 0.
    Decimal floor() const;
    // Truncated towards zero to an integer, scale 0.
    Decimal trunc() const;
    // The integer part (truncated towards zero) when it fits in int64.
    std::optional<int64_t> to_i64() const;
    // Rounded to `scale` fraction digits (ties to even); no-op when the value
    // already has that scale or fewer.
    Decimal round_to_scale(uint32_t scale) const;
    // The same value at the smallest scale that represents it (1.500 → 1.5).
    Decimal normalized() const;

    // Checked arithmetic; each fails only as the header comment says.
    Result<Decimal, DecimalError> add(const Decimal& b) const { return add_signed(b, b.is_negative()); }
    Result<Decimal, DecimalError> sub(const Decimal& b) const { return add_signed(b, !b.is_negative() && !b.is_zero()); }
    Result<Decimal, DecimalError> mul(const Decimal& b) const {
        // Two mantissas within 64 bits whose product fits 96 bits at a scale
        // within range: nothing to round, nothing to fail.
        if (((bits_ | b.bits_) & kUpperMantissa) == 0) {
            const Mantissa p = static_cast<Mantissa>(static_cast<uint64_t>(bits_)) * static_cast<uint64_t>(b.bits_);
            const uint32_t scale = this->scale() + b.scale();
            if (p <= kMaxMantissa && scale <= kMaxScale) return Decimal(p, scale, is_negative() != b.is_negative());
        }
        return mul_general(b);
    }
    // An exact quotient keeps the scale max(0, s1 - s2), growing it only as
    // far as exactness needs (1.00/2 = 0.50, 6/2 = 3, 1/4 = 0.25); any other
    // is rounded to the full precision of the type (28 fraction digits where
    // the integer part leaves room; 1/3 = 0.3333333333333333333333333333).
    Result<Decimal, DecimalError> div(const Decimal& b) const;
    // Square root rounded to the type's full precision; an exact root keeps
    // half the scale, rounded up (sqrt(2.25) = 1.5, sqrt(4.00) = 2.0).
    // Empty for negatives.
    std::optional<Decimal> sqrt() const;

    // Comparison by value: 1.00 == 1, -0 == 0.
    friend bool operator==(const Decimal& a, const Decimal& b) { return a.compare(b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
        return a.compare(b) <=> 0;
    }

    // Identical mantissa, scale and sign: how tests check that a scale is kept.
    bool same_representation(const Decimal& b) const {
        return bits_ == b.bits_;
    }

    // Lets test frameworks show a value as its text instead of its bytes.
    friend void PrintTo(const Decimal& d, std::ostream* os);

private:
    // The arithmetic in decimal.cpp, which builds values from parts it has
    // already checked.
    friend struct DecimalParts;

    static constexpr uint64_t kPow10Small[10] = {1,      10,      100,      1000,      10000,
                                                 100000, 1000000, 10000000, 100000000, 1000000000};
    // The mantissa's bits above its low 64.
    static constexpr Mantissa kUpperMantissa = kMaxMantissa & ~((Mantissa(1) << 64) - 1);

    // Parts already in range; a zero is never negative.
    constexpr Decimal(Mantissa mantissa, uint32_t scale, bool negative)
        : bits_(mantissa | (Mantissa(scale) << 96) | (Mantissa(negative && mantissa != 0) << 104)) {}

    // A value's 16 bytes pass through general registers when copied. A
    // block copy would load them at once through a vector register, and a
    // load wider than the stores that just wrote the value cannot be served
    // from the store buffer: it waits for them to reach the cache, which
    // made copying a result cost more than computing it.
    static constexpr Mantissa copied(Mantissa w) {
        if (std::is_constant_evaluated()) return w;
        uint64_t lo = static_cast<uint64_t>(w), hi = static_cast<uint64_t>(w >> 64);
        __asm__("" : "+r"(lo), "+r"(hi));
        return (static_cast<Mantissa>(hi) << 64) | lo;
    }

    // The common cases are inline, for the indicators' loops: mantissas
    // within 64 bits whose scales are at most 9 apart (prices, their sums
    // and differences) align to below 2^94, so their sum or difference needs
    // no rounding and cannot fail. Everything else is out of line.
    Result<Decimal, DecimalError> add_signed(const Decimal& b, bool b_negative) const {
        if (((bits_ | b.bits_) & kUpperMantissa) == 0) {
            const uint32_t as = scale(), bs = b.scale();
            const bool a_finer = as >= bs;
            const uint32_t apart = a_finer ? as - bs : bs - as;
            if (apart <= 9) {
                const Mantissa x = static_cast<Mantissa>(static_cast<uint64_t>(bits_)) * (a_finer ? 1 : kPow10Small[apart]);
                const Mantissa y =
                    static_cast<Mantissa>(static_cast<uint64_t>(b.bits_)) * (a_finer ? kPow10Small[apart] : 1);
                const uint32_t scale = a_finer ? as : bs;
                const bool negative = is_negative();
                if (negative == b_negative) return Decimal(x + y, scale, negative);
                if (x >= y) return Decimal(x - y, scale, negative);
                return Decimal(y - x, scale, b_negative);
            }
        }
        return add_general(b, b_negative);
    }
    Result<Decimal, DecimalError> add_general(const Decimal& b, bool b_negative) const;
    Result<Decimal, DecimalError> mul_general(const Decimal& b) const;

    int compare(const Decimal& b) const {
        // Same scale and sign (zero is never negative): the mantissas decide.
        if ((bits_ >> 96) == (b.bits_ >> 96)) {
            const Mantissa x = mantissa(), y = b.mantissa();
            const int magnitude = x == y ? 0 : (x < y ? -1 : 1);
            return is_negative() ? -magnitude : magnitude;
        }
        // Same sign, mantissas within 64 bits and scales at most 9 apart (a
        // price against a price or a sum): aligned exactly in 128 bits.
        if (((bits_ | b.bits_) & kUpperMantissa) == 0 && is_negative() == b.is_negative()) {
            const uint32_t as = scale(), bs = b.scale();
            const bool a_finer = as >= bs;
            const uint32_t apart = a_finer ? as - bs : bs - as;
            if (apart <= 9) {
                const Mantissa x = static_cast<Mantissa>(static_cast<uint64_t>(bits_)) * (a_finer ? 1 : kPow10Small[apart]);
                const Mantissa y =
                    static_cast<Mantissa>(static_cast<uint64_t>(b.bits_)) * (a_finer ? kPow10Small[apart] : 1);
                const int magnitude = x == y ? 0 : (x < y ? -1 : 1);
                return is_negative() ? -magnitude : magnitude;
            }
        }
        return compare_general(b);
    }
    int compare_general(const Decimal& b) const;

    // The mantissa in the low 96 bits, the scale in the next 8 and the sign
    // above them: one 16-byte word.
    Mantissa bits_ = 0;
};

}  // namespace kovalo
