// Decimal division against the earlier code (tests/engine/reference/), on
// operands aimed at the places where the division changes course: divisors
// below 256 (the exact-quotient test), within 32 bits (a 128-bit dividend),
// within 64 bits and beyond; dividends at the 64- and 96-bit edges;
// quotients just above and below 2^96 at their scale, at scale 28, exact
// with trailing zeros, halfway between two neighbours, and the largest
// mantissa rounding up. Every result must carry the same bits (mantissa,
// scale, sign) or fail with the same error.
//
// KOVALO_DIFFERENTIAL_SERIES scales the number of random cases as in the
// arithmetic differential test (default 1000; 100 under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "core/decimal.h"
#include "engine/reference/decimal.h"
#include "engine/differential_support.h"

namespace kovalo {
namespace {

using namespace ::kovalo::differential;

using RefDecimal = reference::Decimal;
using u128 = Decimal::Mantissa;
constexpr u128 kMax = Decimal::kMaxMantissa;

// Counts of cases by what the quotient turned out to be, so that a change
// in the generator cannot silently stop reaching a kind.
struct Reached {
    int exact = 0;
    int rounded = 0;
    int scale28 = 0;
    int full = 0;  // mantissa beyond kMax / 10: the 96-bit edge
    int failed = 0;
};

// a / b on both sides; the same bits or the same error.
void expect_same_quotient(const Decimal& a, const Decimal& b, Reached& reached) {
    const RefDecimal ra = *RefDecimal::from_parts(a.mantissa(), a.scale(), a.is_negative());
    const RefDecimal rb = *RefDecimal::from_parts(b.mantissa(), b.scale(), b.is_negative());
    const auto ours = a.div(b);
    const auto theirs = ra.div(rb);
    const std::string what = text(a) + " / " + text(b);
    ASSERT_EQ(ours.ok(), theirs.ok()) << what;
    if (!ours.ok()) {
        ASSERT_EQ(decimal_error_text(ours.error()), reference::decimal_error_text(theirs.error())) << what;
        ++reached.failed;
        return;
    }
    const Decimal& q = ours.value();
    const RefDecimal& r = theirs.value();
    ASSERT_TRUE(q.mantissa() == r.mantissa() && q.scale() == r.scale() && q.is_negative() == r.is_negative())
        << what << ": " << text(q) << " vs " << r.to_string() << "@" << r.scale();
    // Exact when the quotient times the divisor gives the dividend back.
    const auto back = ra.div(rb).value().mul(rb);
    if (back.ok() && back.value() == ra) {
        ++reached.exact;
    } else {
        ++reached.rounded;
    }
    if (q.scale() == 28) ++reached.scale28;
    if (q.mantissa() > kMax / 10) ++reached.full;
}

class Operands {
public:
    explicit Operands(uint64_t seed) : rng_(seed) {}

    uint64_t below(uint64_t n) { return rng_() % n; }
    bool chance(uint64_t n) { return below(n) == 0; }

    u128 bits(int n) {
        if (n <= 0) return 0;
        const u128 r = (static_cast<u128>(rng_()) << 64) | rng_();
        return n >= 128 ? r : r & ((u128{1} << n) - 1);
    }

    // Any value from 1 to 2^n - 1, with short ones as likely as long ones.
    u128 up_to_bits(int n) {
        return 1 + bits(static_cast<int>(1 + below(static_cast<uint64_t>(n)))) % ((u128{1} << n) - 1);
    }

    // Around 2^k: 2^k - 8 .. 2^k + 8, within 1..kMax.
    u128 around_power_of_two(int k) {
        const u128 p = u128{1} << k;
        const u128 m = p - 8 + below(17);
        return std::clamp<u128>(m, 1, kMax);
    }

    // A dividend mantissa from the shapes the fast paths meet.
    u128 dividend() {
        switch (below(10)) {
            case 0: return up_to_bits(96);
            case 1: return kMax - bits(static_cast<int>(below(40)));      // the 96-bit edge
            case 2: return around_power_of_two(static_cast<int>(62 + below(3)));  // the 64-bit edge
            case 3: return bits(static_cast<int>(85 + below(12))) | 1;   // full precision
            case 4: {                                                   // powers of ten and neighbours
                const u128 p = pow10(static_cast<uint32_t>(below(29)));
                return std::clamp<u128>(p + bits(3) - (p > 8 ? 4 : 0), 1, kMax);
            }
            case 5: return 1 + below(1000);                              // small
            default: return 1 + bits(static_cast<int>(8 + below(33)));   // sums of prices
        }
    }

