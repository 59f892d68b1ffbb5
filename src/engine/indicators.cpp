// Indicator series over decimal lists. Each function is one pass over its
// input in index order; the decimal steps follow the indicator's definition
// exactly, since their order decides the digits rounded at the 96-bit edge.
//
// Periods are taken as unsigned 64-bit quantities wherever they enter
// arithmetic (p + 1, p - 1), and no buffer is sized by a period alone, so any
// 32-bit period is safe.
#include "engine/indicators.h"

#include <algorithm>

#include "engine/decimal_steps.h"
#include "engine/settled_root.h"

namespace kovalo::engine {
namespace {

const Decimal kOne = Decimal::from_i64(1);
const Decimal kTwo = Decimal::from_i64(2);
const Decimal kFifty = Decimal::from_i64(50);
const Decimal kHundred = Decimal::from_i64(100);

// Indices of a window's candidates for its extreme, oldest first, in a ring
// of min(period, n) slots: every index held lies in the current window and
// in the input, so neither bound can be exceeded.
class IndexRing {
public:
    explicit IndexRing(size_t capacity) : slots_(capacity) {}

    bool empty() const { return size_ == 0; }
    size_t front() const { return slots_[head_]; }
    size_t back() const { return slots_[wrap(head_ + size_ - 1)]; }
    void pop_front() {
        head_ = wrap(head_ + 1);
        --size_;
    }
    void pop_back() { --size_; }
    void push_back(size_t index) {
        slots_[wrap(head_ + size_)] = index;
        ++size_;
    }

private:
    size_t wrap(size_t pos) const { return pos >= slots_.size() ? pos - slots_.size() : pos; }

    std::vector<size_t> slots_;
    size_t head_ = 0;
    size_t size_ = 0;
};

// Monotonic queue: a value that a newer one dominates can never again be the
// window's extreme, so it is dropped. The values picked are exactly those a
// rescan of the window finds (equal values are interchangeable: every reader
// compares them by value).
template <class Dominated>
Series rolling_extreme(std::span<const Decimal> values, uint32_t period, Dominated dominated) {
    const size_t n = values.size();
    Series out(n);
    if (period == 0 || n == 0) return out;
    IndexRing ring(std::min<size_t>(period, n));
    for (size_t i = 0; i < n; ++i) {
        while (!ring.empty() && ring.front() + period <= i) ring.pop_front();
        while (!ring.empty() && dominated(values[ring.back()], values[i])) ring.pop_back();
        ring.push_back(i);
        if (i + 1 >= period) out[i] = values[ring.front()];
    }
    return out;
}

// The present entries of a series as a list without gaps, and where each
// stood, so that a derived series can be computed over them and put back.
struct Compacted {
    std::vector<Decimal> values;
    std::vector<size_t> positions;
};

Compacted compact(const Series& s) {
    Compacted c;
    c.values.reserve(s.size());
    c.positions.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i]) {
            c.values.push_back(*s[i]);
            c.positions.push_back(i);
        }
    }
    return c;
}

Series place_back(const Series& derived, const std::vector<size_t>& positions, size_t n) {
    Series out(n);
    for (size_t k = 0; k < derived.size(); ++k) out[positions[k]] = derived[k];
    return out;
}

// A value as a signed integer count of 10^-scale, when its mantissa fits
// 64 bits; `fits` is false otherwise.
struct ScaledInteger {
    uint64_t magnitude = 0;
    uint32_t scale = 0;
    bool negative = false;
    bool fits = false;
};

std::vector<ScaledInteger> scaled_integers(std::span<const Decimal> values) {
    std::vector<ScaledInteger> out(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const Decimal::Mantissa m = values[i].mantissa();
        out[i] = {static_cast<uint64_t>(m), values[i].scale(), values[i].is_negative(), (m >> 64) == 0};
    }
    return out;
}

constexpr uint64_t kPow10[15] = {1,           10,           100,           1000,           10000,
                                 100000,      1000000,      10000000,      100000000,      1000000000,
                                 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000};

