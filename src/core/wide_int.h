// Fixed-width unsigned integers beyond 128 bits and divisions by prepared
// 64- and 128-bit divisors: the wide arithmetic under Decimal. Internal to
// src/core (decimal.cpp is its one user); nothing here knows about decimal
// scales or rounding.
#pragma once

#include <cstdint>
#include <type_traits>

namespace kovalo::wide_int {

__extension__ typedef unsigned __int128 u128;


// A 256-bit unsigned integer, little-endian 64-bit limbs. Callers keep their
// values well below 2^256 (at most 2^96 * 10^56 < 2^283 is never formed; the
// largest is 2^96 * 10^28 < 2^190 for sums and 2^192 for products).
struct U256 {
    uint64_t w[4] = {0, 0, 0, 0};

    static U256 of(u128 v) {
        U256 r;
        r.w[0] = static_cast<uint64_t>(v);
        r.w[1] = static_cast<uint64_t>(v >> 64);
        return r;
    }
    bool is_zero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
    bool fits96() const { return w[3] == 0 && w[2] == 0 && (w[1] >> 32) == 0; }
    u128 low128() const { return (static_cast<u128>(w[1]) << 64) | w[0]; }
    int bit_length() const {
        for (int i = 3; i >= 0; --i) {
            if (w[i] != 0) return i * 64 + (64 - __builtin_clzll(w[i]));
        }
        return 0;
    }
};

inline int cmp(const U256& a, const U256& b) {
    for (int i = 3; i >= 0; --i) {
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    }
    return 0;
}

inline U256 add(const U256& a, const U256& b) {
    U256 r;
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        u128 s = static_cast<u128>(a.w[i]) + b.w[i] + carry;
        r.w[i] = static_cast<uint64_t>(s);
        carry = s >> 64;
    }
    return r;
}

// a - b for a >= b.
inline U256 sub(const U256& a, const U256& b) {
    U256 r;
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t x = a.w[i];
        uint64_t d = x - b.w[i] - borrow;
        borrow = (x < b.w[i] || (x == b.w[i] && borrow != 0)) ? 1 : 0;
        r.w[i] = d;
    }
    return r;
}

inline U256 shr(const U256& a, int n) {
    U256 r;
    int limbs = n / 64;
    int bits = n % 64;
    for (int i = 0; i + limbs < 4; ++i) {
        uint64_t lo = a.w[i + limbs] >> bits;
        uint64_t hi = (bits != 0 && i + limbs + 1 < 4) ? a.w[i + limbs + 1] << (64 - bits) : 0;
        r.w[i] = lo | hi;
    }
    return r;
}

inline U256 shl(const U256& a, int n) {
    U256 r;
    int limbs = n / 64;
    int bits = n % 64;
    for (int i = 3; i - limbs >= 0; --i) {
        uint64_t hi = a.w[i - limbs] << bits;
        uint64_t lo = (bits != 0 && i - limbs - 1 >= 0) ? a.w[i - limbs - 1] >> (64 - bits) : 0;
        r.w[i] = hi | lo;
    }
    return r;
}

inline void mul_small(U256& a, uint64_t m) {
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        u128 p = static_cast<u128>(a.w[i]) * m + carry;
        a.w[i] = static_cast<uint64_t>(p);
        carry = p >> 64;
    }
}

inline uint64_t lo64(u128 v) { return static_cast<uint64_t>(v); }
inline uint64_t hi64(u128 v) { return static_cast<uint64_t>(v >> 64); }

// (hi * 2^64 + lo) / d for hi < d, which keeps the quotient within 64 bits;
// the remainder goes to `rem`. One divq on x86-64, where the compiler would
// otherwise call its general 128-bit division.
inline uint64_t div_2by1(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rem) {
#if defined(__x86_64__)
    uint64_t q;
    __asm__("divq %[d]" : "=a"(q), "=d"(rem) : [d] "r"(d), "a"(lo), "d"(hi) : "cc");
    return q;
#else
    const u128 n = (static_cast<u128>(hi) << 64) | lo;
    rem = static_cast<uint64_t>(n % d);
    return static_cast<uint64_t>(n / d);
#endif
}

// n / d for n < d * 2^128 (n's top limb zero, the next below d): a
// quotient of 128 bits in two hardware divisions, or one where n's top
// 128 bits are already below d. The remainder goes to `rem`.
inline u128 div_by_u64(const U256& n, uint64_t d, uint64_t& rem) {
    if (n.w[2] == 0 && n.w[1] < d) return div_2by1(n.w[1], n.w[0], d, rem);
    uint64_t r;
    const uint64_t q1 = div_2by1(n.w[2], n.w[1], d, r);
    const uint64_t q0 = div_2by1(r, n.w[0], d, rem);
    return (static_cast<u128>(q1) << 64) | q0;
}

