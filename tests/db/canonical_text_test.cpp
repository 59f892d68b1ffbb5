// The short readers of stored texts against the general parsers: whatever
// they accept must read to the very value (mantissa, scale, sign) the
// general parser gives, and the forms this system writes must be accepted.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/date.h"
#include "core/decimal.h"
#include "db/records.h"

namespace kovalo::db {
namespace {

// canonical_decimal and canonical_date may decline a text by returning nothing, but an accepted
// text must match what parse_plain or parse_date gives. Because declining passes the comparison
// loops, each test also demands acceptance: of more than half the decimal texts and of every real
// day in a grid of dates.
TEST(CanonicalDecimal, AcceptsOnlyWhatTheGeneralParserReadsAlike) {
    std::mt19937_64 rng(5);
    // The fixed texts sit on the limits: the largest mantissa and the number one above it, the
    // smallest fraction and one a digit longer, then malformed forms.
    std::vector<std::string> texts = {"0", "-0", "-0.000", "1", "10.50", "79228162514264337593543950335",
                                      "79228162514264337593543950336", "7.9228162514264337593543950335",
                                      "0.0000000000000000000000000001", "0.00000000000000000000000000001",
                                      "", "-", ".", ".5", "5.", "+5", "1.2.3", "1e5", " 1", "1 ", "0x10"};
    for (int i = 0; i < 20000; ++i) {
        std::string t = rng() % 3 == 0 ? "-" : "";
        const size_t digits = 1 + rng() % 31;
        // Half the texts may get a point, at index 0 up to digits. A draw equal to digits means no
        // point, and 0 gives a text that begins with the point.
        const size_t point = rng() % 2 ? rng() % (digits + 1) : digits;
        for (size_t d = 0; d < digits; ++d) {
            if (d == point && point != digits) t += '.';
            // The first digit is 7 in about three of four texts, which keeps leading zeros present
            // but uncommon. The others are drawn from 0 to 9.
            t += static_cast<char>('0' + (d == 0 && rng() % 4 ? 7 : rng() % 10));
        }
        texts.push_back(t);
    }
    size_t accepted = 0;
    for (const std::string& t : texts) {
        const auto fast = canonical_decimal(t);
        const auto general = Decimal::parse_plain(t);
        if (!fast) continue;
        ++accepted;
        ASSERT_TRUE(general) << t;
        ASSERT_TRUE(fast->same_representation(*general)) << t << " " << fast->to_string() << " " << general->to_string();
    }
    // A reader that declined everything would pass the loop above without a single comparison.
    EXPECT_GT(accepted, texts.size() / 2);
    // Everything Decimal::to_string writes is taken the short way.
    for (const char* t : {"0", "-0.0010", "79228162514264337593543950335", "-7.9228162514264337593543950335",
                          "0.0000000000000000000000000001", "1018426.8040338645418326693227"})
        EXPECT_TRUE(canonical_decimal(Decimal::parse_plain(t)->to_string())) << t;
}

TEST(CanonicalDate, AcceptsOnlyRealDaysInTheStoredForm) {
    for (const char* t : {"2024-02-29", "2023-02-29", "2023-04-31", "2023-13-01", "2023-00-10", "2023-01-00", "0000-01-01",
                          "9999-12-31", "2023-1-01", "2023/01/01", "2023-01-01 ", "20230101", "２０２３-01-01"}) {
        const auto fast = canonical_date(t);
        const auto general = parse_date(t, "%Y-%m-%d");
        if (fast) {
            ASSERT_TRUE(general.ok()) << t;
            EXPECT_EQ(*fast, *general) << t;
        }
    }
    // Every day number of every month across four centuries' leap rules.
    for (int y : {1900, 1999, 2000, 2023, 2024, 2100, 2400})
        for (unsigned m = 0; m <= 13; ++m)
            for (unsigned d = 0; d <= 32; ++d) {
                char t[16];
                std::snprintf(t, sizeof t, "%04d-%02u-%02u", y, m, d);
                // The chrono type can hold days that do not exist, and ok() decides by the
                // calendar: 29 February is real in 2000 and 2400 but not in 1900 or 2100.
                const Date expected{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
                const auto fast = canonical_date(t);
                // Stricter than the loop above: here declining a real day fails too, so acceptance
                // has to match the calendar in both directions.
                ASSERT_EQ(fast.has_value(), expected.ok()) << t;
                if (fast) {
                    EXPECT_EQ(*fast, expected) << t;
                }
            }
    EXPECT_TRUE(canonical_date("2024-02-29"));
    EXPECT_FALSE(canonical_date("2023-02-29"));
}

}  // namespace
}  // namespace kovalo::db