    // A divisor mantissa: below 256, within 32 bits, within 64 bits, beyond,
    // and at each boundary.
    u128 divisor() {
        switch (below(12)) {
            case 0:
            case 1: return 1 + below(255);
            case 2: return 250 + below(12);  // around 256
            case 3: return 1 + bits(static_cast<int>(9 + below(24)));
            case 4: return around_power_of_two(32);
            case 5: return 1 + bits(static_cast<int>(33 + below(31)));
            case 6: return around_power_of_two(64);
            case 7: return around_power_of_two(static_cast<int>(65 + below(31)));
            case 8: return kMax - bits(static_cast<int>(below(40)));
            case 9: {  // powers of ten and neighbours: quotients at the 96-bit edge
                const u128 p = pow10(static_cast<uint32_t>(below(29)));
                return std::clamp<u128>(p + bits(3) - (p > 8 ? 4 : 0), 1, kMax);
            }
            default: return 1 + bits(static_cast<int>(1 + below(96))) % kMax;
        }
    }

    uint32_t scale() {
        switch (below(4)) {
            case 0: return 28;
            case 1: return static_cast<uint32_t>(below(3));  // prices and periods
            default: return static_cast<uint32_t>(below(29));
        }
    }

    // A divisor's scale for a quotient scale difference cs in -28..28, so
    // that both scales lie within 0..28.
    uint32_t divisor_scale(int cs) {
        const int low = std::max(0, -cs), high = std::min(28, 28 - cs);
        return static_cast<uint32_t>(low + static_cast<int>(below(static_cast<uint64_t>(high - low + 1))));
    }

    // A full-precision value (80 to 96 bits) at scale 20..28, and a price
    // or a difference of prices (up to 32 bits) at scale 0..2.
    Decimal full() {
        return decimal(bits(static_cast<int>(80 + below(17))) | 1, static_cast<uint32_t>(20 + below(9)));
    }
    Decimal price() { return decimal(1 + bits(static_cast<int>(1 + below(32))), static_cast<uint32_t>(below(3))); }

