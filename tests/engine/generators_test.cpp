// Signal generators: the parameter checks with their texts, each rule on a
// small series that crosses its thresholds, the warm-up of every kind, the
// warm-up warning lines, and failures of the decimal steps.
#include "engine/generators.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kovalo::engine {
namespace {

// Feeds small hand-made price series and strategy parameters to generate_signals and compares the
// outcome, one signal per bar, with a string of letters. Text rows become bars through the helpers
// below, and each table runs in a loop that names its row in failures. Parameter errors are
// checked separately from arithmetic errors, and one row shows that the former take precedence. A
// random walk checks that signals do not come too early, and the last tests cover the advice
// printed when a strategy has too few bars to settle.
const std::string kMax = "79228162514264337593543950335";  // the largest 96-bit mantissa

// A text that does not parse is recorded as a failure and replaced by a default decimal. EXPECT is
// needed here because the ASSERT macros return without a value and do not compile in a function
// that returns one.
Decimal dec(const std::string& text) {
    auto d = Decimal::parse(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(Decimal());
}

PriceBar bar(int index, const std::string& high, const std::string& low, const std::string& close) {
    PriceBar b;
    b.date = add_days(Date{std::chrono::year{2024}, std::chrono::month{1}, std::chrono::day{1}}, index);
    // Rows carry no open, so the close stands in for it.
    b.open = dec(close);
    b.high = dec(high);
    b.low = dec(low);
    b.close = dec(close);
    return b;
}

// Bars whose high, low and close are all the close.
std::vector<PriceBar> closes(const std::vector<std::string>& cs) {
    std::vector<PriceBar> out;
    // The position in the list is also the day offset, so dates rise by one day per bar.
    for (size_t i = 0; i < cs.size(); ++i) out.push_back(bar(static_cast<int>(i), cs[i], cs[i], cs[i]));
    return out;
}

// Bars from (high, low, close) triples.
std::vector<PriceBar> hlc(const std::vector<std::array<std::string, 3>>& rows) {
    std::vector<PriceBar> out;
    for (size_t i = 0; i < rows.size(); ++i) out.push_back(bar(static_cast<int>(i), rows[i][0], rows[i][1], rows[i][2]));
    return out;
}

// "B", "S", "H" per bar, so a table row reads like the signal list.
std::string letters(const std::vector<Signal>& signals) {
    std::string out;
    for (Signal s : signals) out += s == Signal::Buy ? 'B' : s == Signal::Sell ? 'S' : 'H';
    return out;
}

// Builds the parameters without checking them, so that rows can pass periods and levels that
// generate_signals must reject.
RsiReversal rsi(uint32_t period, const char* oversold, const char* overbought) {
    return {period, dec(oversold), dec(overbought)};
}
BollingerBands bollinger(uint32_t period, const char* k) { return {period, dec(k)}; }
DeviationRate deviation(uint32_t period, const char* buy, const char* sell) { return {period, dec(buy), dec(sell)}; }
Stochastic stochastic(uint32_t k, uint32_t d, const char* oversold, const char* overbought) {
    return {k, d, dec(oversold), dec(overbought)};
}

// --- parameter checks ----------------------------------------------------------

TEST(GenerateSignals, ParameterChecksInOrderWithTheirTexts) {
    struct Case {
        const char* name;
        StrategyParams params;
        const char* error;  // nullptr: the parameters pass
    };
    // Rows named with "first" break two rules at once and fix which check reports: a zero period
    // wins over bad levels or a bad order. Levels are compared by value, not by text, so 30.00
    // equals 30 and 100.0 is still outside the range. Both ends of the range are excluded, while
    // 0.01 and 99.99 pass.
    const Case cases[] = {
        {"ma_short_zero", MovingAverageCross{0, 5}, "MA periods must be > 0"},
        {"ma_long_zero", MovingAverageCross{5, 0}, "MA periods must be > 0"},
        {"ma_both_zero_period_check_first", MovingAverageCross{0, 0}, "MA periods must be > 0"},
        {"ma_equal", MovingAverageCross{5, 5}, "short_period must be < long_period"},
        {"ma_short_above", MovingAverageCross{6, 5}, "short_period must be < long_period"},
        {"ma_valid", MovingAverageCross{5, 6}, nullptr},
        {"breakout_entry_zero", Breakout{0, 3}, "Breakout periods must be > 0"},
        {"breakout_exit_zero", Breakout{3, 0}, "Breakout periods must be > 0"},
        {"breakout_any_order", Breakout{10, 3}, nullptr},
        {"rsi_period_zero_first", rsi(0, "70", "30"), "RSI period must be > 0"},
        {"rsi_levels_equal", rsi(14, "30", "30"), "RSI thresholds: 0 < oversold < overbought < 100"},
        {"rsi_levels_equal_by_value", rsi(14, "30.00", "30"), "RSI thresholds: 0 < oversold < overbought < 100"},
        {"rsi_oversold_zero", rsi(14, "0", "70"), "RSI thresholds: 0 < oversold < overbought < 100"},
        {"rsi_oversold_negative", rsi(14, "-1", "70"), "RSI thresholds: 0 < oversold < overbought < 100"},
        {"rsi_overbought_100", rsi(14, "30", "100"), "RSI thresholds: 0 < oversold < overbought < 100"},
        {"rsi_levels_swapped", rsi(14, "70", "30"), "RSI thresholds: 0 < oversold < overbought < 100"},
        {"rsi_valid", rsi(14, "30", "70"), nullptr},
        {"rsi_valid_near_the_bounds", rsi(14, "0.01", "99.99"), nullptr},
        {"bollinger_period_zero_first", bollinger(0, "0"), "Bollinger period must be > 0"},
        {"bollinger_multiplier_zero", bollinger(20, "0.00"), "std_dev_multiplier must be > 0"},
        {"bollinger_multiplier_negative", bollinger(20, "-2"), "std_dev_multiplier must be > 0"},
        {"bollinger_valid", bollinger(20, "0.0001"), nullptr},
        {"deviation_period_zero_first", deviation(0, "5", "-5"), "Deviation rate period must be > 0"},
        {"deviation_equal", deviation(25, "5.0", "5"), "buy_threshold must be < sell_threshold"},
        {"deviation_swapped", deviation(25, "5", "-5"), "buy_threshold must be < sell_threshold"},
        {"deviation_any_sign", deviation(25, "-10", "-5"), nullptr},
        {"buy_and_hold", BuyAndHold{}, nullptr},
        {"periodic_zero", PeriodicBuy{0}, "interval_days must be > 0"},
        {"periodic_valid", PeriodicBuy{1}, nullptr},
        {"macd_fast_zero", Macd{0, 26, 9}, "MACD periods must be > 0"},
        {"macd_slow_zero", Macd{12, 0, 9}, "MACD periods must be > 0"},
        {"macd_signal_zero", Macd{12, 26, 0}, "MACD periods must be > 0"},
        {"macd_fast_equal_slow", Macd{12, 12, 9}, "fast_period must be < slow_period"},
        {"macd_fast_above_slow", Macd{26, 12, 9}, "fast_period must be < slow_period"},
        {"macd_signal_not_compared", Macd{12, 26, 100}, nullptr},
        {"stochastic_k_zero", stochastic(0, 3, "20", "80"), "Stochastic periods must be > 0"},
        {"stochastic_d_zero_first", stochastic(14, 0, "80", "20"), "Stochastic periods must be > 0"},
        {"stochastic_levels_swapped", stochastic(14, 3, "80", "20"),
         "Stochastic thresholds: 0 < oversold < overbought < 100"},
        {"stochastic_oversold_zero", stochastic(14, 3, "0", "80"),
         "Stochastic thresholds: 0 < oversold < overbought < 100"},
        {"stochastic_overbought_100", stochastic(14, 3, "20", "100.0"),
         "Stochastic thresholds: 0 < oversold < overbought < 100"},
        {"stochastic_valid", stochastic(14, 3, "20", "80"), nullptr},
        {"donchian_zero", DonchianBreakout{0}, "Donchian period must be > 0"},
        {"donchian_valid", DonchianBreakout{20}, nullptr},
    };
    // A single bar is enough because the checks do not depend on the length of the series. Valid
    // parameters with periods far beyond it still succeed and give one signal.
    const auto one_bar = closes({"100"});
    for (const auto& c : cases) {
        // Adds the row name to failures inside the loop, which otherwise would all point at the
        // same lines. A failed ASSERT leaves the whole test, so later rows do not run.
        SCOPED_TRACE(c.name);
        auto r = generate_signals(one_bar, c.params);
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->size(), 1u);
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, EngineError::Kind::InvalidParameter);
        EXPECT_EQ(r.error().message, c.error);
    }
}

