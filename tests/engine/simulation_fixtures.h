// Small builders for the simulation, fill and metric tests: decimals from
// text, bars on consecutive days, and a run configuration without costs that
// each test adjusts.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "engine/model.h"

namespace kovalo::engine::testing {

inline Decimal D(std::string_view text) {
    const std::optional<Decimal> d = Decimal::parse(text);
    if (!d) ADD_FAILURE() << "bad decimal text in test: " << text;
    return d.value_or(Decimal());
}

// 2024-01-01 plus `offset` days.
inline Date day(int offset) {
    return add_days(Date{std::chrono::year{2024}, std::chrono::month{1}, std::chrono::day{1}}, offset);
}

// Bar `index` dated day(index).
inline PriceBar bar(int index, std::string_view open, std::string_view high, std::string_view low,
                    std::string_view close) {
    return PriceBar{day(index), D(open), D(high), D(low), D(close), 1000};
}

// A bar that trades at one price all day.
inline PriceBar flat_bar(int index, std::string_view price) { return bar(index, price, price, price, price); }

// Market orders, FixedShares `shares`, no costs, no exits, lot 1.
inline EngineConfig plain_config(std::string_view cash = "10000", int64_t shares = 10) {
    EngineConfig c;
    c.position_sizing = PositionSizing{SizingType::FixedShares, shares, std::nullopt};
    c.strategies = {BuyAndHold{}};
    c.backtest_id = 7;
    c.instrument_id = 42;
    c.initial_cash = D(cash);
    c.commission = CommissionConfig{Decimal(), Decimal()};
    c.slippage = SlippageConfig{Decimal()};
    c.lot_size = 1;
    return c;
}

inline std::vector<Decimal> decimals(std::initializer_list<std::string_view> texts) {
    std::vector<Decimal> out;
    for (std::string_view t : texts) out.push_back(D(t));
    return out;
}

// "B", "S", "H" per signal, so signal lists compare and print as text.
inline std::string signals_text(const std::vector<Signal>& signals) {
    std::string out;
    for (Signal s : signals) out += s == Signal::Buy ? 'B' : s == Signal::Sell ? 'S' : 'H';
    return out;
}

// The fields of a closed trade as a test states them; decimals compare by
// value.
struct ExpectedTrade {
    int entry_day;
    int exit_day;
    std::string_view entry_price;
    std::string_view exit_price;
    int64_t quantity;
    std::string_view net_profit;
    std::string_view direction;
};

inline void expect_trade(const Trade& t, const ExpectedTrade& e) {
    EXPECT_EQ(format_date(t.entry_date), format_date(day(e.entry_day)));
    EXPECT_EQ(format_date(t.exit_date), format_date(day(e.exit_day)));
    EXPECT_EQ(t.entry_price, D(e.entry_price));
    EXPECT_EQ(t.exit_price, D(e.exit_price));
    EXPECT_EQ(t.quantity, e.quantity);
    EXPECT_EQ(t.net_profit, D(e.net_profit));
    EXPECT_EQ(t.direction, e.direction);
}

constexpr Signal B = Signal::Buy;
constexpr Signal S = Signal::Sell;
constexpr Signal H = Signal::Hold;

}  // namespace kovalo::engine::testing
