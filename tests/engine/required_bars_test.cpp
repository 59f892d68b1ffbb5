/*
 * Checks two results worked out from a list of strategies: the smallest number of bars a run
 * needs, and the text that warns when an RSI or MACD has fewer bars than recommended. Both are
 * driven by tables whose expectations were worked out by hand, so the formulas are not repeated in
 * code. Small helpers put the expected warning lines together from fragments kept as raw bytes,
 * and one test ties those bytes to their readable form. Periods at the 32-bit maximum go through
 * both functions to show that the sums are carried in 64 bits.
 */
#include "engine/required_bars.h"
#include "support/values.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kovalo::engine {
namespace {

using test::dec;

// Only the period varies between cases. The levels 30 and 70 are filler, since the expected counts
// and warning lines follow from the period alone.
RsiReversal rsi(uint32_t period) { return RsiReversal{period, dec("30"), dec("70")}; }

// This is 4294967295, so adding even 1 in 32 bits would wrap to 0. The expected values in the
// table widen it to 64 bits first, or they would wrap as well.
constexpr uint32_t kMaxPeriod = std::numeric_limits<uint32_t>::max();

struct RequiredCase {
    const char* name;
    std::vector<StrategyParams> strategies;
    uint64_t required;
};

// Kinds with one deciding period need that period plus one, and RSI needs its period plus two.
// MACD 100/26/9 gives 26 + 9 + 1 = 36 and stochastic 14/3 gives 14 + 3 + 1 = 18. A composition
// takes the maximum, not the sum: RSI 40 needs 42, the cross 26 and buy and hold 2, so the answer
// is 42.
TEST(ComputeRequiredBars, CountsPerStrategyAndComposition) {
    const std::vector<RequiredCase> cases = {
        {"empty list needs one bar", {}, 1},
        {"ma cross counts only the long period", {MovingAverageCross{5, 25}}, 26},
        {"ma cross ignores a larger short period", {MovingAverageCross{100, 5}}, 6},
        {"breakout takes the larger exit period", {Breakout{10, 20}}, 21},
        {"breakout takes the larger entry period", {Breakout{30, 20}}, 31},
        {"rsi needs two above its period", {rsi(14)}, 16},
        {"bollinger", {BollingerBands{20, dec("2")}}, 21},
        {"deviation rate", {DeviationRate{25, dec("-5"), dec("5")}}, 26},
        {"donchian", {DonchianBreakout{20}}, 21},
        {"buy and hold", {BuyAndHold{}}, 2},
        {"periodic buy ignores its interval", {PeriodicBuy{500}}, 2},
        {"macd counts slow and signal, not fast", {Macd{100, 26, 9}}, 36},
        {"stochastic counts k and d", {Stochastic{14, 3, dec("20"), dec("80")}}, 18},
        {"zero periods still need one bar", {MovingAverageCross{0, 0}}, 1},
        {"composition takes the largest", {MovingAverageCross{5, 25}, rsi(14)}, 26},
        {"composition order does not matter", {rsi(40), MovingAverageCross{5, 25}, BuyAndHold{}}, 42},
        // The sums must not wrap in 32 bits.
        {"largest single period", {DonchianBreakout{kMaxPeriod}}, uint64_t{kMaxPeriod} + 1},
        {"largest rsi period", {rsi(kMaxPeriod)}, uint64_t{kMaxPeriod} + 2},
        {"largest macd sum", {Macd{1, kMaxPeriod, kMaxPeriod}}, 2 * uint64_t{kMaxPeriod} + 1},
        {"largest stochastic sum",
         {Stochastic{kMaxPeriod, kMaxPeriod, dec("20"), dec("80")}},
         2 * uint64_t{kMaxPeriod} + 1},
    };
    for (const RequiredCase& c : cases) {
        // EXPECT rather than ASSERT, so one wrong count does not hide the cases after it.
        EXPECT_EQ(compute_required_bars(c.strategies), c.required) << c.name;
    }
}

// The header and the parentheses spelled as bytes, so a look-alike character
// in the implementation cannot pass by matching a look-alike here.
const std::string kHeader =
    "EMA\xE3\x83\x99\xE3\x83\xBC\xE3\x82\xB9\xE6\x8C\x87\xE6\xA8\x99\xE3\x81\xAE"
    "\xE3\x82\xA6\xE3\x82\xA9\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97"
    "\xE3\x81\x8C\xE4\xB8\x8D\xE8\xB6\xB3\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE"
    "\xE3\x81\x99\xE3\x80\x82\xE3\x82\xB7\xE3\x82\xB0\xE3\x83\x8A\xE3\x83\xAB\xE3\x81\xAE"
    "\xE7\xB2\xBE\xE5\xBA\xA6\xE3\x81\x8C\xE4\xBD\x8E\xE4\xB8\x8B\xE3\x81\x99\xE3\x82\x8B"
    "\xE5\x8F\xAF\xE8\x83\xBD\xE6\x80\xA7\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE"
    "\xE3\x81\x99\xE3\x80\x82";
// The opening parenthesis is the full-width one, EF BC 88, and kClose ends with its partner, EF BC
// 89. An ASCII parenthesis in the produced text would fail the comparison.
const std::string kRecommendedNow = "\xE6\x9C\xAC\xE6\x8E\xA8\xE5\xA5\xA8\xEF\xBC\x88\xE7\x8F\xBE\xE5\x9C\xA8";  // 本推奨（現在
const std::string kClose = "\xE6\x9C\xAC\xEF\xBC\x89";            // 本）

// The numbers come in as text, so the expected line involves no arithmetic or number formatting of
// its own.
std::string rsi_line(const char* period, const char* recommended, const char* available) {
    return std::string("RSI(") + period + "): " + recommended + kRecommendedNow + available + kClose;
}
// The label names the slow period only. The signal period shows up just through the recommended
// count, as in 3 × 26 + 9 = 87.
std::string macd_line(const char* slow, const char* recommended, const char* available) {
    return std::string("MACD(slow=") + slow + "): " + recommended + kRecommendedNow + available + kClose;
}

TEST(BuildWarmupWarning, ReadableFormOfTheLine) {
    // The same text as the byte spelling above, as a reader of the source sees it.
    EXPECT_EQ(rsi_line("14", "42", "30"), "RSI(14): 42本推奨（現在30本）");
    EXPECT_EQ(kHeader, "EMAベース指標のウォームアップが不足しています。シグナルの精度が低下する可能性があります。");
}

struct WarmupCase {
    const char* name;
    std::vector<StrategyParams> strategies;
    uint64_t available;
    // nullopt means that no warning is returned at all, which is not the same as an empty text.
    std::optional<std::string> warning;
};

// RSI recommends three times its period, so 14 gives 42: with 41 bars there is a line, with 42
// there is none. However many strategies fall short, the header appears once and the lines are
// joined by a comma and a space.
TEST(BuildWarmupWarning, LinesForShortRsiAndMacdOnly) {
    const std::vector<WarmupCase> cases = {
        {"rsi below its recommendation", {rsi(14)}, 30, kHeader + rsi_line("14", "42", "30")},
        {"rsi one short", {rsi(14)}, 41, kHeader + rsi_line("14", "42", "41")},
        {"rsi at its recommendation", {rsi(14)}, 42, std::nullopt},
        {"macd recommends slow x3 + signal", {Macd{12, 26, 9}}, 50, kHeader + macd_line("26", "87", "50")},
        {"macd at its recommendation", {Macd{12, 26, 9}}, 87, std::nullopt},
        {"both short, in composition order", {rsi(14), Macd{12, 26, 9}}, 40,
         kHeader + rsi_line("14", "42", "40") + ", " + macd_line("26", "87", "40")},
        {"composition order decides the line order", {Macd{12, 26, 9}, rsi(14)}, 40,
         kHeader + macd_line("26", "87", "40") + ", " + rsi_line("14", "42", "40")},
        {"only the short strategy gets a line", {rsi(14), Macd{12, 26, 9}}, 50,
         kHeader + macd_line("26", "87", "50")},
        {"other kinds never warn", {MovingAverageCross{50, 200}}, 150, std::nullopt},
        {"other kinds in a composition make no line", {MovingAverageCross{50, 200}, rsi(14)}, 30,
         kHeader + rsi_line("14", "42", "30")},
        {"buy and hold with no bars", {BuyAndHold{}}, 0, std::nullopt},
        {"empty list", {}, 0, std::nullopt},
        {"zero bars", {rsi(14)}, 0, kHeader + rsi_line("14", "42", "0")},
    };
    for (const WarmupCase& c : cases) {
        EXPECT_EQ(build_warmup_warning(c.strategies, c.available), c.warning) << c.name;
    }
}

TEST(BuildWarmupWarning, RecommendationsDoNotWrapIn32Bits) {
    // 3 × (2^32 - 1) + (2^32 - 1) overflows 32 bits; the line must show the true count.
    const std::optional<std::string> w = build_warmup_warning({Macd{1, kMaxPeriod, kMaxPeriod}}, 100);
    // Wrapped to 32 bits the sum would be 4294967292. That is still above 100, so a line would
    // appear either way and only its number tells the two apart.
    EXPECT_EQ(w, kHeader + macd_line("4294967295", "17179869180", "100"));
}

}  // namespace
}  // namespace kovalo::engine
