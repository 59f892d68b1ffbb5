// Decimal arithmetic on a 96-bit mantissa. Everything that fits is done in
// unsigned __int128; products and aligned sums need up to 192 bits and are
// held in three limbs (Wide), rounded back to 96 bits by one division by
// 10^k for a k read off their bit length; the intermediate values of a
// square root go through the small fixed-width integer U256
// (core/wide_int.h). Divisions by one or two 64-bit limbs go through
// precomputed reciprocals, and quotients are formed at once rather than digit
// by digit. Every rounding here is to nearest, ties to the even digit, and is
// always taken from the exact value (never rounding twice).
#include "core/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <type_traits>
#include <utility>

#include "core/wide_int.h"

namespace kovalo {

namespace {

using namespace wide_int;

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

constexpr uint64_t hi64_const(u128 v) { return static_cast<uint64_t>(v >> 64); }

struct Pow10Table {
    u128 v[39];
    constexpr Pow10Table() : v() {
        for (uint32_t k = 0; k < 39; ++k) v[k] = pow10_128(k);
    }
};
constexpr Pow10Table kPow10Wide;

// Divisors 10^k for k <= 19, prepared once.
struct Pow10Divisors {
    Divisor v[20] = {Divisor(kPow10[0]),  Divisor(kPow10[1]),  Divisor(kPow10[2]),  Divisor(kPow10[3]),
                     Divisor(kPow10[4]),  Divisor(kPow10[5]),  Divisor(kPow10[6]),  Divisor(kPow10[7]),
                     Divisor(kPow10[8]),  Divisor(kPow10[9]),  Divisor(kPow10[10]), Divisor(kPow10[11]),
                     Divisor(kPow10[12]), Divisor(kPow10[13]), Divisor(kPow10[14]), Divisor(kPow10[15]),
                     Divisor(kPow10[16]), Divisor(kPow10[17]), Divisor(kPow10[18]), Divisor(kPow10[19])};
};
constexpr Pow10Divisors kPow10Div;

// Divisors 1 to 255 prepared once: periods, counts and halvings divide
// full-precision values by them, and a prepared divisor divides with
// multiplications instead of hardware divisions.
template <size_t... I>
constexpr std::array<Divisor, sizeof...(I)> small_divisors(std::index_sequence<I...>) {
    return {{Divisor(I == 0 ? 1 : I)...}};
}
constexpr std::array<Divisor, 256> kSmallDivisors = small_divisors(std::make_index_sequence<256>());

void mul_pow10(U256& a, uint32_t k) {
    while (k > 0) {
        uint32_t step = std::min<uint32_t>(k, 19);
        mul_small(a, kPow10[step]);
        k -= step;
    }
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

// A value divided by 10^k and truncated, with what rounding needs to know
// about the digits dropped.
struct Shortened {
    u128 q = 0;
    int half = -1;  // dropped part against half a unit: -1 below, 0 equal, 1 above

    u128 rounded() const { return q + ((half > 0 || (half == 0 && (q & 1) != 0)) ? 1 : 0); }
};

// An exact magnitude of up to 192 bits, hi * 2^128 + lo: products of two
// mantissas stay below 2^192, sums aligned to scale 28 below 2^190.
struct Wide {
    u128 lo;
    uint64_t hi;
};

int wide_bit_length(const Wide& v) { return v.hi != 0 ? 192 - __builtin_clzll(v.hi) : bit_length(v.lo); }

constexpr bool less(const Wide& a, const Wide& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }

Wide plus(const Wide& a, const Wide& b) {
    const u128 lo = a.lo + b.lo;
    return {lo, a.hi + b.hi + (lo < a.lo ? 1 : 0)};
}

// a - b for a >= b.
Wide minus(const Wide& a, const Wide& b) { return {a.lo - b.lo, a.hi - b.hi - (a.lo < b.lo ? 1 : 0)}; }

// The exact product of two values below 2^96 (and of a mantissa and 10^k,
// k <= 28, below 2^94).
Wide mul96(u128 a, u128 b) {
    const uint64_t a0 = lo64(a), a1 = hi64(a), b0 = lo64(b), b1 = hi64(b);
    const u128 p00 = static_cast<u128>(a0) * b0;
    // a1 and b1 are below 2^32: the cross products are below 2^96 and their
    // sum with the carry below 2^98; the top one fits 64 bits.
    const u128 mid = static_cast<u128>(hi64(p00)) + static_cast<u128>(a0) * b1 + static_cast<u128>(a1) * b0;
    return {(mid << 64) | lo64(p00), a1 * b1 + hi64(mid)};
}

// (2^96 - 1/2) * 10^k (k = 0: 2^96): the least magnitude that no longer fits
// 96 bits once rounded at 10^k (kMax is odd, so a tie there rounds up, out
// of range). 10^29 * 2^96 exceeds every magnitude here, so k = 29 holds the
// largest of them.
struct FitLimits {
    Wide v[30];
    constexpr FitLimits() : v() {
        v[0] = {u128{1} << 96, 0};
        for (uint32_t k = 1; k < 29; ++k) {
            const u128 p = pow10_128(k);
            // p * 2^96 (p < 2^94, so within three limbs) less p / 2.
            const uint64_t p0 = static_cast<uint64_t>(p), p1 = static_cast<uint64_t>(p >> 64);
            const Wide shifted = {static_cast<u128>(p0 << 32) << 64, (p0 >> 32) | (p1 << 32)};
            const u128 half = p / 2;
            v[k] = {shifted.lo - half, shifted.hi - (shifted.lo < half ? 1 : 0)};
        }
        v[29] = {~u128{0}, ~uint64_t{0}};
    }
};
constexpr FitLimits kFitLimits;

// For each bit length b, the least k at which a magnitude of 2^(b-1) fits
// once rounded at 10^k. No shorter rounding fits any magnitude of that
// length, and one digit more fits every one (10 * 2^(b-1) > 2^b).
struct FitDigits {
    uint8_t v[193];
    constexpr FitDigits() : v() {
        v[0] = 0;
        for (int b = 1; b <= 192; ++b) {
            const int bit = b - 1;
            const Wide least = {bit < 128 ? u128{1} << bit : 0, bit < 128 ? 0 : uint64_t{1} << (bit - 128)};
            uint8_t k = 0;
            while (!less(least, kFitLimits.v[k])) ++k;
            v[b] = k;
        }
    }
};
constexpr FitDigits kFitDigits;

// 10^K = 5^K * 2^K, and 5^K fits one limb for K <= 27: dividing by 10^K is
// a shift and one 64-bit division by a prepared divisor, all of it fixed at
// compile time.
template <uint32_t K>
struct Pow10Split {
    static constexpr uint64_t kFive = static_cast<uint64_t>(pow10_128(K) >> K);
    static constexpr Divisor kDivisor{kFive};
    // Half the normalized 5^K.
    static constexpr uint64_t kHalf = (kFive << __builtin_clzll(kFive)) >> 1;
    // The shift that sets 5^K's top bit, less K: how far v itself moves.
    static constexpr int kShift = __builtin_clzll(kFive) - static_cast<int>(K);
};

// v / 10^K truncated, with what rounding needs to know of the rest, for
// 1 <= K <= 27 and a quotient below 2^128; v = hi * 2^128 + lo.
template <uint32_t K>
[[gnu::always_inline]] inline Shortened divide_pow10(u128 lo, uint64_t hi) {
    static_assert(K >= 1 && K <= 27);
    constexpr Divisor d = Pow10Split<K>::kDivisor;
    constexpr int shift = Pow10Split<K>::kShift;
    // The dividend is v / 2^K shifted like 5^K. Bits shifted out at the
    // bottom belong to the remainder only, and only a tie asks whether any
    // of them was set.
    const uint64_t w0 = lo64(lo), w1 = hi64(lo), w2 = hi;
    uint64_t u2, u1, u0;
    bool lost = false;
    if constexpr (shift > 0) {
        u2 = (w2 << shift) | (w1 >> (64 - shift));
        u1 = (w1 << shift) | (w0 >> (64 - shift));
        u0 = w0 << shift;
    } else if constexpr (shift == 0) {
        u2 = w2, u1 = w1, u0 = w0;
    } else {
        constexpr int right = -shift;
        lost = (w0 & ((uint64_t{1} << right) - 1)) != 0;
        u0 = (w0 >> right) | (w1 << (64 - right));
        u1 = (w1 >> right) | (w2 << (64 - right));
        u2 = w2 >> right;
    }
    // A quotient below 2^128 keeps the top limb below the divisor.
    uint64_t rem;
    const uint64_t q1 = d.step(u2, u1, rem);
    const uint64_t q0 = d.step(rem, u0, rem);
    // The remainder stands to the normalized 5^K as the true remainder to
    // 10^K, but for the lost bits.
    constexpr uint64_t half = Pow10Split<K>::kHalf;
    Shortened s;
    s.q = (static_cast<u128>(q1) << 64) | q0;
    s.half = rem > half ? 1 : (rem < half ? -1 : (lost ? 1 : 0));
    return s;
}

// 10^K with a reciprocal R = floor(2^P / 10^K) of 127 bits, for a quotient
// by 10^K taken as a product: v is cut to its top 128 bits t = v >> S (the
// shift that keeps the largest v that fits within them), and
// (t * R) >> (P - S) is the quotient or one below it.
template <uint32_t K>
struct Pow10Reciprocal {
    static constexpr u128 kPow = pow10_128(K);
    static constexpr int kPowBits = 128 - (hi64_const(kPow) != 0 ? __builtin_clzll(hi64_const(kPow))
                                                                  : 64 + __builtin_clzll(static_cast<uint64_t>(kPow)));
    // v < 2^96 * 10^K < 2^(96 + kPowBits).
    static constexpr int kShift = 96 + kPowBits > 128 ? 96 + kPowBits - 128 : 0;
    static constexpr int kP = 126 + kPowBits;
    static constexpr u128 kR = [] {
        // Long division of 2^P by 10^K, a bit at a time.
        u128 r = 0, rem = 0;
        for (int i = kP; i >= 0; --i) {
            rem = rem * 2 + (i == kP ? 1 : 0);
            if (rem >= kPow) {
                rem -= kPow;
                r |= u128{1} << i;
            }
        }
        return r;
    }();
    static constexpr int kDown = kP - kShift - 128;  // beyond the top 128 bits of t * R
};

// v / 10^K rounded to nearest, ties to even, for v < (2^96 - 1/2) * 10^K
// (1 <= K <= 29). The product is below v / 10^K by less than 2^-29, so it
// gives the quotient q or, when the remainder is within 2^-29 * 10^K of
// zero, q - 1; then the remainder it leaves, 10^K more than the true one,
// is above half and rounds it up to q, which is what the true remainder
// rounds to. No correction is needed.
template <uint32_t K>
[[gnu::always_inline]] inline u128 rounded_quotient_by_product(u128 lo, uint64_t hi) {
    using C = Pow10Reciprocal<K>;
    // t = v >> S, within 128 bits.
    u128 t;
    if constexpr (C::kShift == 0) {
        t = lo;
    } else if constexpr (C::kShift < 64) {
        t = (lo >> C::kShift) | (static_cast<u128>(hi) << (128 - C::kShift));
    } else if constexpr (C::kShift == 64) {
        t = (lo >> 64) | (static_cast<u128>(hi) << 64);
    } else {
        t = (static_cast<u128>(hi) << (128 - C::kShift)) | (lo >> C::kShift);
    }
    // The top 128 bits of t * R, exactly.
    const uint64_t t0 = lo64(t), t1 = hi64(t), r0 = lo64(C::kR), r1 = hi64(C::kR);
    const u128 p00 = static_cast<u128>(t0) * r0, p01 = static_cast<u128>(t0) * r1;
    const u128 p10 = static_cast<u128>(t1) * r0, p11 = static_cast<u128>(t1) * r1;
    const u128 mid = static_cast<u128>(hi64(p00)) + lo64(p01) + lo64(p10);
    const u128 top = p11 + hi64(p01) + hi64(p10) + hi64(mid);
    const u128 q = top >> C::kDown;
    // The remainder is below 2 * 10^K < 2^98, so 128 bits of it are exact.
    const u128 r = lo - q * C::kPow;
    constexpr u128 half = C::kPow / 2;
    return q + ((r > half || (r == half && (q & 1) != 0)) ? 1 : 0);
}

// v / 10^K rounded to nearest, ties to even: by a shift and one 64-bit
// division where 5^K fits one limb, by the product otherwise.
template <uint32_t K>
[[gnu::always_inline]] inline u128 rounded_quotient(u128 lo, uint64_t hi) {
    if constexpr (K == 0) {
        return lo;
    } else if constexpr (K <= 27) {
        return divide_pow10<K>(lo, hi).rounded();
    } else {
        return rounded_quotient_by_product<K>(lo, hi);
    }
}

// One case for each count of digits dropped, so that a loop whose values
// keep their sizes (a moving average) runs each with its constants, the
// branch predicted before k is known. Operands and result stay in
// registers.
template <size_t... K>
[[gnu::always_inline]] inline u128 rounded_quotient(uint32_t k, u128 lo, uint64_t hi, std::index_sequence<K...>) {
    u128 q = 0;
    // The fold stops at the matching case; its value is not needed.
    static_cast<void>(((k == K ? (q = rounded_quotient<K>(lo, hi), true) : false) || ...));
    return q;
}

// The exact magnitude `v` at `scale` (which may exceed 28), rounded once at
// the largest scale <= 28 at which it fits 96 bits. That takes the fewest
// dropped digits k (at least scale - 28) with v < (2^96 - 1/2) * 10^k, found
// from v's bit length with at most one comparison; k <= 29.
[[gnu::always_inline]] inline Result<Decimal, DecimalError> fit(const Wide& v, uint32_t scale, bool negative) {
    if (v.hi == 0 && v.lo <= kMax && scale <= kMaxScale) return make(v.lo, scale, negative);
    uint32_t k = kFitDigits.v[wide_bit_length(v)];
    if (!less(v, kFitLimits.v[k])) ++k;
    if (scale > kMaxScale) k = std::max(k, scale - kMaxScale);
    if (k > scale) return fail(DecimalError::Overflow);
    return make(rounded_quotient(k, v.lo, v.hi, std::make_index_sequence<30>()), scale - k, negative);
}


// Mantissa `m` at `from` raised to `to` >= from, exactly.
U256 align(u128 m, uint32_t from, uint32_t to) {
    if (to - from <= 38) return mul_wide(m, kPow10Wide.v[to - from]);
    U256 r = U256::of(m);
    mul_pow10(r, to - from);
    return r;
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


std::string Decimal::to_string() const {
    std::string text;
    append_to(text);
    return text;
}

void Decimal::append_to(std::string& out) const {
    // The mantissa's digits (at most 29: a 96-bit value is below 10^29) in
    // base-10^19 chunks, then the text put together in one buffer and
    // appended once.
    char digits[32];
    char* end = digits;
    const u128 m = mantissa();
    if (hi64(m) == 0) {
        end = std::to_chars(digits, digits + sizeof digits, lo64(m)).ptr;
    } else {
        uint64_t low;
        const uint64_t high = lo64(kPow10Div.v[19].divide(m, low));
        end = std::to_chars(digits, digits + sizeof digits, high).ptr;
        char low_digits[20];
        const char* low_end = std::to_chars(low_digits, low_digits + sizeof low_digits, low).ptr;
        const size_t n = static_cast<size_t>(low_end - low_digits);
        // Every digit of the low chunk counts, its leading zeros too.
        std::memset(end, '0', 19 - n);
        std::memcpy(end + (19 - n), low_digits, n);
        end += 19;
    }
    const size_t n = static_cast<size_t>(end - digits);
    const size_t s = scale();
    char text[64];
    char* p = text;
    if (is_negative()) *p++ = '-';
    if (s == 0) {
        std::memcpy(p, digits, n);
        p += n;
    } else if (n > s) {
        std::memcpy(p, digits, n - s);
        p += n - s;
        *p++ = '.';
        std::memcpy(p, digits + (n - s), s);
        p += s;
    } else {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', s - n);
        p += s - n;
        std::memcpy(p, digits, n);
        p += n;
    }
    out.append(text, static_cast<size_t>(p - text));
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
    strip_zeros(m, s, 0);
    return make(m, s, is_negative());
}

int Decimal::compare_general(const Decimal& b) const {
    const bool az = mantissa() == 0, bz = b.mantissa() == 0;
    if (az && bz) return 0;
    const bool an = is_negative() && !az, bn = b.is_negative() && !bz;
    if (an != bn) return an ? -1 : 1;
    const uint32_t as = scale(), bs = b.scale();
    int mag;
    if (as == bs) {
        mag = mantissa() == b.mantissa() ? 0 : (mantissa() < b.mantissa() ? -1 : 1);
    } else if (as + 9 >= bs && bs + 9 >= as) {
        // Aligned within 128 bits: 2^96 * 10^9 < 2^126.
        const u128 x = as < bs ? mantissa() * kPow10[bs - as] : mantissa();
        const u128 y = bs < as ? b.mantissa() * kPow10[as - bs] : b.mantissa();
        mag = x == y ? 0 : (x < y ? -1 : 1);
    } else {
        // Aligned exactly in three limbs: 2^96 * 10^28 < 2^190.
        const Wide x = as < bs ? mul96(mantissa(), kPow10Wide.v[bs - as]) : Wide{mantissa(), 0};
        const Wide y = bs < as ? mul96(b.mantissa(), kPow10Wide.v[as - bs]) : Wide{b.mantissa(), 0};
        mag = less(x, y) ? -1 : (less(y, x) ? 1 : 0);
    }
    return an ? -mag : mag;
}

Result<Decimal, DecimalError> Decimal::add_general(const Decimal& b, bool b_negative) const {
    const uint32_t scale = std::max(this->scale(), b.scale());
    const uint32_t da = scale - this->scale(), db = scale - b.scale();
    Wide x, y;
    if (da <= 9 && db <= 9) {
        // Both fit in 126 bits after alignment, their sum in 127.
        x = {mantissa() * kPow10[da], 0};
        y = {b.mantissa() * kPow10[db], 0};
    } else {
        // One side raised by ten digits or more: exactly, in three limbs.
        x = da == 0 ? Wide{mantissa(), 0} : mul96(mantissa(), kPow10Wide.v[da]);
        y = db == 0 ? Wide{b.mantissa(), 0} : mul96(b.mantissa(), kPow10Wide.v[db]);
    }
    if (is_negative() == b_negative) return fit(plus(x, y), scale, b_negative);
    if (!less(x, y)) return fit(minus(x, y), scale, is_negative());
    return fit(minus(y, x), scale, b_negative);
}

Result<Decimal, DecimalError> Decimal::mul_general(const Decimal& b) const {
    const uint32_t scale = this->scale() + b.scale();
    const bool negative = is_negative() != b.is_negative();
    const Wide p = (mantissa() >> 64) == 0 && (b.mantissa() >> 64) == 0
                       ? Wide{static_cast<u128>(lo64(mantissa())) * lo64(b.mantissa()), 0}
                       : mul96(mantissa(), b.mantissa());
    return fit(p, scale, negative);
}

namespace {

// 10^k for k <= 57 in three 64-bit limbs (10^57 < 2^190).
struct Pow10Limbs {
    uint64_t v[58][3];
    constexpr Pow10Limbs() : v() {
        v[0][0] = 1;
        for (int k = 1; k < 58; ++k) {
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

// a * 10^k for k <= 57, for a product below 2^256.
[[gnu::always_inline]] inline U256 mul_pow10(uint64_t a, uint32_t k) {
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

// For x in 0..190, the largest e with 10^e <= 2^x: 10^e has
// floor(e * log2(10)) + 1 bits, counted here on its limbs.
struct SureDigitsTable {
    uint8_t v[191];
    constexpr SureDigitsTable() : v() {
        const Pow10Limbs p;
        int bits[58] = {};
        for (int k = 0; k < 58; ++k) {
            for (int i = 2; i >= 0; --i) {
                if (p.v[k][i] != 0) {
                    bits[k] = i * 64 + static_cast<int>(std::bit_width(p.v[k][i]));
                    break;
                }
            }
        }
        int e = 0;
        for (int x = 0; x < 191; ++x) {
            while (e < 57 && bits[e + 1] <= x) ++e;
            v[x] = static_cast<uint8_t>(e);
        }
    }
};
constexpr SureDigitsTable kSureDigits;

// a * 10^e for the e a quotient takes (e <= 57; beyond 38 the quotient
// bound keeps a within 64 bits).
[[gnu::always_inline]] inline U256 scaled(u128 a, uint32_t e) {
    return hi64(a) == 0 ? mul_pow10(lo64(a), e) : mul_wide(a, kPow10Wide.v[e]);
}

// For k <= 28 and words of 64 and 128 bits: 5^-k modulo 2^w and
// floor((2^w - 1) / 5^k). A q is a multiple of 5^k exactly when q * 5^-k,
// taken modulo the word, is at most the latter, and the product is then
// q / 5^k itself.
struct FivesTable {
    uint64_t inv64[29];
    uint64_t lim64[29];
    u128 inv128[29];
    u128 lim128[29];
    constexpr FivesTable() : inv64(), lim64(), inv128(), lim128() {
        // 5^-1 modulo 2^128, by Newton's iteration x <- x (2 - 5x), which
        // doubles the correct low bits from the 3 that x = 5 already has.
        u128 inv5 = 5;
        for (int i = 0; i < 6; ++i) inv5 *= 2 - 5 * inv5;
        u128 inv = 1, pow = 1;
        bool pow_fits64 = true;
        for (int k = 0; k < 29; ++k) {
            inv128[k] = inv;
            lim128[k] = ~u128{0} / pow;
            inv64[k] = static_cast<uint64_t>(inv);
            lim64[k] = pow_fits64 ? ~uint64_t{0} / static_cast<uint64_t>(pow) : 0;
            inv *= inv5;
            pow *= 5;
            pow_fits64 = pow_fits64 && pow <= ~uint64_t{0};
        }
    }
};
constexpr FivesTable kFives;

// Whether 5^k divides q; its quotient by 5^k goes to `out` if so.
bool divides_fives(u128 q, uint32_t k, u128& out) {
    if (hi64(q) == 0) {
        const uint64_t m = lo64(q) * kFives.inv64[k];
        out = m;
        return m <= kFives.lim64[k];
    }
    const u128 m = q * kFives.inv128[k];
    out = m;
    return m <= kFives.lim128[k];
}

// Removes the trailing zeros of an exact quotient q > 0 while its scale
// stays above `floor`. A zero is a factor 2 and a factor 5, so the binary
// trailing zeros bound the count; most quotients have as many fives as
// that, or one or two fewer (divisors such as 25 and 75), and each count
// is tested with one multiplication, which also gives the quotient.
void strip_quotient_zeros(u128& q, uint32_t& scale, uint32_t floor) {
    const int twos = lo64(q) != 0 ? __builtin_ctzll(lo64(q)) : 64 + __builtin_ctzll(hi64(q));
    const uint32_t bound = std::min(static_cast<uint32_t>(twos), scale - floor);
    if (bound == 0) return;
    u128 fived;
    uint32_t k = bound;
    if (!divides_fives(q, k, fived) && !divides_fives(q, --k, fived) && !divides_fives(q, --k, fived)) {
        // Fewer still: the largest count below, found a power of two at a
        // time, each on the quotient so far.
        u128 rest = q;
        uint32_t found = 0;
        for (uint32_t step = 16; step > 0; step /= 2) {
            u128 next;
            if (found + step < k && divides_fives(rest, step, next)) {
                rest = next;
                found += step;
            }
        }
        k = found;
        fived = rest;
    }
    q = fived >> k;
    scale -= k;
}

// What tells at once whether a / d is exact for a divisor d below 256:
// with d = 2^x * 5^y * m and m coprime to 10, a / d is exact at some scale
// exactly when m divides a, and then a / d = (a / m) * factor / 10^digits
// with digits = max(x, y) and factor = 2^(digits - x) * 5^(digits - y).
// Divisibility by m is one multiplication by its inverse modulo 2^64.
struct ExactSmallDivisor {
    uint64_t inverse = 1;             // m^-1 modulo 2^64
    uint64_t limit = ~uint64_t{0};    // floor((2^64 - 1) / m)
    uint32_t factor = 1;
    uint32_t digits = 0;
};

struct ExactSmallDivisors {
    ExactSmallDivisor v[256];
    constexpr ExactSmallDivisors() : v() {
        for (uint32_t d = 1; d < 256; ++d) {
            uint32_t m = d, x = 0, y = 0;
            while (m % 2 == 0) m /= 2, ++x;
            while (m % 5 == 0) m /= 5, ++y;
            // Newton's iteration doubles the correct low bits of m^-1 from
            // the 3 that m itself has (m * m = 1 modulo 8 for odd m).
            uint64_t inverse = m;
            for (int i = 0; i < 5; ++i) inverse *= 2 - m * inverse;
            ExactSmallDivisor& e = v[d];
            e.inverse = inverse;
            e.limit = ~uint64_t{0} / m;
            e.digits = std::max(x, y);
            e.factor = 1;
            for (uint32_t i = x; i < e.digits; ++i) e.factor *= 2;
            for (uint32_t i = y; i < e.digits; ++i) e.factor *= 5;
        }
    }
};
constexpr ExactSmallDivisors kExactSmall;

// The quotient q = floor(a * 10^e / d) with remainder r, at scale cs + e,
// where e is the largest count (up to 28 - cs) of digits with
// a * 10^e < 2^96 * d: rounded, or for r = 0 cut to the fewest digits from
// scale max(cs, 0) on.
[[gnu::always_inline]] inline Result<Decimal, DecimalError> finish_quotient(u128 q, u128 r, u128 d, int e, int cs,
                                                                            bool negative) {
    const int scale = cs + e;
    // Even at scale 0 the quotient needs more than 96 bits.
    if (scale < 0) return fail(DecimalError::Overflow);
    uint32_t s = static_cast<uint32_t>(scale);
    if (r == 0) {
        strip_quotient_zeros(q, s, cs > 0 ? static_cast<uint32_t>(cs) : 0);
        return make(q, s, negative);
    }
    // r < d < 2^96, so twice r stays within 128 bits.
    const u128 twice = r * 2;
    if (twice < d || (twice == d && (q & 1) == 0)) return make(q, s, negative);
    if (q < kMax) return make(q + 1, s, negative);
    // kMax rounded up no longer fits: one digit fewer, whose dropped digit
    // (kMax ends in 5) and non-zero rest round up.
    if (s == 0) return fail(DecimalError::Overflow);
    return make(kMax / 10 + 1, s - 1, negative);
}

// How many digits a / d (a, d > 0) surely takes: with
// x = 95 - bit_length(a) + bit_length(d), a / d lies within
// (2^(94 - x), 2^(96 - x)), so e digits with 10^e <= 2^x surely fit and
// with 10^e >= 2^(x + 2) surely not; the count is that e or one more.
[[gnu::always_inline]] inline int sure_digits(u128 a, u128 d) {
    return kSureDigits.v[95 - bit_length(a) + bit_length(d)];
}

// a / d for a divisor within 32 bits (periods, price differences): the
// dividend a * 10^e < 2^96 * d stays within 128 bits.
Result<Decimal, DecimalError> divide_narrow(u128 a, uint64_t d, int cs, bool negative) {
    const int room = static_cast<int>(kMaxScale) - cs;
    const int sure = sure_digits(a, d);
    int e = std::min(sure, room);
    // Both powers loaded at once: the one by scales alone need not wait for
    // the bit lengths. Here sure <= 38, as a * 10^sure < 2^128; a room
    // beyond that is never the one used.
    const u128 by_bits = kPow10Wide.v[sure], by_room = kPow10Wide.v[std::min(room, 38)];
    u128 n = a * (sure < room ? by_bits : by_room);
    if (sure < room) {
        // n * 10 against 2^96 * d, its bits above 128 first.
        const u128 above = static_cast<u128>(hi64(n)) * 10 + hi64(static_cast<u128>(lo64(n)) * 10);
        const bool fits = hi64(above) == 0 && n * 10 < (static_cast<u128>(d) << 96);
        n = fits ? n * 10 : n;
        e += fits ? 1 : 0;
    }
    uint64_t r;
    const u128 q = d < kSmallDivisors.size() ? kSmallDivisors[d].divide(n, r) : div_by_u64(n, d, r);
    return finish_quotient(q, r, d, e, cs, negative);
}

// a / d for a divisor beyond 32 bits, through a dividend of up to 192 bits.
// Out of line: inlined beside the narrow path, each left the other short
// of registers.
[[gnu::noinline]] Result<Decimal, DecimalError> divide_wide(u128 a, u128 d, int cs, bool negative) {
    const int room = static_cast<int>(kMaxScale) - cs;
    const int sure = sure_digits(a, d);
    int e = std::min(sure, room);
    // The quotient's size changes little from one call to the next (an
    // average against an average, a sum against its root), so a branch
    // on whether one more digit fits is well predicted and keeps the check
    // off the way to the division.
    U256 n;
    if (sure < room) {
        const U256 more = scaled(a, static_cast<uint32_t>(e + 1));
        // more against 2^96 * d, whose lowest limb is zero: the top three
        // limbs decide, against d * 2^32.
        if (more.w[3] == 0 && ((static_cast<u128>(more.w[2]) << 64) | more.w[1]) < (d << 32)) {
            n = more;
            ++e;
        } else {
            n = scaled(a, static_cast<uint32_t>(e));
        }
    } else {
        n = scaled(a, static_cast<uint32_t>(e));
    }
    u128 q, r;
    if (hi64(d) == 0) {
        uint64_t rem;
        q = div_by_u64(n, lo64(d), rem);
        r = rem;
    } else {
        q = div_wide(n, d, r);
    }
    return finish_quotient(q, r, d, e, cs, negative);
}

// a / d for a within 64 bits, d below 256 and cs >= 0 when exact (empty
// otherwise): a sum of prices divided by a period, exact often enough to
// be worth the one multiplication that tells.
std::optional<Decimal> exact_small_quotient(uint64_t a, uint64_t d, int cs, bool negative) {
    const ExactSmallDivisor& x = kExactSmall.v[d];
    const uint64_t reduced = a * x.inverse;
    if (reduced > x.limit || cs + static_cast<int>(x.digits) > static_cast<int>(kMaxScale)) return std::nullopt;
    u128 q = static_cast<u128>(reduced) * x.factor;
    uint32_t s = static_cast<uint32_t>(cs) + x.digits;
    strip_quotient_zeros(q, s, static_cast<uint32_t>(cs));
    return make(q, s, negative);
}

}  // namespace

namespace {

// m / 2 for m > 0 at `scale`: an even m halves at its scale; an odd one is
// exact one digit further (5m) where that digit fits, and otherwise a tie
// at `scale`, rounded to the even neighbour. The same as the general
// division, without its search for room.
Decimal halve(u128 m, uint32_t scale, bool negative) {
    if ((m & 1) == 0) return make(m >> 1, scale, negative);
    if (scale < kMaxScale && m <= kMax / 5) return make(m * 5, scale + 1, negative);
    const u128 q = m >> 1;
    return make(q + (q & 1), scale, negative);
}

// 10^k for k <= 28 as long doubles: exact up to 10^27 (5^27 < 2^64), and
// 10^28 rounded once.
struct Pow10LongDoubles {
    long double v[29];
    constexpr Pow10LongDoubles() : v() {
        v[0] = 1;
        for (int k = 1; k < 29; ++k) v[k] = v[k - 1] * 10;
    }
};
constexpr Pow10LongDoubles kPow10LongDouble;

// The nearest double to m / 10^scale, or empty where a quick quotient cannot
// tell it for sure.
std::optional<double> quick_double(u128 m, uint32_t scale) {
    if (hi64(m) == 0 && lo64(m) < (uint64_t{1} << 53) && scale <= 22) {
        // Both exact as doubles, so the one division rounds correctly.
        return static_cast<double>(lo64(m)) / kPow10Double.v[scale];
    }
#if defined(__x86_64__) && __LDBL_MANT_DIG__ == 64
    // The 64-bit-significand quotient is off by less than three of its
    // units (at most one rounding each of m, 10^scale and the quotient).
    // Rounded to 53 bits it gives the nearest double unless it lies near a
    // point halfway between two doubles: those are left to the exact reader.
    const long double q = (static_cast<long double>(hi64(m)) * 0x1p64L + static_cast<long double>(lo64(m))) /
                          kPow10LongDouble.v[scale];
    uint64_t significand;
    std::memcpy(&significand, &q, sizeof significand);
    const uint64_t below_double = significand & 0x7ff;  // the 11 bits a double drops
    if (below_double >= 0x400 - 16 && below_double <= 0x400 + 16) return std::nullopt;
    return static_cast<double>(q);
#else
    return std::nullopt;
#endif
}

}  // namespace

double Decimal::to_double() const {
    if (mantissa() == 0) return 0.0;
    if (const std::optional<double> q = quick_double(mantissa(), scale())) return is_negative() ? -*q : *q;
    // The exact decimal text read back by a correctly rounding reader gives the
    // nearest double, independent of the locale.
    std::string s = to_string();
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

Result<Decimal, DecimalError> Decimal::div(const Decimal& b) const {
    if (b.mantissa() == 0) return fail(DecimalError::DivisionByZero);
    const bool negative = is_negative() != b.is_negative();
    const int cs = static_cast<int>(scale()) - static_cast<int>(b.scale());
    if (mantissa() == 0) return make(0, cs > 0 ? static_cast<uint32_t>(cs) : 0, false);
    if (b.bits_ == 2) return halve(mantissa(), scale(), negative);
    const u128 a = mantissa(), d = b.mantissa();
    if (hi64(d) == 0 && (lo64(d) >> 32) == 0) {
        if (hi64(a) == 0 && d < 256 && cs >= 0) {
            if (const std::optional<Decimal> q = exact_small_quotient(lo64(a), lo64(d), cs, negative)) return *q;
        }
        return divide_narrow(a, lo64(d), cs, negative);
    }
    return divide_wide(a, d, cs, negative);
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

}  // namespace kovalo