// n / d with the remainder in `rem`: one hardware division where n's top
// limb is already below d, else a 64-bit one first.
inline u128 div_by_u64(u128 n, uint64_t d, uint64_t& rem) {
    const uint64_t hi = static_cast<uint64_t>(n >> 64), lo = static_cast<uint64_t>(n);
    if (hi < d) return div_2by1(hi, lo, d, rem);
    const uint64_t q1 = hi / d;
    const uint64_t q0 = div_2by1(hi % d, lo, d, rem);
    return (static_cast<u128>(q1) << 64) | q0;
}

// A 64-bit divisor prepared for many divisions: shifted until its top bit is
// set, with its reciprocal floor((2^128 - 1) / d) - 2^64, so that each
// 128-by-64-bit step costs two multiplications instead of a hardware
// division (Moller and Granlund, "Improved division by invariant integers").
// Preparing it costs one hardware division, none for a power of two.
class Divisor {
public:
    constexpr explicit Divisor(uint64_t divisor)
        : shift_(__builtin_clzll(divisor)),
          d_(divisor << shift_),
          v_(reciprocal(d_)),
          power_of_two_((divisor & (divisor - 1)) == 0) {}

    // a /= divisor over all four limbs, returning the remainder.
    uint64_t divide(U256& a) const {
        int top = 3;
        while (top > 0 && a.w[top] == 0) --top;
        // The dividend is shifted along with the divisor, limb by limb.
        uint64_t r = shift_ == 0 ? 0 : a.w[top] >> (64 - shift_);
        for (int i = top; i >= 0; --i) {
            const uint64_t below = (shift_ == 0 || i == 0) ? 0 : a.w[i - 1] >> (64 - shift_);
            a.w[i] = step(r, (a.w[i] << shift_) | below, r);
        }
        return r >> shift_;
    }

    u128 divide(u128 a, uint64_t& rem) const {
        if (power_of_two_) {
            rem = lo64(a) & ((d_ >> shift_) - 1);
            return a >> (63 - shift_);
        }
        const uint64_t hi = hi64(a), lo = lo64(a);
        uint64_t r = shift_ == 0 ? 0 : hi >> (64 - shift_);
        const uint64_t q1 = step(r, shift_ == 0 ? hi : (hi << shift_) | (lo >> (64 - shift_)), r);
        const uint64_t q0 = step(r, lo << shift_, r);
        rem = r >> shift_;
        return (static_cast<u128>(q1) << 64) | q0;
    }

    // (hi * 2^64 + lo) / divisor for hi < divisor: a quotient of 64 bits.
    uint64_t divide_2by1(uint64_t hi, uint64_t lo, uint64_t& rem) const {
        if (power_of_two_) {
            rem = lo & ((d_ >> shift_) - 1);
            return lo64(((static_cast<u128>(hi) << 64) | lo) >> (63 - shift_));
        }
        const uint64_t u1 = shift_ == 0 ? hi : (hi << shift_) | (lo >> (64 - shift_));
        uint64_t r;
        const uint64_t q = step(u1, lo << shift_, r);
        rem = r >> shift_;
        return q;
    }

    // One step on operands already shifted like the divisor, u1 < d.
    uint64_t step(uint64_t u1, uint64_t u0, uint64_t& rem) const {
        // (v + 2^64) * u1 + u0 stays below 2^128 because u1 < d.
        const u128 p = static_cast<u128>(v_) * u1 + ((static_cast<u128>(u1) << 64) | u0);
        uint64_t q = hi64(p) + 1;
        uint64_t r = u0 - q * d_;
        if (r > lo64(p)) {
            --q;
            r += d_;
        }
        if (r >= d_) [[unlikely]] {
            ++q;
            r -= d_;
        }
        rem = r;
        return q;
    }

    uint64_t normalized() const { return d_; }

private:
    static constexpr uint64_t reciprocal(uint64_t d) {
        if (d == uint64_t{1} << 63) return ~uint64_t{0};
        if (std::is_constant_evaluated()) {
            return static_cast<uint64_t>(((static_cast<u128>(~d) << 64) | ~uint64_t{0}) / d);
        }
        uint64_t rem;
        return div_2by1(~d, ~uint64_t{0}, d, rem);
    }

    int shift_;
    uint64_t d_;
    uint64_t v_;
    bool power_of_two_;  // then dividing is shifting
};

// v / D for a constant D < 2^32 in 64-bit steps of 32 bits each, which the
// compiler turns into multiplications; the remainder in `rem`.
template <uint64_t D>
inline u128 div_by_const(u128 v, uint64_t& rem) {
    static_assert(D > 0 && D < (uint64_t{1} << 32));
    const uint64_t hi = hi64(v), lo = lo64(v);
    if (hi == 0) {
        rem = lo % D;
        return lo / D;
    }
    const uint64_t t1 = ((hi % D) << 32) | (lo >> 32);
    const uint64_t t0 = ((t1 % D) << 32) | (lo & 0xffffffffULL);
    rem = t0 % D;
    return (static_cast<u128>(hi / D) << 64) | (static_cast<u128>(t1 / D) << 32) | (t0 / D);
}