// The sum of (value - mean)^2 over values[from, to) in integers, when every
// step of the decimal sum (deviation, square, running total) is exact: then
// its value and its scale, twice the largest scale among the window and the
// mean, are exactly those of the decimal steps. Empty when any step would
// round, overflow or need a scale beyond 28; the caller then takes them.
std::optional<Decimal> exact_squares(const std::vector<ScaledInteger>& values, size_t from, size_t to,
                                     const Decimal& mean) {
    using u128 = Decimal::Mantissa;
    __extension__ typedef __int128 i128;
    if ((mean.mantissa() >> 64) != 0) return std::nullopt;
    uint32_t scale = mean.scale();
    for (size_t j = from; j < to; ++j) {
        if (!values[j].fits) return std::nullopt;
        scale = std::max(scale, values[j].scale);
    }
    if (scale > Decimal::kMaxScale / 2) return std::nullopt;
    // Aligned to `scale` every value stays below 2^64 * 10^14 < 2^111.
    const i128 m = static_cast<i128>(static_cast<u128>(static_cast<uint64_t>(mean.mantissa())) *
                                     kPow10[scale - mean.scale()]) *
                   (mean.is_negative() ? -1 : 1);
    u128 sum = 0;
    for (size_t j = from; j < to; ++j) {
        const ScaledInteger& v = values[j];
        const i128 x = static_cast<i128>(static_cast<u128>(v.magnitude) * kPow10[scale - v.scale]) * (v.negative ? -1 : 1);
        const i128 d = x - m;
        const u128 magnitude = static_cast<u128>(d < 0 ? -d : d);
        // Beyond 2^48 the square alone passes 96 bits.
        if (magnitude >= (u128{1} << 48)) return std::nullopt;
        sum += magnitude * magnitude;
        if (sum > Decimal::kMaxMantissa) return std::nullopt;
    }
    return Decimal::from_parts(sum, 2 * scale, false);
}

Result<Decimal, EngineError> rsi_value(const DecimalSteps& ar, const Decimal& avg_gain, const Decimal& avg_loss) {
    if (avg_loss.is_zero()) return kHundred;
    KV_TRY(const Decimal rs, ar.div(avg_gain, avg_loss));
    KV_TRY(const Decimal denominator, ar.add(kOne, rs));
    KV_TRY(const Decimal part, ar.div(kHundred, denominator));
    return ar.sub(kHundred, part);
}

}  // namespace

Result<Series, EngineError> compute_sma(std::span<const Decimal> values, uint32_t period) {
    const DecimalSteps ar("SMA");
    const size_t n = values.size();
    Series out(n);
    if (period == 0 || period > n) return out;
    const Decimal divisor = Decimal::from_u64(period);
    Decimal sum;
    for (size_t i = 0; i < n; ++i) {
        KV_TRY(sum, ar.add(sum, values[i]));
        if (i >= period) {
            KV_TRY(sum, ar.sub(sum, values[i - period]));
        }
        if (i + 1 >= period) {
            KV_TRY(out[i], ar.div(sum, divisor));
        }
    }
    return out;
}

Result<Series, EngineError> compute_ema(std::span<const Decimal> values, uint32_t period) {
    const DecimalSteps ar("EMA");
    const size_t n = values.size();
    Series out(n);
    if (period == 0 || period > n) return out;
    KV_TRY(const Decimal alpha, ar.div(kTwo, Decimal::from_u64(uint64_t{period} + 1)));
    KV_TRY(const Decimal keep, ar.sub(kOne, alpha));
    Decimal sum;
    for (size_t i = 0; i < period; ++i) {
        KV_TRY(sum, ar.add(sum, values[i]));
    }
    KV_TRY(Decimal ema, ar.div(sum, Decimal::from_u64(period)));
    out[period - 1] = ema;
    for (size_t i = period; i < n; ++i) {
        KV_TRY(const Decimal fresh, ar.mul(values[i], alpha));
        KV_TRY(const Decimal carried, ar.mul(ema, keep));
        KV_TRY(ema, ar.add(fresh, carried));
        out[i] = ema;
    }
    return out;
}

Result<Series, EngineError> compute_rolling_max(std::span<const Decimal> values, uint32_t period) {
    return rolling_extreme(values, period, [](const Decimal& old, const Decimal& fresh) { return old <= fresh; });
}

