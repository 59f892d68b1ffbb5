// The decimal arithmetic exactly as it stood before its speed work, kept
// unchanged in namespace kovalo::reference: the differential test runs it
// beside the program's own and requires identical bits.
// Decimal arithmetic on a 96-bit mantissa. Everything that fits is done in
// unsigned __int128; products, aligned sums and the intermediate values of a
// square root need up to ~190 bits and go through the small fixed-width
// integer U256 below. Divisions by one or two 64-bit limbs go through
// precomputed reciprocals, and quotients are formed at once rather than digit
// by digit. Every rounding here is to nearest, ties to the even digit, and is
// always taken from the exact value (never rounding twice).
#include "engine/reference/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <type_traits>

namespace kovalo::reference {

namespace {

using u128 = Decimal::Mantissa;

constexpr u128 kMax = Decimal::kMaxMantissa;
constexpr uint32_t kMaxScale = Decimal::kMaxScale;

constexpr uint64_t kPow10[20] = {1ULL,
                                 10ULL,
                                 100ULL,
                                 1000ULL,
                                 10000ULL,
                                 100000ULL,
                                 1000000ULL,
                                 10000000ULL,
                                 100000000ULL,
                                 1000000000ULL,
                                 10000000000ULL,
                                 100000000000ULL,
                                 1000000000000ULL,
                                 10000000000000ULL,
                                 100000000000000ULL,
                                 1000000000000000ULL,
                                 10000000000000000ULL,
                                 100000000000000000ULL,
                                 1000000000000000000ULL,
                                 10000000000000000000ULL};

// 10^k for k <= 38, the largest power of ten in 128 bits.
constexpr u128 pow10_128(uint32_t k) {
    u128 r = 1;
    while (k-- > 0) r *= 10;
    return r;
}

struct Pow10Table {
    u128 v[39];
    constexpr Pow10Table() : v() {
        for (uint32_t k = 0; k < 39; ++k) v[k] = pow10_128(k);
    }
};
constexpr Pow10Table kPow10Wide;

// kMax / 10^k, to tell whether a mantissa still fits after k more digits.
struct MaxDiv10Table {
    u128 v[29];
    constexpr MaxDiv10Table() : v() {
        for (uint32_t k = 0; k < 29; ++k) v[k] = kMax / pow10_128(k);
    }
};
constexpr MaxDiv10Table kMaxDiv10;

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

int cmp(const U256& a, const U256& b) {
    for (int i = 3; i >= 0; --i) {
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    }
    return 0;
}

U256 add(const U256& a, const U256& b) {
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
U256 sub(const U256& a, const U256& b) {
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

U256 shr(const U256& a, int n) {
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

U256 shl(const U256& a, int n) {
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

void mul_small(U256& a, uint64_t m) {
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        u128 p = static_cast<u128>(a.w[i]) * m + carry;
        a.w[i] = static_cast<uint64_t>(p);
        carry = p >> 64;
    }
}

uint64_t lo64(u128 v) { return static_cast<uint64_t>(v); }
uint64_t hi64(u128 v) { return static_cast<uint64_t>(v >> 64); }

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

// Divisors 10^k for k <= 19, prepared once.
struct Pow10Divisors {
    Divisor v[20] = {Divisor(kPow10[0]),  Divisor(kPow10[1]),  Divisor(kPow10[2]),  Divisor(kPow10[3]),
                     Divisor(kPow10[4]),  Divisor(kPow10[5]),  Divisor(kPow10[6]),  Divisor(kPow10[7]),
                     Divisor(kPow10[8]),  Divisor(kPow10[9]),  Divisor(kPow10[10]), Divisor(kPow10[11]),
                     Divisor(kPow10[12]), Divisor(kPow10[13]), Divisor(kPow10[14]), Divisor(kPow10[15]),
                     Divisor(kPow10[16]), Divisor(kPow10[17]), Divisor(kPow10[18]), Divisor(kPow10[19])};
};
constexpr Pow10Divisors kPow10Div;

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

int bit_length(u128 v) {
    if (hi64(v) != 0) return 128 - __builtin_clzll(hi64(v));
    return lo64(v) == 0 ? 0 : 64 - __builtin_clzll(lo64(v));
}

// The number of decimal digits of v >= 1: bits * log10(2) found by a
// multiplication, then corrected by one comparison with a power of ten.
uint32_t digit_count(u128 v) {
    const uint32_t t = static_cast<uint32_t>(bit_length(v) * 1233) >> 12;
    return t + 1 - (v < kPow10Wide.v[t] ? 1 : 0);
}

void mul_pow10(U256& a, uint32_t k) {
    while (k > 0) {
        uint32_t step = std::min<uint32_t>(k, 19);
        mul_small(a, kPow10[step]);
        k -= step;
    }
}

// The exact product of two 128-bit values, limb by limb.
U256 mul_wide(u128 a, u128 b) {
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
u128 div_wide(const U256& n, u128 d, u128& rem) {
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

bool rounds_up(uint64_t digit, bool sticky, bool odd) {
    return digit > 5 || (digit == 5 && (sticky || odd));
}

// m / 10^k (k <= 28) rounded to nearest, ties to even; cannot overflow.
u128 div_pow10_round(u128 m, uint32_t k) {
    if (k == 0) return m;
    u128 p = kPow10Wide.v[k];
    u128 q = m / p;
    u128 r = m % p;
    u128 half = p / 2;
    if (r > half || (r == half && (q & 1) != 0)) ++q;
    return q;
}

}  // namespace

// Builds a value directly: going through from_parts' optional would leave
// the mantissa in memory, to be copied once more.
struct DecimalParts {
    static Decimal make(u128 m, uint32_t scale, bool negative) { return Decimal(m, scale, negative); }
};

namespace {

// A value from parts within range: m <= kMax, scale <= 28.
Decimal make(u128 m, uint32_t scale, bool negative) { return DecimalParts::make(m, scale, negative); }

// Removes the trailing zeros of q while scale > floor_scale: eight at a
// time, then four, two and one, each a division by a constant.
void strip_zeros(u128& q, uint32_t& scale, uint32_t floor_scale) {
    uint64_t rem;
    while (scale >= floor_scale + 8) {
        const u128 d = div_by_const<100000000>(q, rem);
        if (rem != 0) break;
        q = d;
        scale -= 8;
    }
    // Fewer than eight zeros are left to strip: at most one step of each size.
    if (scale >= floor_scale + 4) {
        const u128 d = div_by_const<10000>(q, rem);
        if (rem == 0) q = d, scale -= 4;
    }
    if (scale >= floor_scale + 2) {
        const u128 d = div_by_const<100>(q, rem);
        if (rem == 0) q = d, scale -= 2;
    }
    if (scale >= floor_scale + 1) {
        const u128 d = div_by_const<10>(q, rem);
        if (rem == 0) q = d, scale -= 1;
    }
}

// Strips the trailing zeros of x > 0 below 10^19, returning how many.
uint32_t strip_zeros(uint64_t& x) {
    uint32_t zeros = 0;
    for (int i = 0; i < 2 && x % 100000000 == 0; ++i) {
        x /= 100000000;
        zeros += 8;
    }
    // Fewer than eight are left: at most one step of each size.
    if (x % 10000 == 0) x /= 10000, zeros += 4;
    if (x % 100 == 0) x /= 100, zeros += 2;
    if (x % 10 == 0) x /= 10, zeros += 1;
    return zeros;
}

// A value divided by 10^k and truncated, with what rounding needs to know
// about the digits dropped.
struct Shortened {
    u128 q = 0;
    int half = -1;         // dropped part against half a unit: -1 below, 0 equal, 1 above
    bool dropped = false;  // whether any dropped digit is non-zero

    u128 rounded() const { return q + ((half > 0 || (half == 0 && (q & 1) != 0)) ? 1 : 0); }

    // One more digit dropped.
    void drop_digit() {
        uint64_t digit;
        q = div_by_const<10>(q, digit);
        half = digit > 5 ? 1 : (digit < 5 ? -1 : (dropped ? 1 : 0));
        dropped = dropped || digit != 0;
    }
};

// v / 10^k for a v / 10^k below 2^128. The lowest digits go first, so the
// last division's remainder holds the leading dropped digits.
Shortened shorten(U256 v, uint32_t k) {
    Shortened s;
    bool sticky = false;
    while (k > 19) {
        if (kPow10Div.v[19].divide(v) != 0) sticky = true;
        k -= 19;
    }
    if (k > 0) {
        const uint64_t r = kPow10Div.v[k].divide(v);
        const uint64_t half = kPow10[k] / 2;
        s.half = r > half ? 1 : (r < half ? -1 : (sticky ? 1 : 0));
        s.dropped = sticky || r != 0;
    }
    s.q = v.low128();
    return s;
}

// The exact magnitude `v` at `scale` (which may exceed 28), brought to the
// largest scale <= 28 at which its rounded value fits 96 bits.
Result<Decimal, DecimalError> fit(const U256& v, uint32_t scale, bool negative) {
    if (scale <= kMaxScale && v.fits96()) return make(v.low128(), scale, negative);
    uint32_t k = scale > kMaxScale ? scale - kMaxScale : 0;
    // Any k with 10^k <= 2^(bits-97) leaves at least 2^96; the estimate is
    // never above the largest such k, so the search starts after it, where
    // v / 10^k < 2^98 and Shortened holds it.
    int bits = v.bit_length();
    if (bits > 97) k = std::max<uint32_t>(k, static_cast<uint32_t>((bits - 97) * 30102 / 100000) + 1);
    if (k > scale) return fail(DecimalError::Overflow);
    Shortened s = shorten(v, k);
    for (;;) {
        const u128 q = s.rounded();
        if (q <= kMax) return make(q, scale - k, negative);
        if (++k > scale) return fail(DecimalError::Overflow);
        s.drop_digit();
    }
}

Result<Decimal, DecimalError> fit(u128 v, uint32_t scale, bool negative) {
    if (scale <= kMaxScale && v <= kMax) [[likely]] return make(v, scale, negative);
    if (scale - 1 < kMaxScale && v < kMax * 10) {
        // One digit too many, as when two full-precision values are added:
        // the dropped digit alone decides the rounding.
        uint64_t digit;
        const u128 q = div_by_const<10>(v, digit);
        const u128 m = q + ((digit > 5 || (digit == 5 && (q & 1) != 0)) ? 1 : 0);
        if (m <= kMax) return make(m, scale - 1, negative);
    }
    return fit(U256::of(v), scale, negative);
}

// Mantissa `m` at `from` raised to `to` >= from, exactly.
U256 align(u128 m, uint32_t from, uint32_t to) {
    if (to - from <= 38) return mul_wide(m, kPow10Wide.v[to - from]);
    U256 r = U256::of(m);
    mul_pow10(r, to - from);
    return r;
}

std::string digits_of(u128 m) {
    // Split into base-10^19 chunks so that the per-digit work is 64-bit.
    uint64_t chunk[3];
    int n = 0;
    do {
        chunk[n++] = static_cast<uint64_t>(m % kPow10[19]);
        m /= kPow10[19];
    } while (m != 0);
    char buf[64];
    int len = 0;
    for (int c = 0; c < n; ++c) {
        uint64_t v = chunk[c];
        // Every chunk but the leading one has exactly 19 digits.
        for (int i = 0; i < 19 && (c + 1 < n || v != 0 || i == 0); ++i) {
            buf[len++] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
    }
    std::string s(static_cast<size_t>(len), '0');
    for (int i = 0; i < len; ++i) s[static_cast<size_t>(i)] = buf[len - 1 - i];
    return s;
}

// Whether m * 10 + d still fits 96 bits, without a 128-bit division.
bool fits_next_digit(u128 m, unsigned d) {
    constexpr u128 kLimit = kMax / 10;
    constexpr unsigned kLastDigit = static_cast<unsigned>(kMax % 10);
    return m < kLimit || (m == kLimit && d <= kLastDigit);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

// The value of integer digits `ip` and fraction digits `fp` (both already
// checked to be digits). Fraction digits that do not fit are rounded away.
std::optional<Decimal> from_digits(std::string_view ip, std::string_view fp, bool negative) {
    u128 m = 0;
    for (char c : ip) {
        unsigned d = static_cast<unsigned>(c - '0');
        if (!fits_next_digit(m, d)) return std::nullopt;
        m = m * 10 + d;
    }
    uint32_t scale = 0;
    size_t i = 0;
    for (; i < fp.size(); ++i) {
        unsigned d = static_cast<unsigned>(fp[i] - '0');
        if (scale == kMaxScale || !fits_next_digit(m, d)) break;
        m = m * 10 + d;
        ++scale;
    }
    if (i < fp.size()) {
        uint64_t digit = static_cast<uint64_t>(fp[i] - '0');
        bool sticky = std::any_of(fp.begin() + static_cast<std::ptrdiff_t>(i) + 1, fp.end(),
                                  [](char c) { return c != '0'; });
        if (rounds_up(digit, sticky, (m & 1) != 0)) {
            if (m == kMax) {
                // One more unit no longer fits: keep one digit fewer. What is
                // dropped is then known to be above zero.
                if (scale == 0) return std::nullopt;
                digit = static_cast<uint64_t>(m % 10);
                m /= 10;
                --scale;
                if (rounds_up(digit, true, (m & 1) != 0)) ++m;
            } else {
                ++m;
            }
        }
    }
    return make(m, scale, negative);
}

struct PlainParts {
    bool negative = false;
    std::string_view ip;
    std::string_view fp;
};

// Sign, digits, optional point and digits. A bare ".5" or "5." is accepted
// (some files write fractions so), but at least one digit must be present.
std::optional<PlainParts> split_plain(std::string_view t) {
    PlainParts p;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        p.negative = t[0] == '-';
        t.remove_prefix(1);
    }
    size_t dot = t.find('.');
    p.ip = t.substr(0, dot);
    if (dot != std::string_view::npos) p.fp = t.substr(dot + 1);
    if (p.ip.empty() && p.fp.empty()) return std::nullopt;
    if (!all_digits(p.ip) || !all_digits(p.fp)) return std::nullopt;
    return p;
}

}  // namespace

std::string_view decimal_error_text(DecimalError e) {
    switch (e) {
        case DecimalError::Overflow:
            return "overflow";
        case DecimalError::DivisionByZero:
            return "division by zero";
    }
    return "overflow";
}

std::optional<Decimal> Decimal::from_parts(Mantissa mantissa, uint32_t scale, bool negative) {
    if (mantissa > kMaxMantissa || scale > kMaxScale) return std::nullopt;
    return Decimal(mantissa, scale, negative);
}

Decimal Decimal::from_i64(int64_t v) {
    // Negating in unsigned arithmetic keeps INT64_MIN defined.
    uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return make(mag, 0, v < 0);
}

Decimal Decimal::from_u64(uint64_t v) { return make(v, 0, false); }

std::optional<Decimal> Decimal::parse_plain(std::string_view text) {
    auto parts = split_plain(text);
    if (!parts) return std::nullopt;
    return from_digits(parts->ip, parts->fp, parts->negative);
}

std::optional<Decimal> Decimal::parse_scientific(std::string_view text) {
    size_t e = text.find_first_of("eE");
    if (e == std::string_view::npos) return std::nullopt;
    auto parts = split_plain(text.substr(0, e));
    if (!parts) return std::nullopt;

    std::string_view et = text.substr(e + 1);
    bool eneg = false;
    if (!et.empty() && (et[0] == '+' || et[0] == '-')) {
        eneg = et[0] == '-';
        et.remove_prefix(1);
    }
    if (et.empty() || !all_digits(et)) return std::nullopt;

    // Beyond len + 40 in either direction the outcome no longer changes: all
    // digits are rounded away (zero at scale 28) or the value overflows. So
    // the exponent is clamped there, which also bounds the text built below.
    const int64_t len = static_cast<int64_t>(parts->ip.size() + parts->fp.size());
    const int64_t bound = len + 40;
    int64_t exp = 0;
    for (char c : et) {
        exp = exp * 10 + (c - '0');
        if (exp > bound) {
            exp = bound;
            break;
        }
    }
    if (eneg) exp = -exp;

    std::string digits;
    digits.reserve(static_cast<size_t>(len));
    digits.append(parts->ip);
    digits.append(parts->fp);
    int64_t point = static_cast<int64_t>(parts->ip.size()) + exp;
    std::string ip, fp;
    if (point <= 0) {
        fp.assign(static_cast<size_t>(-point), '0');
        fp += digits;
    } else if (point >= len) {
        ip = digits;
        ip.append(static_cast<size_t>(point - len), '0');
    } else {
        ip = digits.substr(0, static_cast<size_t>(point));
        fp = digits.substr(static_cast<size_t>(point));
    }
    return from_digits(ip, fp, parts->negative);
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    if (auto d = parse_plain(text)) return d;
    return parse_scientific(text);
}

std::optional<Decimal> Decimal::from_double(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    // The shortest digits that read back as v. The scientific form is asked
    // for because the default form writes a large integer with all its binary
    // digits (8.53013247571732e17 as 853013247571731968, not ...732000);
    // parse_scientific then turns the exponent into plain digits.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (res.ec != std::errc()) return std::nullopt;
    return parse_scientific(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

double Decimal::to_double() const {
    // The exact decimal text read back by a correctly rounding reader gives the
    // nearest double, independent of the locale.
    std::string s = to_string();
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::string Decimal::to_string() const {
    std::string d = digits_of(mantissa());
    if (d.size() <= scale()) d.insert(0, scale() + 1 - d.size(), '0');
    if (scale() > 0) d.insert(d.size() - scale(), 1, '.');
    if (is_negative()) d.insert(0, 1, '-');
    return d;
}

void PrintTo(const Decimal& d, std::ostream* os) { *os << d.to_string(); }

Decimal Decimal::abs() const { return make(mantissa(), scale(), false); }

Decimal Decimal::negated() const { return make(mantissa(), scale(), !is_negative()); }

Decimal Decimal::trunc() const { return make(mantissa() / kPow10Wide.v[scale()], 0, is_negative()); }

Decimal Decimal::floor() const {
    u128 p = kPow10Wide.v[scale()];
    u128 q = mantissa() / p;
    // A negative value with a fraction goes one further from zero; q < 2^96/10
    // whenever there is a fraction, so this cannot overflow.
    if (is_negative() && mantissa() % p != 0) ++q;
    return make(q, 0, is_negative());
}

std::optional<int64_t> Decimal::to_i64() const {
    u128 q = mantissa() / kPow10Wide.v[scale()];
    constexpr u128 kLimit = static_cast<u128>(1) << 63;
    if (is_negative()) {
        if (q > kLimit) return std::nullopt;
        // -(q) computed without overflow: q may be exactly 2^63.
        return q == kLimit ? INT64_MIN : -static_cast<int64_t>(q);
    }
    if (q >= kLimit) return std::nullopt;
    return static_cast<int64_t>(q);
}

Decimal Decimal::round_to_scale(uint32_t scale) const {
    if (this->scale() <= scale) return *this;
    return make(div_pow10_round(mantissa(), this->scale() - scale), scale, is_negative());
}

Decimal Decimal::normalized() const {
    u128 m = mantissa();
    uint32_t s = scale();
    while (s > 0 && m % 10 == 0) {
        m /= 10;
        --s;
    }
    return make(m, s, is_negative());
}

int Decimal::compare_general(const Decimal& b) const {
    const bool az = mantissa() == 0, bz = b.mantissa() == 0;
    if (az && bz) return 0;
    const bool an = is_negative() && !az, bn = b.is_negative() && !bz;
    if (an != bn) return an ? -1 : 1;
    int mag;
    if (scale() == b.scale()) {
        mag = mantissa() == b.mantissa() ? 0 : (mantissa() < b.mantissa() ? -1 : 1);
    } else if (scale() + 9 >= b.scale() && b.scale() + 9 >= scale()) {
        // Aligned within 128 bits: 2^96 * 10^9 < 2^126.
        const u128 x = scale() < b.scale() ? mantissa() * kPow10[b.scale() - scale()] : mantissa();
        const u128 y = b.scale() < scale() ? b.mantissa() * kPow10[scale() - b.scale()] : b.mantissa();
        mag = x == y ? 0 : (x < y ? -1 : 1);
    } else if (scale() < b.scale()) {
        mag = cmp(align(mantissa(), scale(), b.scale()), U256::of(b.mantissa()));
    } else {
        mag = cmp(U256::of(mantissa()), align(b.mantissa(), b.scale(), scale()));
    }
    return an ? -mag : mag;
}

Result<Decimal, DecimalError> Decimal::add_general(const Decimal& b, bool b_negative) const {
    const uint32_t scale = std::max(this->scale(), b.scale());
    const uint32_t da = scale - this->scale(), db = scale - b.scale();
    if (da <= 9 && db <= 9) {
        // Both fit in 126 bits after alignment, their sum in 127.
        u128 x = mantissa() * kPow10[da];
        u128 y = b.mantissa() * kPow10[db];
        if (is_negative() == b_negative) return fit(x + y, scale, is_negative());
        if (x >= y) return fit(x - y, scale, is_negative());
        return fit(y - x, scale, b_negative);
    }
    U256 x = align(mantissa(), this->scale(), scale);
    U256 y = align(b.mantissa(), b.scale(), scale);
    if (is_negative() == b_negative) return fit(::kovalo::reference::add(x, y), scale, is_negative());
    if (cmp(x, y) >= 0) return fit(::kovalo::reference::sub(x, y), scale, is_negative());
    return fit(::kovalo::reference::sub(y, x), scale, b_negative);
}

Result<Decimal, DecimalError> Decimal::mul_general(const Decimal& b) const {
    const uint32_t scale = this->scale() + b.scale();
    const bool negative = is_negative() != b.is_negative();
    if ((mantissa() >> 64) == 0 && (b.mantissa() >> 64) == 0) return fit(mantissa() * b.mantissa(), scale, negative);
    return fit(mul_wide(mantissa(), b.mantissa()), scale, negative);
}

namespace {

// The rounding facts of a remainder r of d: r * 2 against d.
void set_remainder(Shortened& s, u128 r, u128 d) {
    const u128 twice = r * 2;
    s.half = twice > d ? 1 : (twice < d ? -1 : 0);
    s.dropped = r != 0;
}

// The last step of both divisions below: the quotient truncated at the
// largest scale <= 28 at which it fits 96 bits (or exact at fewer digits),
// with what rounding needs to know about the rest.
Result<Decimal, DecimalError> finish_quotient(Shortened& q, uint32_t scale, uint32_t preferred, bool negative) {
    if (!q.dropped) {
        // Exact: only as many fraction digits as exactness needs.
        strip_zeros(q.q, scale, preferred);
        return make(q.q, scale, negative);
    }
    u128 m = q.rounded();
    if (m > kMax) {
        // One unit more does not fit: keep one digit fewer, rounding from
        // the dropped digit and the non-zero rest beyond it.
        if (scale == 0) return fail(DecimalError::Overflow);
        q.drop_digit();
        --scale;
        m = q.rounded();
    }
    return make(m, scale, negative);
}

// The fraction digits of q + r / d (r < d) at scale cs: as many as 96 bits
// and scale 28 allow, `chunk` at a time from next_digits(r, c), which gives
// the c digits of r * 10^c / d and leaves the new remainder in r.
template <class NextDigits>
Result<Decimal, DecimalError> long_division(u128 q, uint64_t r, uint64_t d, uint32_t cs, bool negative,
                                            uint32_t chunk, NextDigits next_digits) {
    uint32_t scale = cs;
    // q * 10^j <= kMax for the j found here and for no larger one, so j
    // digits more fit unless they push q just over kMax, and j - 1 always do.
    uint32_t j = 0;
    if (scale < kMaxScale && q <= kMaxDiv10.v[1]) {
        j = kMaxScale - scale;
        if (q != 0) {
            const uint32_t room = 29 - digit_count(q);
            j = std::min(j, q <= kMaxDiv10.v[room] ? room : room - 1);
        }
    }
    while (j > 0) {
        const uint32_t c = std::min(j, chunk);
        uint64_t digits = next_digits(r, c);
        const u128 nq = q * kPow10[c] + digits;
        if (nq > kMax) {
            // Only the last digit was one too many; give it back, and with it
            // its share of the remainder.
            const uint64_t last = digits % 10;
            digits /= 10;
            q = q * kPow10[c - 1] + digits;
            uint64_t unused;
            r = lo64(div_by_const<10>(static_cast<u128>(last) * d + r, unused));
            scale += c - 1;
            break;
        }
        if (r == 0) {
            // Exact: the trailing zeros all lie in these digits (which are
            // not all zero, the remainder before them being non-zero), so
            // they are stripped here in 64 bits.
            const uint32_t zeros = strip_zeros(digits);
            return make(q * kPow10[c - zeros] + digits, scale + c - zeros, negative);
        }
        q = nq;
        scale += c;
        j -= c;
    }
    Shortened s;
    s.q = q;
    set_remainder(s, r, d);
    return finish_quotient(s, scale, cs, negative);
}

// a / d for a 64-bit d and a quotient scale cs >= 0, by long division: the
// remainder stays below d, so a chunk of digits comes from one division.
Result<Decimal, DecimalError> divide_by_u64(u128 a, uint64_t d, uint32_t cs, bool negative) {
    if (hi64(a) == 0 && (d >> 32) == 0) {
        // A 64-bit dividend and a 32-bit divisor (sums of prices over a
        // period): the remainder times 10^9 stays within 64 bits, so plain
        // 64-bit divisions suffice.
        const uint64_t q = lo64(a) / d;
        const uint64_t r = lo64(a) % d;
        if (r == 0) return make(q, cs, negative);
        return long_division(q, r, d, cs, negative, 9, [d](uint64_t& rem, uint32_t c) {
            const uint64_t t = rem * kPow10[c];
            rem = t % d;
            return t / d;
        });
    }
    const Divisor divisor(d);
    uint64_t r;
    const u128 q = divisor.divide(a, r);
    if (r == 0) return make(q, cs, negative);
    return long_division(q, r, d, cs, negative, 19, [&divisor](uint64_t& rem, uint32_t c) {
        // rem < d, so rem * 10^c < d * 2^64 and the c digits fit 64 bits.
        const u128 t = static_cast<u128>(rem) * kPow10[c];
        return divisor.divide_2by1(hi64(t), lo64(t), rem);
    });
}

// floor(t / d) for t < 10 * d: one more digit of a quotient.
uint64_t next_digit(u128 t, u128 d) {
    // Both cut to the divisor's top 60 bits (or taken whole): the estimate
    // is then off by at most one, which the exact comparisons below settle.
    const int shift = std::max(bit_length(d) - 60, 0);
    uint64_t q = lo64(t >> shift) / lo64(d >> shift);
    u128 p = static_cast<u128>(q) * d;
    while (p > t) {
        --q;
        p -= d;
    }
    while (t - p >= d) {
        ++q;
        p += d;
    }
    return q;
}

// A mantissa (below 2^96) as a double, within a relative 2^-52; both parts
// are below 2^63, which converts without the unsigned fix-up.
double approx(u128 v) {
    return static_cast<double>(static_cast<int64_t>(v >> 33)) * 0x1p33 +
           static_cast<double>(static_cast<int64_t>(lo64(v) & ((uint64_t{1} << 33) - 1)));
}

// 10^k for k <= 56 in three 64-bit limbs (10^56 < 2^187).
struct Pow10Limbs {
    uint64_t v[57][3];
    constexpr Pow10Limbs() : v() {
        v[0][0] = 1;
        for (int k = 1; k < 57; ++k) {
            u128 carry = 0;
            for (int i = 0; i < 3; ++i) {
                const u128 p = static_cast<u128>(v[k - 1][i]) * 10 + carry;
                v[k][i] = static_cast<uint64_t>(p);
                carry = p >> 64;
            }
        }
    }
};
constexpr Pow10Limbs kPow10Limbs;

// a * 10^k for k <= 56, for a product below 2^256.
U256 mul_pow10(uint64_t a, uint32_t k) {
    const uint64_t* p = kPow10Limbs.v[k];
    const u128 t0 = static_cast<u128>(a) * p[0];
    const u128 t1 = static_cast<u128>(a) * p[1] + hi64(t0);
    const u128 t2 = static_cast<u128>(a) * p[2] + hi64(t1);
    U256 r;
    r.w[0] = lo64(t0);
    r.w[1] = lo64(t1);
    r.w[2] = lo64(t2);
    r.w[3] = hi64(t2);
    return r;
}

// 10^k as doubles for k <= 60, within a relative 2^-47.
struct Pow10Doubles {
    double v[61];
    constexpr Pow10Doubles() : v() {
        v[0] = 1;
        for (int k = 1; k < 61; ++k) v[k] = v[k - 1] * 10;
    }
};
constexpr Pow10Doubles kPow10Double;

// a / d for any divisor: the quotient is taken at once at a scale where it
// surely fits, then grown by a digit only while it might still fit.
Result<Decimal, DecimalError> divide_general(u128 a, u128 d, int cs, bool negative) {
    const uint32_t preferred = cs > 0 ? static_cast<uint32_t>(cs) : 0;
    // a / d < 10^(na - nd + 1), so with e0 more digits the quotient is below
    // 10^28 and fits; two more may fit too, three never do. A floating
    // estimate of it (off by far less than the margins below) picks the
    // largest count that surely fits and tells whether one more might.
    const int e0 = 27 - static_cast<int>(digit_count(a)) + static_cast<int>(digit_count(d));
    const double ratio = approx(a) / approx(d);
    const double g = e0 >= 0 ? ratio * kPow10Double.v[e0] : ratio / 10;
    constexpr double kSurelyFits = 79228162514264337593543950335.0 * (1 - 1e-9);
    constexpr double kMayFit = 79228162514264337593543950336.0 * (1 + 1e-9);
    const int extra = g * 100 <= kSurelyFits ? 2 : (g * 10 <= kSurelyFits ? 1 : 0);
    bool may_grow = g * kPow10Double.v[extra + 1] <= kMayFit;
    int e = e0 + extra;
    if (e > static_cast<int>(kMaxScale) - cs) {
        e = static_cast<int>(kMaxScale) - cs;
        may_grow = false;
    }
    if (e < 0) {
        // a / d itself always fits: it is at most a.
        e = 0;
        may_grow = true;
    }
    // The quotient fits 96 bits, so a * 10^e < 2^96 * d < 2^192. An a of
    // more than 64 bits has at least 20 digits, which keeps e <= 38.
    const U256 n = hi64(a) == 0 ? mul_pow10(lo64(a), static_cast<uint32_t>(e)) : mul_wide(a, kPow10Wide.v[e]);
    u128 q, r;
    if (hi64(d) == 0) {
        U256 quotient = n;
        r = Divisor(lo64(d)).divide(quotient);
        q = quotient.low128();
    } else {
        q = div_wide(n, d, r);
    }
    int scale = cs + e;
    while (may_grow && scale < static_cast<int>(kMaxScale) && (r != 0 || scale < static_cast<int>(preferred))) {
        const u128 t = r * 10;
        const uint64_t digit = next_digit(t, d);
        const u128 nq = q * 10 + digit;
        if (nq > kMax) break;
        q = nq;
        r = t - static_cast<u128>(digit) * d;
        ++scale;
    }
    // The integer part alone would need more than 96 bits.
    if (scale < static_cast<int>(preferred)) return fail(DecimalError::Overflow);
    Shortened s;
    s.q = q;
    set_remainder(s, r, d);
    return finish_quotient(s, static_cast<uint32_t>(scale), preferred, negative);
}

}  // namespace

Result<Decimal, DecimalError> Decimal::div(const Decimal& b) const {
    if (b.mantissa() == 0) return fail(DecimalError::DivisionByZero);
    const bool negative = is_negative() != b.is_negative();
    const int cs = static_cast<int>(scale()) - static_cast<int>(b.scale());
    if (mantissa() == 0) return make(0, cs > 0 ? static_cast<uint32_t>(cs) : 0, false);
    if (cs >= 0 && hi64(b.mantissa()) == 0) {
        return divide_by_u64(mantissa(), lo64(b.mantissa()), static_cast<uint32_t>(cs), negative);
    }
    return divide_general(mantissa(), b.mantissa(), cs, negative);
}

namespace {

// Floor of the square root of n, bit by bit; n - root^2 is left in `rem`.
U256 isqrt_bitwise(const U256& n, U256& rem) {
    U256 num = n;
    U256 res;
    int top = n.bit_length();
    if (top == 0) {
        rem = num;
        return res;
    }
    int pos = (top - 1) & ~1;
    U256 bit = shl(U256::of(1), pos);
    while (!bit.is_zero()) {
        U256 t = add(res, bit);
        if (cmp(num, t) >= 0) {
            num = sub(num, t);
            res = add(shr(res, 1), bit);
        } else {
            res = shr(res, 1);
        }
        bit = shr(bit, 2);
    }
    rem = num;
    return res;
}

long double to_long_double(const U256& v) {
    long double r = 0;
    for (int i = 3; i >= 0; --i) r = r * 18446744073709551616.0L + static_cast<long double>(v.w[i]);
    return r;
}

// Floor of the square root of n < 2^192, with n - root^2 left in `rem`. A
// floating estimate, refined by integer Newton steps whose correction
// (n - r^2) / 2r is computed in floating point, lands within a unit or two
// of the root; exact integer steps then settle it, so the estimate's accuracy
// affects only speed, never the result.
U256 isqrt(const U256& n, U256& rem) {
    constexpr long double kLimit = 79228162514264337593543950335.0L;  // ~2^96
    long double x = std::sqrt(to_long_double(n));
    u128 r = x < 1 ? 0 : static_cast<u128>(std::min(x, kLimit));
    for (int step = 0; step < 3 && r != 0; ++step) {
        U256 sq = mul_wide(r, r);
        const bool below = cmp(n, sq) >= 0;
        long double delta = to_long_double(below ? sub(n, sq) : sub(sq, n)) / (2 * static_cast<long double>(r));
        if (delta < 1) break;
        u128 dr = static_cast<u128>(std::min(delta, kLimit));
        r = below ? (dr > static_cast<u128>(kLimit) - r ? static_cast<u128>(kLimit) : r + dr) : (dr >= r ? 1 : r - dr);
    }
    for (int guard = 0; guard < 8; ++guard) {
        U256 sq = mul_wide(r, r);
        if (cmp(sq, n) > 0) {
            --r;  // sq > n >= 0 implies r >= 1
            continue;
        }
        // (r + 1)^2 = r^2 + 2r + 1; r + 1 may be 2^96, still fine in U256.
        U256 next = add(add(sq, U256::of(r)), U256::of(r + 1));
        if (cmp(next, n) <= 0) {
            ++r;
            continue;
        }
        rem = sub(n, sq);
        return U256::of(r);
    }
    return isqrt_bitwise(n, rem);
}

}  // namespace

std::optional<Decimal> Decimal::sqrt() const {
    if (is_negative()) return std::nullopt;
    // An exact root keeps half the scale (sqrt(2.25) = 1.5, sqrt(4.00) = 2.0);
    // any other is given to the full precision, like a quotient.
    const uint32_t preferred = (scale() + 1) / 2;
    if (mantissa() == 0) return make(0, preferred, false);
    // The root of a 96-bit value at scale 14 has at most 29 digits, so the
    // search always ends by scale 14, where 2s - scale() is still >= 0.
    for (uint32_t s = kMaxScale; s >= 14; --s) {
        U256 n = align(mantissa(), 0, 2 * s - scale());
        if (n.w[3] != 0) continue;  // n >= 2^192: the root needs more than 96 bits
        U256 rem;
        U256 root = isqrt(n, rem);
        u128 q = root.low128();
        if (rem.is_zero()) {
            while (s > preferred && q % 10 == 0) {
                q /= 10;
                --s;
            }
            return make(q, s, false);
        }
        // sqrt(n) >= q + 1/2 exactly when n - q^2 > q; a tie cannot occur.
        if (cmp(rem, root) > 0) {
            if (q == kMax) continue;
            ++q;
        }
        return make(q, s, false);
    }
    return std::nullopt;  // unreachable for a 96-bit mantissa
}

}  // namespace kovalo::reference
