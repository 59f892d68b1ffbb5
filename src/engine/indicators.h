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
#include "engine/recycled_buffer.h"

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

// --- the same indicators as the signal generators read them ----------------
//
// Each column function takes exactly the decimal steps of its compute_*
// namesake, in the same order, and fails with the same error; the compute_*
// functions are these columns spread into a Series.

using DecimalBuffer = RecycledBuffer<Decimal>;

// A series in which every entry from first() on is present, and none
// before it (first() == size() when none is); only the deviation rate's may
// have gaps, where its average is zero.
class Column {
public:
    Column() = default;
    // `n` entries of which the first `first` are absent; the rest follow
    // through push() / push_gap(), in index order.
    Column(size_t n, size_t first) : first_(first < n ? first : n), n_(n), values_(n_ - first_) {}

    size_t size() const { return n_; }
    size_t first() const { return first_; }
    bool has(size_t i) const { return i >= first_ && (gaps_.empty() || gaps_[i - first_] == 0); }
    // The entry at i, which must be present.
    const Decimal& operator[](size_t i) const { return values_.list()[i - first_]; }
    // The entries from first() on, without gaps only when it has none.
    std::span<const Decimal> tail() const { return values_.list(); }
    bool has_gaps() const { return !gaps_.empty(); }

    void push(const Decimal& v) {
        values_.list().push_back(v);
        if (!gaps_.empty()) gaps_.push_back(0);
    }
    void push_gap();

    // The same entries as the first ones of a column of n entries of which
    // the first `offset` are absent (a series computed over another's
    // present entries, put back at their indices).
    Column placed_at(size_t offset, size_t n) &&;

    Series to_series() const;

private:
    size_t first_ = 0;
    size_t n_ = 0;
    DecimalBuffer values_;
    std::vector<uint8_t> gaps_;  // empty while there is none
};

struct BollingerColumns {
    Column upper;
    Column lower;
};
struct MacdColumns {
    Column macd;
    Column signal;
    Column histogram;
};
struct StochasticColumns {
    Column k;
    Column d;
};

Result<Column, EngineError> sma_column(std::span<const Decimal> values, uint32_t period);
Result<Column, EngineError> ema_column(std::span<const Decimal> values, uint32_t period);
Column rolling_max_column(std::span<const Decimal> values, uint32_t period);
Column rolling_min_column(std::span<const Decimal> values, uint32_t period);
Result<Column, EngineError> rsi_column(std::span<const Decimal> closes, uint32_t period);
Result<BollingerColumns, EngineError> bollinger_columns(std::span<const Decimal> closes, uint32_t period,
                                                        const Decimal& multiplier);
Result<Column, EngineError> deviation_rate_column(std::span<const Decimal> closes, uint32_t period);
Result<MacdColumns, EngineError> macd_columns(std::span<const Decimal> closes, uint32_t fast_period,
                                              uint32_t slow_period, uint32_t signal_period);
Result<StochasticColumns, EngineError> stochastic_columns(std::span<const Decimal> highs,
                                                          std::span<const Decimal> lows,
                                                          std::span<const Decimal> closes, uint32_t k_period,
                                                          uint32_t d_period);

// The same over indicators already computed (the SMA, the two EMAs, the
// highest highs and lowest lows of k bars), for callers that share them.
Result<BollingerColumns, EngineError> bollinger_columns(std::span<const Decimal> closes, uint32_t period,
                                                        const Decimal& multiplier, const Column& mean);
Result<Column, EngineError> deviation_rate_column(std::span<const Decimal> closes, const Column& mean);
Result<MacdColumns, EngineError> macd_columns(const Column& fast, const Column& slow, uint32_t signal_period);
Result<StochasticColumns, EngineError> stochastic_columns(std::span<const Decimal> closes, const Column& highest,
                                                          const Column& lowest, uint32_t d_period);

// Newton's iteration from v/2 (v itself when v/2 is zero) until two successive
// iterates are equal, at most 1000 rounds (then the last iterate stands).
// The Bollinger bands' square root; its last digits may differ from
// Decimal::sqrt, which rounds the exact root.
Result<Decimal, EngineError> newton_sqrt(const Decimal& v);

}  // namespace kovalo::engine