Result<Series, EngineError> compute_rolling_min(std::span<const Decimal> values, uint32_t period) {
    return rolling_extreme(values, period, [](const Decimal& old, const Decimal& fresh) { return old >= fresh; });
}

Result<Series, EngineError> compute_rsi(std::span<const Decimal> closes, uint32_t period) {
    const DecimalSteps ar("RSI");
    const size_t n = closes.size();
    Series out(n);
    if (period == 0 || period >= n) return out;

    struct Move {
        Decimal gain, loss;
    };
    auto move_at = [&](size_t j) -> Result<Move, EngineError> {
        KV_TRY(const Decimal change, ar.sub(closes[j + 1], closes[j]));
        if (change.is_positive()) return Move{change, Decimal()};
        return Move{Decimal(), change.abs()};
    };

    Decimal gain_sum, loss_sum;
    for (size_t j = 0; j < period; ++j) {
        KV_TRY(const Move m, move_at(j));
        KV_TRY(gain_sum, ar.add(gain_sum, m.gain));
        KV_TRY(loss_sum, ar.add(loss_sum, m.loss));
    }
    const Decimal divisor = Decimal::from_u64(period);
    const Decimal weight = Decimal::from_u64(uint64_t{period} - 1);
    KV_TRY(Decimal avg_gain, ar.div(gain_sum, divisor));
    KV_TRY(Decimal avg_loss, ar.div(loss_sum, divisor));
    KV_TRY(out[period], rsi_value(ar, avg_gain, avg_loss));

    for (size_t j = period; j + 1 < n; ++j) {
        KV_TRY(const Move m, move_at(j));
        KV_TRY(const Decimal gain_weighted, ar.mul(avg_gain, weight));
        KV_TRY(const Decimal gain_total, ar.add(gain_weighted, m.gain));
        KV_TRY(avg_gain, ar.div(gain_total, divisor));
        KV_TRY(const Decimal loss_weighted, ar.mul(avg_loss, weight));
        KV_TRY(const Decimal loss_total, ar.add(loss_weighted, m.loss));
        KV_TRY(avg_loss, ar.div(loss_total, divisor));
        KV_TRY(out[j + 1], rsi_value(ar, avg_gain, avg_loss));
    }
    return out;
}

Result<Decimal, EngineError> newton_sqrt(const Decimal& v) {
    const DecimalSteps ar("square root");
    if (v.is_zero()) return Decimal();
    if (v.is_negative()) return fail(EngineError::calculation("square root of a negative number"));
    // Almost every v: where the rounds below provably end, without them.
    if (const std::optional<Decimal> settled = settled_newton_root(v)) return *settled;
    KV_TRY(Decimal x, ar.div(v, kTwo));
    if (x.is_zero()) x = v;
    // Rounding can leave the iterates alternating between two neighbours;
    // the bound ends that with the last iterate.
    // The steps go straight to Decimal, whose results carry no message; a
    // step that fails is taken again through `ar` for its error, which it
    // meets again (the steps are pure).
    for (int round = 0; round < 1000; ++round) {
        const auto quotient = v.div(x);
        if (!quotient.ok()) [[unlikely]] return ar.div(v, x);
        const auto sum = x.add(quotient.value());
        if (!sum.ok()) [[unlikely]] return ar.add(x, quotient.value());
        const auto next = sum.value().div(kTwo);
        if (!next.ok()) [[unlikely]] return ar.div(sum.value(), kTwo);
        if (next.value() == x) break;
        x = next.value();
    }
    return x;
}

