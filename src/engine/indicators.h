// The technical indicators the signal generators read: moving averages,
// rolling extremes, RSI, Bollinger bands, deviation rate, MACD and the
// stochastic oscillator, all in 96-bit decimal arithmetic.
//
// A series has exactly one entry per input value, index for index, and an
// entry is absent while the indicator is not defined there. A window of
// period p at index i covers entries i-p+1 ... i, so windowed series begin at
// index p-1. A period of 0 defines nothing (every entry absent); any other
// period is accepted, however large, and costs no more than the input's size.
//
// The order of the decimal operations below is part of each indicator: it
// decides the last digits of values rounded at the 96-bit edge. A decimal
// result outside the 96-bit range, or a division by zero the guards do not
// exclude, ends the computation with CalculationError naming the operation;
// nothing partial is returned.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/decimal.h"
#include "core/result.h"
#include "engine/model.h"

namespace kovalo::engine {

using Series = std::vector<std::optional<Decimal>>;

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

// Running sum in index order (add value i, subtract value i-p), then sum / p.
Result<Series, EngineError> compute_sma(std::span<const Decimal> values, uint32_t period);

// alpha = 2 / (p+1); seeded at index p-1 with the average of the first p
// values, then value × alpha + previous × (1 - alpha). All absent with fewer
// than p values.
Result<Series, EngineError> compute_ema(std::span<const Decimal> values, uint32_t period);

// The largest / smallest value of each window. Selections, not arithmetic:
// these never fail, the Result only keeps the indicators' shape uniform.
Result<Series, EngineError> compute_rolling_max(std::span<const Decimal> values, uint32_t period);
Result<Series, EngineError> compute_rolling_min(std::span<const Decimal> values, uint32_t period);

// Wilder's RSI: present from index p on when p < number of closes; 100 when
// the average loss is zero (no losses, also a flat series).
Result<Series, EngineError> compute_rsi(std::span<const Decimal> closes, uint32_t period);

// SMA ± multiplier × population standard deviation of the window.
Result<BollingerSeries, EngineError> compute_bollinger_bands(std::span<const Decimal> closes, uint32_t period,
                                                             const Decimal& multiplier);

// (close - sma) / sma × 100, absent where the average is absent or zero.
Result<Series, EngineError> compute_deviation_rate(std::span<const Decimal> closes, uint32_t period);

// MACD line = EMA(fast) - EMA(slow); the signal line is the EMA over the
// present MACD values alone, placed back at their indices; histogram =
// MACD - signal.
Result<MacdSeries, EngineError> compute_macd(std::span<const Decimal> closes, uint32_t fast_period,
                                             uint32_t slow_period, uint32_t signal_period);

// %K = (close - lowest low) / (highest high - lowest low) × 100 over k bars,
// exactly 50 when the range is zero; %D is the SMA over the present %K values
// alone, placed back at their indices. The three lists must be equally long.
Result<StochasticSeries, EngineError> compute_stochastic(std::span<const Decimal> highs,
                                                         std::span<const Decimal> lows,
                                                         std::span<const Decimal> closes, uint32_t k_period,
                                                         uint32_t d_period);

// Newton's iteration from v/2 (v itself when v/2 is zero) until two successive
// iterates are equal, at most 1000 rounds (then the last iterate stands).
// The Bollinger bands' square root; its last digits may differ from
// Decimal::sqrt, which rounds the exact root.
Result<Decimal, EngineError> newton_sqrt(const Decimal& v);

}  // namespace kovalo::engine
