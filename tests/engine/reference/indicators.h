// The indicators and metrics exactly as they stood before their speed work,
// over the reference decimal: the differential test's old path. The bodies
// in indicators.cpp and metrics.cpp are the program's earlier code, changed
// only in the types they name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/model.h"
#include "engine/reference/decimal.h"

namespace kovalo::engine::reference {

using Decimal = ::kovalo::reference::Decimal;
using DecimalError = ::kovalo::reference::DecimalError;
using Series = std::vector<std::optional<Decimal>>;

// Carries the two outer bands only, so a caller that also wants a middle line must get it
// separately.
struct BollingerSeries {
    Series upper;
    Series lower;
};

struct MacdSeries {
    Series macd;
    Series signal;
    Series histogram;
};

struct StochasticSeries {
    Series k;
    Series d;
};

// Wraps Decimal arithmetic so that a failed step comes back as an EngineError naming the
// calculation it happened in. Each operation hands the raw result and its own label to check,
// which does the translation.
class DecimalSteps {
public:
    // Keeps the pointer and copies no text, so the string must outlive this object; a string
    // literal does. It must not be null, because check builds its messages from it.
    explicit constexpr DecimalSteps(const char* where) : where_(where) {}

    Result<Decimal, EngineError> add(const Decimal& a, const Decimal& b) const { return check(a.add(b), "addition"); }
    Result<Decimal, EngineError> sub(const Decimal& a, const Decimal& b) const { return check(a.sub(b), "subtraction"); }
    Result<Decimal, EngineError> mul(const Decimal& a, const Decimal& b) const {
        return check(a.mul(b), "multiplication");
    }
    Result<Decimal, EngineError> div(const Decimal& a, const Decimal& b) const { return check(a.div(b), "division"); }

private:
    // The label op appears only in the overflow message. With where_ set to "RSI", a mul that
    // overflows gives "multiplication overflow in RSI", while a zero divisor gives "division by
    // zero in RSI". Any error other than DivisionByZero is reported as overflow, so a new
    // DecimalError value would need its own branch here.
    Result<Decimal, EngineError> check(Result<Decimal, DecimalError>&& r, const char* op) const {
        // A named rvalue reference is an lvalue, so the move is needed to take the value out of r
        // as an rvalue.
        if (r.ok()) return std::move(r).value();
        if (r.error() == DecimalError::DivisionByZero) {
            return fail(EngineError::calculation(std::string("division by zero in ") + where_));
        }
        return fail(EngineError::calculation(std::string(op) + " overflow in " + where_));
    }

    const char* where_;
};

// The spans here and below are views: the caller's storage must stay alive during the call. An
// unsigned period rules out negatives but still admits zero.
Result<Series, EngineError> compute_sma(std::span<const Decimal> values, uint32_t period);
Result<Series, EngineError> compute_ema(std::span<const Decimal> values, uint32_t period);
Result<Series, EngineError> compute_rolling_max(std::span<const Decimal> values, uint32_t period);
Result<Series, EngineError> compute_rolling_min(std::span<const Decimal> values, uint32_t period);
Result<Series, EngineError> compute_rsi(std::span<const Decimal> closes, uint32_t period);
Result<Decimal, EngineError> newton_sqrt(const Decimal& v);
Result<BollingerSeries, EngineError> compute_bollinger_bands(std::span<const Decimal> closes, uint32_t period,
                                                             const Decimal& multiplier);
Result<Series, EngineError> compute_deviation_rate(std::span<const Decimal> closes, uint32_t period);
// The three periods share one type, so swapped arguments compile silently.
Result<MacdSeries, EngineError> compute_macd(std::span<const Decimal> closes, uint32_t fast_period,
                                             uint32_t slow_period, uint32_t signal_period);
Result<StochasticSeries, EngineError> compute_stochastic(std::span<const Decimal> highs,
                                                         std::span<const Decimal> lows,
                                                         std::span<const Decimal> closes, uint32_t k_period,
                                                         uint32_t d_period);

struct RunMetrics {
    Decimal total_return;
    Decimal cagr;
    Decimal max_drawdown;
    Decimal win_rate;
    // A plain integer member has no value of its own under default initialization, hence the
    // explicit zero.
    uint32_t trade_count = 0;
    Decimal sharpe_ratio;
    Decimal profit_factor;
    Decimal avg_profit;
    Decimal avg_loss;
};

// The trades enter through their net profits alone, all the metrics read.
Result<RunMetrics, EngineError> compute_metrics(const std::vector<Decimal>& net_profits,
                                                const std::vector<Decimal>& equity_curve, const Decimal& initial_cash,
                                                const Date& first_date, const Date& last_date);

}  // namespace kovalo::engine::reference