    Decimal decimal(u128 m, uint32_t scale) {
        const auto d = Decimal::from_parts(m, scale, chance(3));
        EXPECT_TRUE(d.has_value()) << "operand out of range";
        return d.value_or(Decimal());
    }

private:
    std::mt19937_64 rng_;
};

TEST(DivisionDifferential, RandomOperandsAtTheEdgesOfEachPath) {
    Operands gen(26);
    Reached reached;
    const int count = series_per_kind() * 1000;
    for (int i = 0; i < count; ++i) {
        const u128 d = gen.divisor();
        u128 a = gen.dividend();
        // Every third dividend a multiple of the divisor, possibly times a
        // power of ten: exact quotients, some with trailing zeros.
        if (gen.chance(3)) {
            const u128 limit = kMax / d;
            if (limit > 0) {
                u128 k = 1 + gen.bits(static_cast<int>(1 + gen.below(96))) % limit;
                const uint32_t zeros = static_cast<uint32_t>(gen.below(6));
                if (k <= limit / pow10(zeros)) k *= pow10(zeros);
                a = k * d;
            }
        }
        expect_same_quotient(gen.decimal(a, gen.scale()), gen.decimal(d, gen.scale()), reached);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(reached.exact, count / 10);
    EXPECT_GT(reached.rounded, count / 10);
    EXPECT_GT(reached.scale28, count / 20);
    EXPECT_GT(reached.full, count / 20);
    EXPECT_GT(reached.failed, 0);
}

// A sum of prices over a period: a dividend within 64 bits at a small scale
// divided by 1..255 and by the numbers around 256, including every divisor
// whose 2s and 5s need more fraction digits than the scale leaves.
TEST(DivisionDifferential, SmallDivisorsOnEveryScale) {
    Operands gen(14);
    Reached reached;
    const int rounds = std::max(1, series_per_kind() / 50);
    for (int round = 0; round < rounds; ++round) {
        for (uint64_t d = 1; d < 300; ++d) {
            for (uint32_t scale = 0; scale <= 28; ++scale) {
                u128 a = gen.chance(2) ? gen.dividend() : 1 + gen.bits(static_cast<int>(1 + gen.below(64)));
                if (gen.chance(2) && a <= kMax / d) a *= d;  // exact
                if (gen.chance(4)) a = ~uint64_t{0} - gen.below(3);  // the 64-bit edge
                const uint32_t divisor_scale = gen.chance(4) ? static_cast<uint32_t>(gen.below(3)) : 0;
                expect_same_quotient(gen.decimal(a, scale), gen.decimal(d, divisor_scale), reached);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
    EXPECT_GT(reached.exact, 1000);
    EXPECT_GT(reached.rounded, 1000);
}

// Quotients next to 2^96 at their scale: mantissa m near kMax / 10^j over
// a divisor near 10^k, so that the quotient's digits fall just within or
// just beyond 96 bits; and quotients whose truncated mantissa is kMax and
// rounds up, so that one digit fewer is kept.
TEST(DivisionDifferential, QuotientsAtTheNinetySixBitEdge) {
    Operands gen(96);
    Reached reached;
    for (uint32_t j = 0; j <= 28; ++j) {
        for (uint32_t k = 0; k <= 28; ++k) {
            for (int pick = 0; pick < 6; ++pick) {
                const u128 top = kMax / pow10(j), below = gen.bits(static_cast<int>(gen.below(12)));
                const u128 a = below < top ? top - below : top;
                const u128 p = pow10(k);
                const u128 d = std::clamp<u128>(p + gen.bits(2) - (p > 4 ? 2 : 0), 1, kMax);
                expect_same_quotient(gen.decimal(a, gen.scale()), gen.decimal(d, gen.scale()), reached);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
    // floor(2^96 * d / 10^f) + delta over d < 10^f: at f more digits the
    // quotient lies just below or just above 2^96.
    for (uint32_t f = 1; f <= 28; ++f) {
        const u128 p = pow10(f);
        for (int pick = 0; pick < 200; ++pick) {
            const u128 d = 1 + gen.bits(static_cast<int>(1 + gen.below(96))) % (p - 1);
            // (d << 96) / p in 64- and 32-bit steps: d << 32 < 2^128 and
            // every remainder stays below p < 2^94.
            const u128 high = d << 32;
            u128 q = high / p, r = high % p;
            for (int step = 0; step < 2; ++step) {
                r <<= 32;
                q = (q << 32) | (r / p);
                r %= p;
            }
            for (int delta = -1; delta <= 2; ++delta) {
                const u128 a = q + static_cast<u128>(delta);
                if (a < 1 || a > kMax) continue;
                const int cs = static_cast<int>(gen.below(29)) - static_cast<int>(f);
                const uint32_t divisor_scale = gen.divisor_scale(cs);
                expect_same_quotient(gen.decimal(a, static_cast<uint32_t>(static_cast<int>(divisor_scale) + cs)),
                                     gen.decimal(d, divisor_scale), reached);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
    // (d * kMax + r) / 10^e over d for d < 10^e: at e more digits the
    // quotient is kMax with remainder r, which rounds up for r >= d / 2.
    // Scales from cs = -e (scale 0 then overflows) to cs = 28 - e.
    int rounds_up = 0;
    for (int i = 0; i < 20000; ++i) {
        const u128 d = gen.up_to_bits(32);
        uint32_t e = 1;
        while (pow10(e) <= d) ++e;
        const u128 p = pow10(e);
        const u128 product = d * kMax;
        const u128 r = (p - product % p) % p;
        if (r >= d || 2 * r < d) continue;
        const u128 a = (product + r) / p;
        if (a > kMax || e > 28) continue;
        const int cs = static_cast<int>(gen.below(29)) - static_cast<int>(e);
        const uint32_t divisor_scale = gen.divisor_scale(cs);
        const uint32_t dividend_scale = static_cast<uint32_t>(static_cast<int>(divisor_scale) + cs);
        expect_same_quotient(gen.decimal(a, dividend_scale), gen.decimal(d, divisor_scale), reached);
        if (testing::Test::HasFatalFailure()) return;
        ++rounds_up;
    }
    EXPECT_GT(rounds_up, 0);
    EXPECT_GT(reached.full, 5000);
    EXPECT_GT(reached.failed, 0);
}

// Halfway quotients: m * odd over 2m at scale 28 (no digit left to add),
// and odd dividends over -2, which goes the general way, not the halving.
TEST(DivisionDifferential, TiesRoundToEven) {
    Operands gen(2);
    Reached reached;
    const int count = series_per_kind() * 20;
    for (int i = 0; i < count; ++i) {
        const u128 m = gen.up_to_bits(static_cast<int>(1 + gen.below(95)));
        const u128 limit = kMax / m;
        if (limit < 1) continue;
        const u128 odd = (gen.bits(static_cast<int>(1 + gen.below(96))) % limit) | 1;
        if (odd > limit) continue;
        expect_same_quotient(gen.decimal(m * odd, 28), gen.decimal(2 * m <= kMax ? 2 * m : m, 0), reached);
        expect_same_quotient(gen.decimal(gen.dividend() | 1, gen.scale()), *Decimal::from_parts(2, 0, true),
                             reached);
        expect_same_quotient(gen.decimal(gen.dividend() | 1, gen.scale()), *Decimal::from_parts(20, 1, false),
                             reached);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(reached.exact, 0);
    EXPECT_GT(reached.rounded, count / 2);
}

// The shapes of the indicators' own divisions: a full-precision average
// over its period, an average over an average, 100 over 1 + rs, a price
// difference over a range or a mean.
TEST(DivisionDifferential, IndicatorShapes) {
    Operands gen(9);
    Reached reached;
    const int count = series_per_kind() * 100;
    for (int i = 0; i < count; ++i) {
        const uint64_t period = 1 + gen.below(250);
        const Decimal average = gen.full(), other = gen.full();
        const Decimal price = gen.price(), range = gen.price();
        expect_same_quotient(average, Decimal::from_u64(period), reached);
        expect_same_quotient(average, other, reached);
        expect_same_quotient(Decimal::from_u64(100), other.abs(), reached);
        expect_same_quotient(price, range, reached);
        expect_same_quotient(price, average, reached);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(reached.exact, count / 10);
    EXPECT_GT(reached.scale28, count / 2);
}

}  // namespace
}  // namespace kovalo
