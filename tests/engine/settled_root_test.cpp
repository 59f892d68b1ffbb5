// The square root's shortcut against the Newton rounds it replaces, walked
// by the earlier code (tests/engine/reference/): whenever the shortcut gives
// a value it must carry the same bits, and newton_sqrt as a whole must too.
// The inputs crowd where the shortcut's reasoning is closest to its edges:
// roots at a change of scale (r or 2r near 2^96 at some scale), roots whose
// doubled value at that scale sits near a rounding point, v near 4 (where
// v/2 already lies near the root), the smallest v it accepts, perfect
// squares and their neighbours, and the variances of price windows.
//
// KOVALO_DIFFERENTIAL_SERIES scales the count as in the differential test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "engine/indicators.h"
#include "engine/reference/indicators.h"
#include "engine/settled_root.h"
#include "engine/differential_support.h"

namespace kovalo::engine {
namespace {

using namespace ::kovalo::differential;

using RefDecimal = ::kovalo::reference::Decimal;
using u128 = Decimal::Mantissa;
constexpr u128 kMax = Decimal::kMaxMantissa;

class Inputs {
public:
    explicit Inputs(uint64_t seed) : rng_(seed) {}

    uint64_t below(uint64_t n) { return rng_() % n; }
    u128 bits(int n) {
        const u128 r = (static_cast<u128>(rng_()) << 64) | rng_();
        return n >= 128 ? r : r & ((u128{1} << n) - 1);
    }

    Decimal any() {
        const uint32_t scale = static_cast<uint32_t>(below(29));
        return *Decimal::from_parts(std::max<u128>(1, bits(static_cast<int>(1 + below(96)))), scale, false);
    }

    // The square of a root r = m / 10^s whose mantissa lies near `edge`
    // (2^96 or half of it, where r or 2r changes scale), rounded as the
    // product rounds: v = r * r lands within a few units of the edge's root.
    Decimal near_scale_change() {
        const u128 edge = below(2) == 0 ? kMax : kMax / 2;
        const u128 offset = bits(static_cast<int>(below(70)));
        const u128 m = below(2) == 0 ? edge - std::min(offset, edge - 1) : std::min(edge + offset, kMax);
        const Decimal r = *Decimal::from_parts(m, 14 + static_cast<uint32_t>(below(15)), false);
        auto v = r.mul(r);
        return v.ok() ? v.value() : any();
    }

    // A perfect square at some scale, or a unit beside one.
    Decimal near_square() {
        const uint64_t n = 1 + static_cast<uint64_t>(bits(static_cast<int>(1 + below(48))));
        u128 m = static_cast<u128>(n) * n;
        const uint64_t step = below(3);
        if (step == 1) m += 1;
        if (step == 2 && m > 1) m -= 1;
        const uint32_t scale = 2 * static_cast<uint32_t>(below(15));
        return *Decimal::from_parts(std::min(m, kMax), std::min<uint32_t>(scale, 28), false);
    }

    // 4 plus or minus a few units at some scale.
    Decimal near_four() {
        const uint32_t scale = static_cast<uint32_t>(below(29));
        const u128 four = 4 * pow10(scale);
        const u128 delta = below(1000);
        return *Decimal::from_parts(below(2) == 0 ? four + delta : four - std::min(delta, four - 1), scale, false);
    }

    // Around 1e-8, the smallest v the shortcut takes.
    Decimal near_smallest() {
        const uint32_t scale = 8 + static_cast<uint32_t>(below(21));
        const u128 unit = pow10(scale - 8);
        const u128 m = unit + bits(static_cast<int>(below(40))) - std::min(unit - 1, bits(static_cast<int>(below(40))));
        return *Decimal::from_parts(std::min(m, kMax), scale, false);
    }

    // A price window's variance: a sum of squared deviations over a period.
    Decimal variance() {
        const uint32_t period = 2 + static_cast<uint32_t>(below(60));
        const uint32_t scale = static_cast<uint32_t>(below(5));
        const u128 sum = 1 + bits(static_cast<int>(8 + below(50)));
        auto v = Decimal::from_parts(sum, 2 * scale, false)->div(Decimal::from_u64(period));
        return v.ok() ? v.value() : any();
    }

    Decimal next() {
        switch (below(6)) {
            case 0: return any();
            case 1: return near_scale_change();
            case 2: return near_square();
            case 3: return near_four();
            case 4: return near_smallest();
            default: return variance();
        }
    }

private:
    std::mt19937_64 rng_;
};

TEST(SettledNewtonRoot, EqualsTheValueTheRoundsEndOn) {
    Inputs gen(97);
    const int count = series_per_kind() * 300;
    int settled = 0;
    for (int i = 0; i < count; ++i) {
        const Decimal v = gen.next();
        const auto theirs = reference::newton_sqrt(to_ref(v));
        ASSERT_TRUE(theirs.ok()) << text(v);
        if (const std::optional<Decimal> ours = settled_newton_root(v)) {
            ++settled;
            ASSERT_TRUE(ours->mantissa() == theirs->mantissa() && ours->scale() == theirs->scale() &&
                        !ours->is_negative())
                << text(v) << ": " << text(*ours) << " vs " << theirs->to_string() << "@" << theirs->scale();
        }
        const auto whole = newton_sqrt(v);
        ASSERT_TRUE(whole.ok());
        ASSERT_TRUE(whole->mantissa() == theirs->mantissa() && whole->scale() == theirs->scale()) << text(v);
    }
    // Most inputs are meant for the shortcut; if it stood aside for nearly all
    // of them, this test would prove nothing about it.
    EXPECT_GT(settled, count / 2);
}

TEST(SettledNewtonRoot, TakesPriceVariancesAndStandsAsideWhereItCannotBeSure) {
    Inputs gen(5);
    int settled = 0;
    for (int i = 0; i < 2000; ++i) settled += settled_newton_root(gen.variance()).has_value() ? 1 : 0;
    EXPECT_GE(settled, 1990);

    const char* aside[] = {
        "0",                // nothing to take the root of
        "-4",               // negative
        "0.000000001",      // below 1e-8: scale 28 limits the root's digits
        "4",                // v/2 is already the root
        "4.0000001",        // v/2 lies near the root
        "2.25",             // an exact root: 2r falls on its scale's grid
        "1522756",          // 1234^2
    };
    for (const char* t : aside) EXPECT_FALSE(settled_newton_root(*Decimal::parse(t)).has_value()) << t;
}

}  // namespace
}  // namespace kovalo::engine
