// Products, sums, differences and comparisons against the earlier Decimal
// (tests/engine/reference/), on operands built to land where rounding to
// 96 bits changes course: just below, at and above (2^96 - 1/2) * 10^k for
// every k, ties at every count of dropped digits, scales beyond 28 before
// rounding, the 2^64 and 2^128 limb edges, zeros, signs and overflow at
// scale 0. Every result must carry the same bits or fail the same way.
//
// KOVALO_DIFFERENTIAL_SERIES scales the random rounds as in the other
// differential test (default 1000; 100 under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "engine/reference/decimal.h"
#include "engine/differential_support.h"

namespace kovalo {
namespace {

using namespace ::kovalo::differential;

using RefDecimal = ::kovalo::reference::Decimal;
using u128 = Decimal::Mantissa;
constexpr u128 kMax = Decimal::kMaxMantissa;

u128 pow5(uint32_t k) {
    u128 p = 1;
    while (k-- > 0) p *= 5;
    return p;
}

int bits_of(u128 v) {
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

Decimal dec(u128 m, uint32_t scale, bool negative = false) { return *Decimal::from_parts(m, scale, negative); }

// What each side made of one operation, and a tally of how the results
// fell, to show that the cases reach the edges they are built for.
struct Checker {
    int checked = 0;
    int failed_alike = 0;
    int rounded = 0;  // results at a smaller scale than the exact value's

    template <class A, class B>
    void same(const A& ours, const B& theirs, const std::string& what, uint32_t exact_scale) {
        ++checked;
        ASSERT_EQ(ours.ok(), theirs.ok()) << what << (ours.ok() ? ": ours " + text(ours.value()) : ": theirs failed");
        if (!ours.ok()) {
            ASSERT_EQ(decimal_error_text(ours.error()), ::kovalo::reference::decimal_error_text(theirs.error()))
                << what;
            ++failed_alike;
            return;
        }
        const Decimal& o = ours.value();
        const RefDecimal& t = theirs.value();
        ASSERT_TRUE(o.mantissa() == t.mantissa() && o.scale() == t.scale() && o.is_negative() == t.is_negative())
            << what << ": " << text(o) << " vs " << text(t);
        if (o.scale() < exact_scale) ++rounded;
    }

    void mul(const Decimal& a, const Decimal& b, const std::string& what) {
        same(a.mul(b), to_ref(a).mul(to_ref(b)), "mul " + what + ": " + text(a) + " , " + text(b),
             a.scale() + b.scale());
    }
    void add(const Decimal& a, const Decimal& b, const std::string& what) {
        same(a.add(b), to_ref(a).add(to_ref(b)), "add " + what + ": " + text(a) + " , " + text(b),
             std::max(a.scale(), b.scale()));
    }
    void sub(const Decimal& a, const Decimal& b, const std::string& what) {
        same(a.sub(b), to_ref(a).sub(to_ref(b)), "sub " + what + ": " + text(a) + " , " + text(b),
             std::max(a.scale(), b.scale()));
    }

    // Both operations of a pair and every comparison between the operands.
    void all(const Decimal& a, const Decimal& b) {
        const RefDecimal ra = to_ref(a), rb = to_ref(b);
        const std::string what = text(a) + " , " + text(b);
        mul(a, b, "");
        if (::testing::Test::HasFatalFailure()) return;
        add(a, b, "");
        if (::testing::Test::HasFatalFailure()) return;
        sub(a, b, "");
        if (::testing::Test::HasFatalFailure()) return;
        sub(b, a, "reversed");
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(a == b, ra == rb) << what;
        ASSERT_EQ(a < b, ra < rb) << what;
        ASSERT_EQ(b < a, rb < ra) << what;
    }

    // The pair with every combination of signs.
    void signed_all(const Decimal& a, const Decimal& b) {
        for (int signs = 0; signs < 4; ++signs) {
            all((signs & 1) != 0 ? a.negated() : a, (signs & 2) != 0 ? b.negated() : b);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
};

class Gen {
public:
    explicit Gen(uint64_t seed) : rng_(seed) {}
    uint64_t below(uint64_t n) { return rng_() % n; }
    u128 bits(int n) {
        if (n <= 0) return 0;
        const u128 r = (static_cast<u128>(rng_()) << 64) | rng_();
        return n >= 128 ? r : r & ((u128{1} << n) - 1);
    }
    // An odd number of exactly n bits (n >= 1).
    u128 odd(int n) { return (u128{1} << (n - 1)) | bits(n - 1) | 1; }
    uint32_t scale() { return static_cast<uint32_t>(below(29)); }

private:
    std::mt19937_64 rng_;
};

// Products that are exact ties at k dropped digits, o * 10^k / 2 for an odd
// o, or exact multiples o * 10^k (whose quotient a product by a reciprocal
// can miss by one), split between the operands as o1 * 2^e1 * 5^f1 and
// o2 * 2^e2 * 5^f2. Their sizes and scales are drawn so that k is often the
// count the rounding picks, from the magnitude or from a scale beyond 28.
TEST(DecimalFitDifferential, ProductTiesAndMultiplesAtEveryDigitCount) {
    Gen gen(101);
    Checker c;
    const int count = series_per_kind() * 20;
    int ties_at_rounding = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t k = 1 + static_cast<uint32_t>(gen.below(29));
        const uint32_t twos = gen.below(3) == 0 ? k : k - 1;
        const uint32_t e1 = static_cast<uint32_t>(gen.below(twos + 1)), f1 = static_cast<uint32_t>(gen.below(k + 1));
        const u128 fixed1 = (u128{1} << e1) * pow5(f1);
        const u128 fixed2 = (u128{1} << (twos - e1)) * pow5(k - f1);
        const int room1 = 96 - bits_of(fixed1), room2 = 96 - bits_of(fixed2);
        if (room1 < 1 || room2 < 1) continue;
        const u128 a = gen.odd(1 + static_cast<int>(gen.below(static_cast<uint64_t>(room1)))) * fixed1;
        const u128 b = gen.odd(1 + static_cast<int>(gen.below(static_cast<uint64_t>(room2)))) * fixed2;
        // Scales summing to 28 + k half of the time: then k digits go at
        // least, whatever the magnitude.
        uint32_t sa = gen.scale(), sb = gen.scale();
        if (gen.below(2) == 0 && k <= 28) {
            sa = k + static_cast<uint32_t>(gen.below(29 - k));
            sb = 28 + k - sa;
        }
        const Decimal x = dec(a, sa), y = dec(b, sb);
        const auto product = x.mul(y);
        if (twos < k && product.ok() && product->scale() == sa + sb - k) ++ties_at_rounding;
        c.signed_all(x, y);
        // a * (b -+ 1) lies a below or above the tie: for a small a, only the
        // lowest bits of the dropped digits tell it from the tie.
        c.signed_all(x, dec(b - 1, sb));
        if (b < kMax) c.signed_all(x, dec(b + 1, sb));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(ties_at_rounding, count / 30);
    EXPECT_GT(c.rounded, count);
}

// Products equal to (2^96 - 1/2) * 10^k (the first that no longer fits at
// k digits dropped) and their neighbours: 2^97 - 1 = 11447 * p for a prime
// p, so the limit is 11447 * 5^k * 2^(k-1) * p, split between the operands.
TEST(DecimalFitDifferential, ProductsAtTheNinetySixBitLimitOfEachDigitCount) {
    const u128 p = (((u128{1} << 97) - 1) / 11447);
    ASSERT_EQ(p * 11447, (u128{1} << 97) - 1);
    Checker c;
    Gen gen(7);
    for (uint32_t k = 1; k <= 28; ++k) {
        for (uint32_t e1 = 0; e1 < k; ++e1) {
            for (uint32_t f1 = 0; f1 <= k; ++f1) {
                const u128 a = p * (u128{1} << e1) * pow5(f1);
                if (bits_of(p) + static_cast<int>(e1) + bits_of(pow5(f1)) > 97 || a > kMax) continue;
                const u128 fixed2 = 11447 * (u128{1} << (k - 1 - e1)) * pow5(k - f1);
                if (bits_of(fixed2) > 96 || fixed2 >= kMax) continue;
                for (const u128 b : {fixed2, fixed2 - 1, fixed2 + 1}) {
                    const uint32_t sa = gen.scale(), sb = gen.scale();
                    c.signed_all(dec(a, sa), dec(b, sb));
                    if (HasFatalFailure()) return;
                    // At scale 0 with fewer than k digits to spare: overflow.
                    c.all(dec(a, 0), dec(b, static_cast<uint32_t>(gen.below(k))));
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
    // The 2^96 edge itself: (2^48 - 1)(2^48 + 1) = kMax fits, 2^48 * 2^48 does not.
    const u128 two48 = u128{1} << 48;
    for (uint32_t s = 0; s <= 28; ++s) {
        for (const u128 a : {two48 - 1, two48, two48 + 1}) {
            for (const u128 b : {two48 - 1, two48, two48 + 1}) {
                c.signed_all(dec(a, s), dec(b, 28 - s));
                c.all(dec(a, 0), dec(b, s));
                if (HasFatalFailure()) return;
            }
        }
    }
    EXPECT_GT(c.rounded, 1000);
    EXPECT_GT(c.failed_alike, 50);
}

// Sums at the limit of k digits dropped: (kMax - t) * 10^k + t * 10^k +
// 10^k / 2 + d is (2^96 - 1/2) * 10^k + d, for d around zero; and ties and
// near-ties of random sums one digit over.
TEST(DecimalFitDifferential, SumsAtTheNinetySixBitLimitAndTies) {
    Gen gen(17);
    Checker c;
    for (uint32_t k = 1; k <= 28; ++k) {
        for (uint32_t coarse = 0; coarse + k <= 28; ++coarse) {
            for (int pick = 0; pick < 3; ++pick) {
                const u128 unit = pow10(k);
                const u128 t_max = (kMax - unit / 2 - 2) / unit;
                const u128 t = pick == 0 ? 0 : (pick == 1 ? t_max : static_cast<u128>(gen.below(static_cast<uint64_t>(std::min<u128>(t_max, u128{1} << 62)) + 1)));
                for (int delta = -2; delta <= 2; ++delta) {
                    const u128 y = t * unit + unit / 2 + static_cast<u128>(static_cast<int64_t>(delta));
                    c.signed_all(dec(kMax - t, coarse), dec(y, coarse + k));
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
    // Ties and near-ties at k digits dropped where k is the count the
    // rounding picks: (x + t) * 10^k + 10^k / 2 + d with x + t >= 2^96 / 10.
    for (uint32_t k = 1; k <= 28; ++k) {
        for (int i = 0; i < 40; ++i) {
            const uint32_t coarse = static_cast<uint32_t>(gen.below(29 - k));
            const u128 unit = pow10(k);
            const u128 t = gen.below(2) == 0 ? 0 : gen.bits(std::max(0, 95 - bits_of(unit)));
            const u128 x = kMax / 10 + gen.bits(95) % (kMax - kMax / 10 - t - 1);
            const u128 near = gen.below(uint64_t{1} << std::min<uint32_t>(k, 40));
            for (const u128 offset : {u128{0}, u128{1}, u128{2}, near, unit / 2 - 1}) {
                for (int above = 0; above < 2; ++above) {
                    const u128 y = t * unit + (above != 0 ? unit / 2 + offset : unit / 2 - std::min(offset, unit / 2));
                    if (y > kMax) continue;
                    c.signed_all(dec(x, coarse), dec(y, coarse + k));
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
    // Same-scale sums one digit over, and differences just under it.
    const int count = series_per_kind() * 20;
    for (int i = 0; i < count; ++i) {
        const uint32_t s = gen.scale();
        const u128 a = kMax - gen.bits(static_cast<int>(gen.below(97)));
        u128 b = kMax - gen.bits(static_cast<int>(gen.below(97)));
        // Now and then the last digit of the sum made a five: a tie.
        if (gen.below(3) == 0 && b >= 5) b -= (a + b) % 10 >= 5 ? static_cast<u128>((a + b) % 10 - 5) : 0;
        const uint32_t apart = static_cast<uint32_t>(gen.below(3));
        c.signed_all(dec(a, s), dec(b, std::min<uint32_t>(28, s + apart)));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(c.rounded, count);
}

// Operands by the shapes the indicators meet, and at the limb edges: short
// prices, full-precision rates and averages, small integers, mantissas
// around 2^64 and products around 2^128, at every scale.
u128 shaped_mantissa(Gen& gen) {
    switch (gen.below(10)) {
        case 0: return 1 + gen.bits(static_cast<int>(gen.below(40)));               // a price
        case 1: return kMax - gen.bits(static_cast<int>(gen.below(30)));            // the 96-bit edge
        case 2: return (u128{1} << 64) - 8 + gen.bits(4);                           // around 2^64
        case 3: return (u128{1} << (32 + gen.below(33))) - 1 + gen.below(3);        // around 2^32..2^64
        case 4: return gen.bits(static_cast<int>(85 + gen.below(12)));              // full precision
        case 5: return 1 + gen.below(30);                                           // a period
        case 6: return pow10(static_cast<uint32_t>(gen.below(29))) - 1 + gen.below(3);  // around 10^k
        case 7: return 0;
        case 8: return (u128{1} << (64 + gen.below(33))) - gen.below(3);           // products near 2^128
        default: return gen.bits(static_cast<int>(1 + gen.below(96)));
    }
}

TEST(DecimalFitDifferential, ShapedOperandsAtEveryScale) {
    Gen gen(29);
    Checker c;
    const int count = series_per_kind() * 100;
    for (int i = 0; i < count; ++i) {
        const Decimal a = dec(std::min(shaped_mantissa(gen), kMax), gen.below(3) == 0 ? 28 : gen.scale());
        const Decimal b = dec(std::min(shaped_mantissa(gen), kMax), gen.below(3) == 0 ? 28 : gen.scale());
        c.signed_all(a, b);
        if (HasFatalFailure()) return;
        // The same value at another scale, and one unit away from it there.
        const uint32_t up = static_cast<uint32_t>(gen.below(29 - a.scale()));
        if (a.mantissa() <= kMax / pow10(up)) {
            const u128 m = a.mantissa() * pow10(up);
            c.all(a, dec(m, a.scale() + up));
            if (m < kMax) c.all(a, dec(m + 1, a.scale() + up));
            if (m > 0) c.all(dec(m - 1, a.scale() + up), a);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(c.rounded, count);
    EXPECT_GT(c.failed_alike, 10);
}

// The recurrences of the moving averages, many steps long, at price levels
// from cents to 10^18: alpha * price + keep * ema (EMA), avg * (n - 1) +
// gain (RSI), and k * sd around the mean (Bollinger), each step on both
// sides from the same operands.
TEST(DecimalFitDifferential, IndicatorRecurrencesStepByStep) {
    Gen gen(43);
    Checker c;
    const int series = std::max(10, series_per_kind() / 10);
    for (int s = 0; s < series; ++s) {
        const uint32_t period = 1 + static_cast<uint32_t>(gen.below(200));
        const uint32_t price_scale = static_cast<uint32_t>(gen.below(5));
        uint64_t level = 1 + gen.below(uint64_t{1} << (10 + gen.below(50)));
        const Decimal alpha = *Decimal::from_u64(2).div(Decimal::from_u64(uint64_t{period} + 1));
        const Decimal keep = *Decimal::from_u64(1).sub(alpha);
        const Decimal weight = Decimal::from_u64(period);
        Decimal ema = dec(level, price_scale), avg = dec(level / 7, price_scale);
        for (int i = 0; i < 100; ++i) {
            level = std::max<uint64_t>(1, level + gen.below(level / 20 + 3) - (level / 40 + 1));
            const Decimal price = dec(level, gen.below(4) == 0 ? static_cast<uint32_t>(gen.below(5)) : price_scale);
            const auto fresh = price.mul(alpha);
            c.mul(price, alpha, "price * alpha");
            const auto carried = ema.mul(keep);
            c.mul(ema, keep, "ema * keep");
            if (HasFatalFailure() || !fresh.ok() || !carried.ok()) return;
            const auto next = fresh->add(*carried);
            c.add(*fresh, *carried, "fresh + carried");
            if (HasFatalFailure() || !next.ok()) return;
            ASSERT_EQ(price < *next, to_ref(price) < to_ref(*next)) << text(price) << " " << text(*next);
            ema = *next;

            const auto weighted = avg.mul(weight);
            c.mul(avg, weight, "avg * n");
            if (HasFatalFailure() || !weighted.ok()) return;
            const Decimal gain = dec(level % 1000, price_scale);
            const auto total = weighted->add(gain);
            c.add(*weighted, gain, "avg * n + gain");
            if (HasFatalFailure() || !total.ok()) return;
            avg = *total->div(Decimal::from_u64(uint64_t{period} + 1));

            const auto width = Decimal::from_u64(2).mul(avg);
            if (!width.ok()) continue;
            c.add(ema, *width, "mean + width");
            c.sub(ema, *width, "mean - width");
            ASSERT_EQ(price < *width, to_ref(price) < to_ref(*width));
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(c.rounded, series * 100);
    EXPECT_GT(c.checked, series * 500);
}

}  // namespace
}  // namespace kovalo