// --- the rules ---------------------------------------------------------------

TEST(GenerateSignals, RulesOnSeriesThatCrossTheirThresholds) {
    // high, low, close; the channels of bar i-1 are what bar i's close breaks.
    const auto channel = hlc({{"10", "8", "9"},
                              {"11", "9", "10"},
                              {"12", "10", "11.5"},  // above the high of bars 0-1, below its own
                              {"12", "7", "8"},      // below the low of bars 1-2
                              {"9", "6.5", "7.5"}});  // inside the channel of bars 2-3
    // Stochastic over highs 100 and lows 0, so %K is the close itself.
    auto zone = [](const std::vector<std::string>& ks) {
        std::vector<std::array<std::string, 3>> rows;
        // With the range fixed at 0 to 100, a close of 15 gives (15 - 0) / (100 - 0) × 100 = 15.
        for (const auto& k : ks) rows.push_back({"100", "0", k});
        return hlc(rows);
    };
    struct Case {
        const char* name;
        std::vector<PriceBar> bars;
        StrategyParams params;
        // One letter per bar; the whole string is compared, so a missing or extra signal fails
        // too.
        const char* signals;
    };
    // Crossings need the previous bar as well as the current one. In the first row bar 3 buys
    // because 1 was below 1.5 and 2 is now above 1.5. Breakout{1, 3} on bar 3 holds because the
    // close of 8 only equals the lowest low of bars 0-2, while Breakout{2, 2} sells there, as the
    // low of bars 1-2 is 9. RSI(2) carries its averages forward: gain 1.5 and loss 0.5 read 75,
    // then a fall of 1 makes both 0.75 and reads 50.
    const Case cases[] = {
        // SMA(1) is the close; SMA(2): -, 2.5, 1.5, 1.5, 2.5, 2.5, 1.5.
        {"ma_cross_up_and_down", closes({"3", "2", "1", "2", "3", "2", "1"}), MovingAverageCross{1, 2}, "HHHBHSH"},
        {"ma_equal_before_then_above_buys_above_then_equal_does_not", closes({"1", "1", "2", "2"}),
         MovingAverageCross{1, 2}, "HHBH"},
        {"ma_long_period_beyond_the_bars", closes({"1", "2", "3", "4", "5"}), MovingAverageCross{2, 6}, "HHHHH"},
        {"breakout", channel, Breakout{2, 2}, "HHBSH"},
        {"breakout_exit_channel_of_its_own_period", channel, Breakout{1, 3}, "HHBHH"},
        {"breakout_equal_to_channel_high_nothing_one_tick_above_buys",
         closes({"10", "11", "11", "11.01", "9", "10"}), Breakout{2, 2}, "HHHBSH"},
        {"donchian", channel, DonchianBreakout{2}, "HHBSH"},
        // RSI(1) reads 0 after a fall and 100 after a rise.
        {"rsi_cross_up_and_down", closes({"5", "4", "3", "4", "5", "4"}), rsi(1, "30", "70"), "HHHBHS"},
        // RSI(2): -, -, 75, 50.
        {"rsi_previous_equal_to_overbought_no_sell", closes({"10", "13", "12", "11"}), rsi(2, "30", "75"), "HHHH"},
        {"rsi_previous_above_overbought_sells", closes({"10", "13", "12", "11"}), rsi(2, "30", "74.99"), "HHHS"},
        // RSI(2): -, -, 20, 69.23...
        {"rsi_previous_equal_to_oversold_buys", closes({"10", "11", "7", "11"}), rsi(2, "20", "70"), "HHHB"},
        {"rsi_previous_above_oversold_no_buy", closes({"10", "11", "7", "11"}), rsi(2, "19.99", "70"), "HHHH"},
        // With period 2 and multiplier 1 the bands are the two closes.
        {"bollinger_fall_through_lower_rise_through_upper", closes({"10", "12", "10", "12", "14"}),
         bollinger(2, "1"), "HHBSH"},
        {"bollinger_flat_never_signals", closes({"5", "5", "5", "5"}), bollinger(2, "2"), "HHHH"},
        // Deviation rate: -, 0, -5.26, 5.26, 4.76.
        {"deviation_rate", closes({"100", "100", "90", "100", "110"}), deviation(2, "-5", "5"), "HHBSH"},
        {"deviation_rate_zero_average_stays_hold", closes({"-1", "1", "-1", "1"}), deviation(2, "-50", "50"),
         "HHHH"},
        {"buy_and_hold_one_bar", closes({"100"}), BuyAndHold{}, "B"},
        {"buy_and_hold", closes({"100", "101", "99"}), BuyAndHold{}, "BHH"},
        {"periodic_buy_every_fifth_bar", closes(std::vector<std::string>(12, "100")), PeriodicBuy{5},
         "BHHHHBHHHHBH"},
        {"periodic_buy_largest_interval", closes({"1", "2", "3"}), PeriodicBuy{4294967295u}, "BHH"},
        // Histogram: -, -, -, 0, 0, -0.11, -0.13, -0.10, 0.04, 0.09, 0.08.
        {"macd_histogram_crosses_zero", closes({"1", "2", "3", "4", "5", "4", "3", "2", "3", "4", "5"}),
         Macd{2, 3, 2}, "HHHHHSHHBHH"},
        // %K 10, 5, 15, 90, 95, 85; %D -, 7.5, 10, 52.5, 92.5, 90.
        {"stochastic_crosses_in_the_zones", zone({"10", "5", "15", "90", "95", "85"}), stochastic(1, 2, "20", "80"),
         "HHBHHS"},
        // %K 30, 10, 25; %D -, 20, 17.5: the previous %D is not below 20.
        {"stochastic_previous_d_outside_the_zone", zone({"30", "10", "25"}), stochastic(1, 2, "20", "80"), "HHH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = generate_signals(c.bars, c.params);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(letters(*r), c.signals);
    }
}

// No kind signals before the first bar its indicators allow, and every kind
// gives exactly one signal per bar.
TEST(GenerateSignals, NoSignalBeforeTheWarmUp) {
    // The seed is fixed, but the standard leaves the algorithm of uniform_int_distribution open,
    // so the walk can differ between standard libraries. The checks therefore rely on bounds, not
    // on particular prices.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> step(-150, 150);
    std::vector<std::array<std::string, 3>> rows;
    int64_t cents = 100000;  // far enough from zero for any walk of 300 steps
    for (int i = 0; i < 300; ++i) {
        // The walk drifts by at most 300 × 150 = 45000 cents, so it stays at 55000 or above. The
        // text conversion below depends on this, since negative amounts would give negative
        // remainders.
        cents += step(rng);
        // Writes tens and units of the cents separately to keep a leading zero: 100005 becomes
        // 1000.05, not 1000.5.
        auto text = [](int64_t c) { return std::to_string(c / 100) + "." + std::to_string(c % 100 / 10) +
                                           std::to_string(c % 10); };
        rows.push_back({text(cents + 80), text(cents - 80), text(cents)});
    }
    const auto bars = hlc(rows);
    struct Case {
        const char* name;
        StrategyParams params;
        // Zero-based index of the first bar where each signal is allowed; the two differ when
        // entry and exit use different periods.
        size_t first_buy, first_sell;
    };
    // A crossing rule needs its indicator on two consecutive bars. The 10-bar average first exists
    // at index 9, so a cross is possible from 10. RSI(6) needs six changes, hence a first value at
    // 6 and a signal from 7. For MACD the slow average starts at 7, the signal line over four
    // values at 10, and the cross at 11. Stochastic 5 and 3 has its smoothed line from 6 and can
    // signal from 7. Channel rules look at earlier bars only, so they start at the period itself.
    const Case cases[] = {
        {"ma_cross", MovingAverageCross{3, 10}, 10, 10},
        {"breakout", Breakout{5, 8}, 5, 8},
        {"rsi", rsi(6, "45", "55"), 7, 7},
        {"bollinger", bollinger(9, "0.5"), 9, 9},
        {"deviation", deviation(7, "-0.2", "0.2"), 7, 7},
        {"macd", Macd{3, 8, 4}, 11, 11},
        {"stochastic", stochastic(5, 3, "50", "50.01"), 7, 7},
        {"donchian", DonchianBreakout{6}, 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = generate_signals(bars, c.params);
        ASSERT_TRUE(r.ok()) << r.error().message;
        ASSERT_EQ(r->size(), bars.size());
        // Only an early signal fails; nothing requires one on the first permitted bar.
        for (size_t i = 0; i < c.first_buy; ++i) EXPECT_NE((*r)[i], Signal::Buy) << i;
        for (size_t i = 0; i < c.first_sell; ++i) EXPECT_NE((*r)[i], Signal::Sell) << i;
        // Without this, a generator that holds on every bar would pass the two loops above.
        EXPECT_NE(letters(*r).find_first_not_of('H'), std::string::npos) << "the series should cross somewhere";
    }
}

// --- failures of the decimal steps -----------------------------------------------

TEST(GenerateSignals, DecimalOverflowEndsInCalculationError) {
    struct Case {
        const char* name;
        std::vector<PriceBar> bars;
        StrategyParams params;
        EngineError::Kind kind;
        const char* message;
    };
    // Each arithmetic row leaves the decimal range at a different step. Two maximal closes
    // overflow the sum, closes around 10^20 overflow when squared, since the limit is near 7.9 ×
    // 10^28, and a high of the maximum minus a low of its negative is twice the maximum. The last
    // row reuses the series of the first with equal periods and must report the parameters
    // instead.
    const Case cases[] = {
        {"ma_sum", closes({kMax, kMax, kMax}), MovingAverageCross{1, 2}, EngineError::Kind::CalculationError,
         "addition overflow in SMA"},
        {"bollinger_square", closes({"0", "100000000000000000000"}), bollinger(2, "2"),
         EngineError::Kind::CalculationError, "multiplication overflow in Bollinger bands"},
        {"stochastic_range", hlc({{kMax, "-" + kMax, "0"}}), stochastic(1, 1, "20", "80"),
         EngineError::Kind::CalculationError, "subtraction overflow in stochastic"},
        // The checks come first: nothing is computed for invalid parameters.
        {"checks_before_arithmetic", closes({kMax, kMax, kMax}), MovingAverageCross{2, 2},
         EngineError::Kind::InvalidParameter, "short_period must be < long_period"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = generate_signals(c.bars, c.params);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().message, c.message);
    }
}

// --- warm-up warning lines ---------------------------------------------------------

TEST(WarmupWarning, LinePerStrategy) {
    struct Case {
        const char* name;
        StrategyParams params;
        // Number of bars on hand, compared with the recommended number; having exactly that many
        // gives no line.
        uint64_t available;
        const char* line;  // nullptr: no line
    };
    // RSI asks for three times its period, so 14 gives 42. MACD asks for three times the slow
    // period plus the signal period: 3 × 26 + 9 = 87. The largest periods exceed 32 bits, as 3 ×
    // 4294967295 = 12884901885, so the calculation must be done in a wider type. Other strategies
    // give no line, however few bars there are.
    const Case cases[] = {
        {"rsi_short", rsi(14, "30", "70"), 30, "RSI(14): 42本推奨（現在30本）"},
        {"rsi_just_short", rsi(14, "30", "70"), 41, "RSI(14): 42本推奨（現在41本）"},
        {"rsi_enough", rsi(14, "30", "70"), 42, nullptr},
        {"macd_short", Macd{12, 26, 9}, 86, "MACD(slow=26): 87本推奨（現在86本）"},
        {"macd_enough", Macd{12, 26, 9}, 87, nullptr},
        {"rsi_largest_period_no_wrap", rsi(4294967295u, "30", "70"), 0,
         "RSI(4294967295): 12884901885本推奨（現在0本）"},
        {"macd_largest_periods_no_wrap", Macd{1, 4294967295u, 4294967295u}, 5,
         "MACD(slow=4294967295): 17179869180本推奨（現在5本）"},
        {"other_kinds_none", MovingAverageCross{5, 200}, 1, nullptr},
        {"buy_and_hold_none", BuyAndHold{}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = warmup_warning_line(c.params, c.available);
        if (!c.line) {
            EXPECT_FALSE(line.has_value()) << *line;
            continue;
        }
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line);
    }
}

TEST(WarmupWarning, NextLineWalksTheStrategiesInOrder) {
    // The object remembers its position between calls. With 50 bars it skips the moving average,
    // which has no advice, and goes straight from RSI(20) to MACD.
    WarmupWarningLines lines({rsi(20, "30", "70"), MovingAverageCross{5, 25}, Macd{12, 26, 9}, rsi(10, "30", "70")},
                             50);
    EXPECT_EQ(lines.next_warmup_warning_line(), "RSI(20): 60本推奨（現在50本）");
    EXPECT_EQ(lines.next_warmup_warning_line(), "MACD(slow=26): 87本推奨（現在50本）");
    EXPECT_EQ(lines.next_warmup_warning_line(), std::nullopt);  // RSI(10) wants 30: enough
    // Once the list is used up, further calls keep returning nothing instead of starting over.
    EXPECT_EQ(lines.next_warmup_warning_line(), std::nullopt);

    // An empty list is already at its end, so the first call returns nothing.
    WarmupWarningLines none({}, 0);
    EXPECT_EQ(none.next_warmup_warning_line(), std::nullopt);
}

}  // namespace
}  // namespace kovalo::engine