Result<BollingerSeries, EngineError> compute_bollinger_bands(std::span<const Decimal> closes, uint32_t period,
                                                             const Decimal& multiplier) {
    const DecimalSteps ar("Bollinger bands");
    const size_t n = closes.size();
    KV_TRY(const Series mean, compute_sma(closes, period));
    BollingerSeries out{Series(n), Series(n)};
    if (period == 0) return out;
    const Decimal divisor = Decimal::from_u64(period);
    const std::vector<ScaledInteger> integers = scaled_integers(closes);
    // The window is rescanned for every entry: a rolling sum of squares would
    // round differently from the deviations around each entry's own mean.
    for (size_t i = period - 1; i < n; ++i) {
        if (!mean[i]) continue;
        const Decimal& m = *mean[i];
        std::optional<Decimal> exact = exact_squares(integers, i + 1 - period, i + 1, m);
        if (!exact) {
            Decimal squares;
            for (size_t j = i + 1 - period; j <= i; ++j) {
                KV_TRY(const Decimal deviation, ar.sub(closes[j], m));
                KV_TRY(const Decimal square, ar.mul(deviation, deviation));
                KV_TRY(squares, ar.add(squares, square));
            }
            exact = squares;
        }
        const Decimal squares = *exact;
        KV_TRY(const Decimal variance, ar.div(squares, divisor));
        KV_TRY(const Decimal sd, newton_sqrt(variance));
        KV_TRY(const Decimal width, ar.mul(multiplier, sd));
        KV_TRY(out.upper[i], ar.add(m, width));
        KV_TRY(out.lower[i], ar.sub(m, width));
    }
    return out;
}

Result<Series, EngineError> compute_deviation_rate(std::span<const Decimal> closes, uint32_t period) {
    const DecimalSteps ar("deviation rate");
    KV_TRY(const Series mean, compute_sma(closes, period));
    Series out(closes.size());
    for (size_t i = 0; i < closes.size(); ++i) {
        if (!mean[i] || mean[i]->is_zero()) continue;
        // Divided before the ×100: the order fixes the rounded digits.
        KV_TRY(const Decimal distance, ar.sub(closes[i], *mean[i]));
        KV_TRY(const Decimal ratio, ar.div(distance, *mean[i]));
        KV_TRY(out[i], ar.mul(ratio, kHundred));
    }
    return out;
}

Result<MacdSeries, EngineError> compute_macd(std::span<const Decimal> closes, uint32_t fast_period,
                                             uint32_t slow_period, uint32_t signal_period) {
    const DecimalSteps ar("MACD");
    const size_t n = closes.size();
    KV_TRY(const Series fast, compute_ema(closes, fast_period));
    KV_TRY(const Series slow, compute_ema(closes, slow_period));
    MacdSeries out{Series(n), Series(n), Series(n)};
    for (size_t i = 0; i < n; ++i) {
        if (fast[i] && slow[i]) {
            KV_TRY(out.macd[i], ar.sub(*fast[i], *slow[i]));
        }
    }
    const Compacted present = compact(out.macd);
    KV_TRY(const Series signal, compute_ema(present.values, signal_period));
    out.signal = place_back(signal, present.positions, n);
    for (size_t i = 0; i < n; ++i) {
        if (out.macd[i] && out.signal[i]) {
            KV_TRY(out.histogram[i], ar.sub(*out.macd[i], *out.signal[i]));
        }
    }
    return out;
}

Result<StochasticSeries, EngineError> compute_stochastic(std::span<const Decimal> highs,
                                                         std::span<const Decimal> lows,
                                                         std::span<const Decimal> closes, uint32_t k_period,
                                                         uint32_t d_period) {
    const DecimalSteps ar("stochastic");
    const size_t n = closes.size();
    if (highs.size() != n || lows.size() != n) {
        return fail(EngineError::invalid_parameter("highs, lows and closes must have the same length"));
    }
    KV_TRY(const Series highest, compute_rolling_max(highs, k_period));
    KV_TRY(const Series lowest, compute_rolling_min(lows, k_period));
    StochasticSeries out{Series(n), Series(n)};
    for (size_t i = 0; i < n; ++i) {
        if (!highest[i] || !lowest[i]) continue;
        KV_TRY(const Decimal range, ar.sub(*highest[i], *lowest[i]));
        // A window without any price movement sits in the middle.
        if (range.is_zero()) {
            out.k[i] = kFifty;
            continue;
        }
        KV_TRY(const Decimal above, ar.sub(closes[i], *lowest[i]));
        KV_TRY(const Decimal ratio, ar.div(above, range));
        KV_TRY(out.k[i], ar.mul(ratio, kHundred));
    }
    const Compacted present = compact(out.k);
    KV_TRY(const Series d, compute_sma(present.values, d_period));
    out.d = place_back(d, present.positions, n);
    return out;
}

}  // namespace kovalo::engine