inline int bit_length(u128 v) {
    if (hi64(v) != 0) return 128 - __builtin_clzll(hi64(v));
    return lo64(v) == 0 ? 0 : 64 - __builtin_clzll(lo64(v));
}

// The exact product of two 128-bit values, limb by limb.
inline U256 mul_wide(u128 a, u128 b) {
    const uint64_t a0 = lo64(a), a1 = hi64(a), b0 = lo64(b), b1 = hi64(b);
    const u128 p00 = static_cast<u128>(a0) * b0;
    const u128 p01 = static_cast<u128>(a0) * b1;
    const u128 p10 = static_cast<u128>(a1) * b0;
    const u128 p11 = static_cast<u128>(a1) * b1;
    // Neither sum can overflow: mid < 3 * 2^64, and high is the top half of
    // a product of two 128-bit values.
    const u128 mid = static_cast<u128>(hi64(p00)) + lo64(p01) + lo64(p10);
    const u128 high = p11 + hi64(p01) + hi64(p10) + hi64(mid);
    U256 r;
    r.w[0] = lo64(p00);
    r.w[1] = lo64(mid);
    r.w[2] = lo64(high);
    r.w[3] = hi64(high);
    return r;
}

// A two-limb divisor, shifted until its top bit is set, with its
// reciprocal floor((2^192 - 1) / d) - 2^64: three limbs divided by two then
// cost a few multiplications (Moller and Granlund, algorithms 5 and 6).
class WideDivisor {
public:
    WideDivisor(uint64_t d1, uint64_t d0) : d1_(d1), d0_(d0), v_(reciprocal(d1, d0)) {}

    // (u2 u1 u0) / d for (u2 u1) < d: a quotient of 64 bits.
    uint64_t step(uint64_t u2, uint64_t u1, uint64_t u0, u128& rem) const {
        const u128 d = (static_cast<u128>(d1_) << 64) | d0_;
        const u128 q = static_cast<u128>(v_) * u2 + ((static_cast<u128>(u2) << 64) | u1);
        uint64_t q1 = hi64(q);
        const uint64_t r1 = u1 - q1 * d1_;
        // Taken modulo 2^128 throughout: the true remainder is below d.
        u128 r = ((static_cast<u128>(r1) << 64) | u0) - static_cast<u128>(d0_) * q1 - d;
        ++q1;
        if (hi64(r) >= lo64(q)) {
            --q1;
            r += d;
        }
        if (r >= d) [[unlikely]] {
            ++q1;
            r -= d;
        }
        rem = r;
        return q1;
    }

private:
    static uint64_t reciprocal(uint64_t d1, uint64_t d0) {
        uint64_t unused;
        uint64_t v = div_2by1(~d1, ~uint64_t{0}, d1, unused);
        uint64_t p = d1 * v + d0;
        if (p < d0) {
            --v;
            if (p >= d1) {
                --v;
                p -= d1;
            }
            p -= d1;
        }
        const u128 t = static_cast<u128>(v) * d0;
        p += hi64(t);
        if (p < hi64(t)) {
            --v;
            if (p > d1 || (p == d1 && lo64(t) >= d0)) --v;
        }
        return v;
    }

    uint64_t d1_;
    uint64_t d0_;
    uint64_t v_;
};

// n / d for 2^64 <= d < 2^96 and n < d * 2^128, the remainder in `rem`.
inline u128 div_wide(const U256& n, u128 d, u128& rem) {
    // 32 <= shift < 64, as d's top limb is non-zero and below 2^32.
    const int shift = __builtin_clzll(hi64(d));
    const u128 dn = d << shift;
    // n shifted alike, below dn * 2^128 < 2^256.
    const uint64_t u3 = (n.w[3] << shift) | (n.w[2] >> (64 - shift));
    const uint64_t u2 = (n.w[2] << shift) | (n.w[1] >> (64 - shift));
    const uint64_t u1 = (n.w[1] << shift) | (n.w[0] >> (64 - shift));
    const uint64_t u0 = n.w[0] << shift;
    const WideDivisor divisor(hi64(dn), lo64(dn));
    u128 r;
    const uint64_t q1 = divisor.step(u3, u2, u1, r);
    const uint64_t q0 = divisor.step(hi64(r), lo64(r), u0, r);
    rem = r >> shift;
    return (static_cast<u128>(q1) << 64) | q0;
}

}  // namespace kovalo::wide_int
