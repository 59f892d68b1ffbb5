// The end of the Newton iteration for a square root, computed as 2r rounded
// at the quotient's scale, fitted and halved (see settled_root.h for why
// that is the loop's own result). The margins below are far wider than the
// errors they guard: doubles are good to 1e-16 here, the neighbourhood that
// leads to one value is 1e-18 of r wide, and it moves 2r by under 1e-7 of a
// unit at scale S.
#include "engine/settled_root.h"

#include <cmath>
#include <cstdint>

#include "core/wide_int.h"

namespace kovalo::engine {
namespace {

using wide_int::U256;
using wide_int::u128;

constexpr u128 kMax = Decimal::kMaxMantissa;
constexpr double kMaxDouble = 79228162514264337593543950335.0;
// Relative distance from a change of scale (r or 2r reaching 2^96 at a
// scale) within which the shortcut stands aside; the iterates it relies on
// lie within 2e-9 of r.
constexpr double kScaleMargin = 1e-7;

struct Pow10 {
    u128 v[39];
    constexpr Pow10() : v() {
        v[0] = 1;
        for (int k = 1; k < 39; ++k) v[k] = v[k - 1] * 10;
    }
};
constexpr Pow10 kPow10;

// 10^(-k/2), so that the root of m / 10^k is sqrt(m) times it.
struct InverseRootPow10 {
    double v[29];
    InverseRootPow10() : v() {
        for (int k = 0; k < 29; ++k) v[k] = std::pow(10.0, -k / 2.0);
    }
    double operator[](uint32_t k) const { return v[k]; }
};
const InverseRootPow10 kInverseRootPow10;

// 10^k as the nearest double, each rounded once.
constexpr double kPow10Double[29] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
                                     1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28};

// A value as a double, from its top two non-zero limbs (within 2^-52).
double approx(const U256& a) {
    constexpr double kLimb[4] = {1.0, 0x1p64, 0x1p128, 0x1p192};
    int top = 3;
    while (top > 0 && a.w[top] == 0) --top;
    const double high = static_cast<double>(a.w[top]) * kLimb[top];
    return top == 0 ? high : high + static_cast<double>(a.w[top - 1]) * kLimb[top - 1];
}

double approx(u128 v) {
    return static_cast<double>(static_cast<uint64_t>(v >> 64)) * 0x1p64 + static_cast<double>(static_cast<uint64_t>(v));
}

// A double in [0, 2^128) as an integer, through its 64-bit halves (the
// compiler's own 128-bit conversion is a library call).
u128 to_u128(double d) {
    const uint64_t high = static_cast<uint64_t>(d * 0x1p-64);
    return (static_cast<u128>(high) << 64) | static_cast<uint64_t>(d - static_cast<double>(high) * 0x1p64);
}

// Floor of the square root of a < 2^196 from an estimate within a relative
// 2^-50, and a minus its square; empty if the estimate does not settle.
std::optional<u128> isqrt(const U256& a, double estimate, u128& rem) {
    // One Newton correction, taken in doubles, brings the estimate within a
    // unit or two (its own error is below 2^48, the step's below 2^-4).
    u128 root = to_u128(estimate);
    U256 square = wide_int::mul_wide(root, root);
    const double twice = 2 * estimate;
    if (wide_int::cmp(a, square) >= 0) {
        root += static_cast<uint64_t>(approx(wide_int::sub(a, square)) / twice);
    } else {
        root -= static_cast<uint64_t>(approx(wide_int::sub(square, a)) / twice);
    }
    square = wide_int::mul_wide(root, root);
    // a - root^2 is now within a few times 2^98, so its low 128 bits, read
    // as signed, are all of it once the high halves are seen to agree;
    // neighbouring squares then follow by additions.
    const bool above = wide_int::cmp(a, square) >= 0;
    const U256 gap = above ? wide_int::sub(a, square) : wide_int::sub(square, a);
    if (gap.w[3] != 0 || gap.w[2] != 0 || (gap.w[1] >> 62) != 0) return std::nullopt;
    __extension__ typedef __int128 i128;
    i128 left = above ? static_cast<i128>(gap.low128()) : -static_cast<i128>(gap.low128());
    for (int step = 0; step < 8; ++step) {
        if (left < 0) {
            left += static_cast<i128>(2 * root - 1);  // (root - 1)^2 = root^2 - 2 root + 1
            --root;
        } else if (left > static_cast<i128>(2 * root)) {
            left -= static_cast<i128>(2 * root + 1);  // (root + 1)^2 = root^2 + 2 root + 1
            ++root;
        } else {
            rem = static_cast<u128>(left);
            return root;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Decimal> settled_newton_root(const Decimal& v) {
    if (!v.is_positive()) return std::nullopt;
    const double rd = std::sqrt(approx(v.mantissa())) * kInverseRootPow10[v.scale()];
    if (!(rd >= 1e-4) || std::fabs(rd - 2) < 2.5e-7) return std::nullopt;

    // S: the largest scale at most 28 at which r still fits 96 bits, the
    // scale of every quotient v/x near r.
    int scale = 28;
    double scaled = rd * kPow10Double[28];  // r * 10^scale
    while (scaled > kMaxDouble * (1 - kScaleMargin)) {
        if (--scale < 14) return std::nullopt;
        scaled = rd * kPow10Double[scale];
    }
    if (scale < 28 && scaled * 10 < kMaxDouble * (1 + kScaleMargin)) return std::nullopt;
    if (std::fabs(2 * scaled - kMaxDouble) < kMaxDouble * kScaleMargin) return std::nullopt;

    // (2r * 10^S)^2 = 4 * m * 10^(2S - scale of v), below 2^196.
    const uint32_t exponent = 2 * static_cast<uint32_t>(scale) - v.scale();
    U256 a = wide_int::mul_wide(4 * v.mantissa(), kPow10.v[exponent <= 38 ? exponent : 38]);
    if (exponent > 38) wide_int::mul_small(a, static_cast<uint64_t>(kPow10.v[exponent - 38]));
    u128 rem = 0;
    const std::optional<u128> floor_root = isqrt(a, 2 * scaled, rem);
    if (!floor_root || rem == 0) return std::nullopt;
    const u128 f = *floor_root;
    // The fraction of 2r * 10^S is rem / (2f + fraction): kept away from a
    // half (rem near f) and from the next unit (rem near 2f) by more than
    // 1e-6, with f >= 2^80.
    const u128 margin = f >> 18;
    if ((rem > f ? rem - f : f - rem) < margin || 2 * f - rem < margin) return std::nullopt;

    // 2r rounded at S, then fitted to 96 bits as the sum x + v/x is: one
    // digit dropped, ties to even.
    u128 sum = f + (rem > f ? 1 : 0);
    uint32_t sum_scale = static_cast<uint32_t>(scale);
    if (sum > kMax) {
        uint64_t digit;
        const u128 q = wide_int::div_by_const<10>(sum, digit);
        sum = q + ((digit > 5 || (digit == 5 && (q & 1) != 0)) ? 1 : 0);
        --sum_scale;
    }
    const std::optional<Decimal> fitted = Decimal::from_parts(sum, sum_scale, false);
    if (!fitted) return std::nullopt;
    const auto halved = fitted->div(Decimal::from_i64(2));
    if (!halved.ok()) return std::nullopt;
    return halved.value();
}

}  // namespace kovalo::engine
