// The run's metrics, reduced from its closed trades and its equity curve.
// Fractions, not percentages (0.12 is 12 %), except the Sharpe ratio, the
// profit factor and the two averages. Everything is decimal except the CAGR
// and the Sharpe ratio, which go through double precision and fall back to 0
// when the double result cannot be read back as a decimal.
#pragma once

#include <cstdint>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/result.h"
#include "engine/model.h"

namespace kovalo::engine {

struct RunMetrics {
    Decimal total_return;
    Decimal cagr;
    Decimal max_drawdown;   // 0 or below
    Decimal win_rate;
    uint32_t trade_count = 0;
    Decimal sharpe_ratio;   // annualised with the square root of 252
    Decimal profit_factor;  // 9999 for profits without any loss
    Decimal avg_profit;     // 0 or above
    Decimal avg_loss;       // 0 or below
};

// `first_date` and `last_date` are the dates of the run's first and last
// bar; the final equity is the curve's last value (initial_cash for an empty
// curve). Every ratio is guarded against a zero divisor, so only a decimal
// result beyond the 96-bit range gives CalculationError.
Result<RunMetrics, EngineError> compute_metrics(const std::vector<Trade>& trades,
                                                const std::vector<Decimal>& equity_curve, const Decimal& initial_cash,
                                                const Date& first_date, const Date& last_date);

}  // namespace kovalo::engine
