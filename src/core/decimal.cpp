// Decimal arithmetic on a 96-bit mantissa. Everything that fits is done in
// unsigned __int128; products, aligned sums and the intermediate values of a
// square root need up to ~190 bits and go through the small fixed-width
// integer U256 below. Every rounding here is to nearest, ties to the even
// digit, and is always taken from the exact value (never rounding twice).
#include "core/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

namespace kovalo {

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

void add_one(U256& a) {
    for (int i = 0; i < 4; ++i) {
        if (++a.w[i] != 0) return;
    }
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

// a /= d, returning the remainder.
uint64_t div_small(U256& a, uint64_t d) {
    u128 rem = 0;
    int top = 3;
    while (top > 0 && a.w[top] == 0) --top;
    for (int i = top; i >= 0; --i) {
        u128 cur = (rem << 64) | a.w[i];
        a.w[i] = static_cast<uint64_t>(cur / d);
        rem = cur % d;
    }
    return static_cast<uint64_t>(rem);
}

void mul_pow10(U256& a, uint32_t k) {
    while (k > 0) {
        uint32_t step = std::min<uint32_t>(k, 19);
        mul_small(a, kPow10[step]);
        k -= step;
    }
}

// The exact product of two mantissas (each below 2^96), below 2^192.
U256 mul_wide(u128 a, u128 b) {
    uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
    uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
    u128 p00 = static_cast<u128>(a0) * b0;
    u128 p01 = static_cast<u128>(a0) * b1;
    u128 p10 = static_cast<u128>(a1) * b0;
    u128 p11 = static_cast<u128>(a1) * b1;
    U256 r = U256::of(p00);
    U256 mid = add(U256::of(p01), U256::of(p10));
    r = add(r, shl(mid, 64));
    r = add(r, shl(U256::of(p11), 128));
    return r;
}

bool rounds_up(uint64_t digit, bool sticky, bool odd) {
    return digit > 5 || (digit == 5 && (sticky || odd));
}

// v / 10^k (k >= 1) rounded to nearest, ties to even.
U256 div_pow10_round(U256 v, uint32_t k) {
    bool sticky = false;
    uint32_t rest = k - 1;
    while (rest > 0) {
        uint32_t step = std::min<uint32_t>(rest, 19);
        if (div_small(v, kPow10[step]) != 0) sticky = true;
        rest -= step;
    }
    uint64_t digit = div_small(v, 10);
    if (rounds_up(digit, sticky, (v.w[0] & 1) != 0)) add_one(v);
    return v;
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

Decimal make(u128 m, uint32_t scale, bool negative) {
    return *Decimal::from_parts(m, scale, negative && m != 0);
}

// The exact magnitude `v` at `scale` (which may exceed 28), brought to the
// largest scale <= 28 at which its rounded value fits 96 bits.
Result<Decimal, DecimalError> fit(const U256& v, uint32_t scale, bool negative) {
    if (scale <= kMaxScale && v.fits96()) return make(v.low128(), scale, negative);
    uint32_t k = scale > kMaxScale ? scale - kMaxScale : 0;
    // Any k with 10^k <= 2^(bits-97) leaves at least 2^96, so start above.
    int bits = v.bit_length();
    if (bits > 97) k = std::max<uint32_t>(k, static_cast<uint32_t>((bits - 97) * 30102 / 100000));
    for (;; ++k) {
        if (k > scale) return fail(DecimalError::Overflow);
        U256 q = k == 0 ? v : div_pow10_round(v, k);
        if (q.fits96()) return make(q.low128(), scale - k, negative);
    }
}

Result<Decimal, DecimalError> fit(u128 v, uint32_t scale, bool negative) {
    if (scale <= kMaxScale && v <= kMax) return make(v, scale, negative);
    return fit(U256::of(v), scale, negative);
}

// Mantissa `m` at `from` raised to `to` >= from, exactly.
U256 align(u128 m, uint32_t from, uint32_t to) {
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
    Decimal d;
    d.mantissa_ = mantissa;
    d.scale_ = scale;
    d.negative_ = negative && mantissa != 0;
    return d;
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
    std::string d = digits_of(mantissa_);
    if (d.size() <= scale_) d.insert(0, scale_ + 1 - d.size(), '0');
    if (scale_ > 0) d.insert(d.size() - scale_, 1, '.');
    if (negative_) d.insert(0, 1, '-');
    return d;
}

void PrintTo(const Decimal& d, std::ostream* os) { *os << d.to_string(); }

Decimal Decimal::abs() const { return make(mantissa_, scale_, false); }

Decimal Decimal::negated() const { return make(mantissa_, scale_, !negative_); }

Decimal Decimal::trunc() const { return make(mantissa_ / kPow10Wide.v[scale_], 0, negative_); }

Decimal Decimal::floor() const {
    u128 p = kPow10Wide.v[scale_];
    u128 q = mantissa_ / p;
    // A negative value with a fraction goes one further from zero; q < 2^96/10
    // whenever there is a fraction, so this cannot overflow.
    if (negative_ && mantissa_ % p != 0) ++q;
    return make(q, 0, negative_);
}

std::optional<int64_t> Decimal::to_i64() const {
    u128 q = mantissa_ / kPow10Wide.v[scale_];
    constexpr u128 kLimit = static_cast<u128>(1) << 63;
    if (negative_) {
        if (q > kLimit) return std::nullopt;
        // -(q) computed without overflow: q may be exactly 2^63.
        return q == kLimit ? INT64_MIN : -static_cast<int64_t>(q);
    }
    if (q >= kLimit) return std::nullopt;
    return static_cast<int64_t>(q);
}

Decimal Decimal::round_to_scale(uint32_t scale) const {
    if (scale_ <= scale) return *this;
    return make(div_pow10_round(mantissa_, scale_ - scale), scale, negative_);
}

Decimal Decimal::normalized() const {
    u128 m = mantissa_;
    uint32_t s = scale_;
    while (s > 0 && m % 10 == 0) {
        m /= 10;
        --s;
    }
    return make(m, s, negative_);
}

int Decimal::compare(const Decimal& b) const {
    const bool az = mantissa_ == 0, bz = b.mantissa_ == 0;
    if (az && bz) return 0;
    const bool an = negative_ && !az, bn = b.negative_ && !bz;
    if (an != bn) return an ? -1 : 1;
    int mag;
    if (scale_ == b.scale_) {
        mag = mantissa_ == b.mantissa_ ? 0 : (mantissa_ < b.mantissa_ ? -1 : 1);
    } else if (scale_ < b.scale_) {
        mag = cmp(align(mantissa_, scale_, b.scale_), U256::of(b.mantissa_));
    } else {
        mag = cmp(U256::of(mantissa_), align(b.mantissa_, b.scale_, scale_));
    }
    return an ? -mag : mag;
}

Result<Decimal, DecimalError> Decimal::add(const Decimal& b) const {
    const uint32_t scale = std::max(scale_, b.scale_);
    const uint32_t da = scale - scale_, db = scale - b.scale_;
    if (da <= 9 && db <= 9) {
        // Both fit in 126 bits after alignment, their sum in 127.
        u128 x = mantissa_ * kPow10[da];
        u128 y = b.mantissa_ * kPow10[db];
        if (negative_ == b.negative_) return fit(x + y, scale, negative_);
        if (x >= y) return fit(x - y, scale, negative_);
        return fit(y - x, scale, b.negative_);
    }
    U256 x = align(mantissa_, scale_, scale);
    U256 y = align(b.mantissa_, b.scale_, scale);
    if (negative_ == b.negative_) return fit(::kovalo::add(x, y), scale, negative_);
    if (cmp(x, y) >= 0) return fit(::kovalo::sub(x, y), scale, negative_);
    return fit(::kovalo::sub(y, x), scale, b.negative_);
}

Result<Decimal, DecimalError> Decimal::sub(const Decimal& b) const { return add(b.negated()); }

Result<Decimal, DecimalError> Decimal::mul(const Decimal& b) const {
    const uint32_t scale = scale_ + b.scale_;
    const bool negative = negative_ != b.negative_;
    if ((mantissa_ >> 64) == 0 && (b.mantissa_ >> 64) == 0) return fit(mantissa_ * b.mantissa_, scale, negative);
    return fit(mul_wide(mantissa_, b.mantissa_), scale, negative);
}

Result<Decimal, DecimalError> Decimal::div(const Decimal& b) const {
    if (b.mantissa_ == 0) return fail(DecimalError::DivisionByZero);
    const bool negative = negative_ != b.negative_;
    const u128 d = b.mantissa_;
    // The quotient's mantissa q at scale cs, with remainder r < d still to
    // divide; r * 10^9 < 2^126, so nine digits at a time stay in 128 bits.
    u128 q = mantissa_ / d;
    u128 r = mantissa_ - q * d;
    int cs = static_cast<int>(scale_) - static_cast<int>(b.scale_);

    // Integer digits first: a quotient that needs more than 96 bits at scale 0
    // cannot be represented at all.
    while (cs < 0) {
        uint32_t k = static_cast<uint32_t>(std::min(-cs, 9));
        u128 t = r * kPow10[k];
        u128 digits = t / d;
        q = q * kPow10[k] + digits;
        r = t - digits * d;
        if (q > kMax) return fail(DecimalError::Overflow);
        cs += static_cast<int>(k);
    }
    const uint32_t preferred = static_cast<uint32_t>(cs);
    uint32_t scale = preferred;

    // Fraction digits while the quotient is inexact and there is room.
    while (r != 0 && scale < kMaxScale) {
        uint32_t k = std::min<uint32_t>(9, kMaxScale - scale);
        while (k > 0 && q > kMaxDiv10.v[k]) --k;
        u128 nq = 0, nr = 0;
        for (; k > 0; --k) {
            u128 t = r * kPow10[k];
            u128 digits = t / d;
            nq = q * kPow10[k] + digits;
            if (nq <= kMax) {
                nr = t - digits * d;
                break;
            }
        }
        if (k == 0) break;
        q = nq;
        r = nr;
        scale += k;
    }

    if (r == 0) {
        // Exact: only as many fraction digits as exactness needs.
        while (scale > preferred && q % 10 == 0) {
            q /= 10;
            --scale;
        }
        return make(q, scale, negative);
    }
    const u128 twice = r * 2;
    if (twice > d || (twice == d && (q & 1) != 0)) {
        if (q == kMax) {
            if (scale == 0) return fail(DecimalError::Overflow);
            // One unit more does not fit: keep one digit fewer, rounding from
            // the dropped digit and the non-zero remainder beyond it.
            uint64_t digit = static_cast<uint64_t>(q % 10);
            q /= 10;
            --scale;
            if (rounds_up(digit, true, (q & 1) != 0)) ++q;
        } else {
            ++q;
        }
    }
    return make(q, scale, negative);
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
    if (negative_) return std::nullopt;
    // An exact root keeps half the scale (sqrt(2.25) = 1.5, sqrt(4.00) = 2.0);
    // any other is given to the full precision, like a quotient.
    const uint32_t preferred = (scale_ + 1) / 2;
    if (mantissa_ == 0) return make(0, preferred, false);
    // The root of a 96-bit value at scale 14 has at most 29 digits, so the
    // search always ends by scale 14, where 2s - scale_ is still >= 0.
    for (uint32_t s = kMaxScale; s >= 14; --s) {
        U256 n = align(mantissa_, 0, 2 * s - scale_);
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
