// Indicator series over decimal lists. Each function is one pass over its
// input in index order; the decimal steps follow the indicator's definition
// exactly, since their order decides the digits rounded at the 96-bit edge.
//
// Periods are taken as unsigned 64-bit quantities wherever they enter
// arithmetic (p + 1, p - 1), and no buffer is sized by a period alone, so any
// 32-bit period is safe.
//
// The columns hold only their present entries, written once each: a Series
// of 10,000 optional entries costs more to allocate and fill than most of
// the arithmetic written into it.
#include "engine/indicators.h"

#include <algorithm>
#include <optional>
#include <utility>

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
// compares them by value). `key` maps an index to what is compared.
template <class Key, class Dominated>
Column rolling_extreme(std::span<const Decimal> values, uint32_t period, Key key, Dominated dominated) {
    const size_t n = values.size();
    Column out(n, period - 1);
    IndexRing ring(std::min<size_t>(period, n));
    for (size_t i = 0; i < n; ++i) {
        while (!ring.empty() && ring.front() + period <= i) ring.pop_front();
        while (!ring.empty() && dominated(key(ring.back()), key(i))) ring.pop_back();
        ring.push_back(i);
        if (i + 1 >= period) out.push(values[ring.front()]);
    }
    return out;
}

// The same selection in blocks of `period` indices (van Herk / Gil-Werman):
// a window that does not start a block is the tail of one block and the
// head of the next, whose extremes are running selections from the block's
// edges. `later(a, b)` for a < b tells whether b takes a's place, as a
// fresh value pops an old one from the queue, so every selection is the
// latest index holding the extreme, which is what the queue's front is.
// Three comparisons a value, none of them deciding a branch.
template <class Key, class Dominated>
Column rolling_extreme_in_blocks(std::span<const Decimal> values, uint32_t period, Key key, Dominated dominated) {
    const size_t n = values.size();
    Column out(n, period - 1);
    if (period > n) return out;
    const auto pick = [&](size_t earlier, size_t later) { return dominated(key(earlier), key(later)) ? later : earlier; };
    RecycledBuffer<size_t> heads_buffer(n), tails_buffer(n);
    std::vector<size_t>& heads = heads_buffer.list();  // block start ... j
    std::vector<size_t>& tails = tails_buffer.list();  // j ... block end
    heads.resize(n);
    tails.resize(n);
    for (size_t j = 0; j < n; ++j) heads[j] = j % period == 0 ? j : pick(heads[j - 1], j);
    for (size_t j = n; j-- > 0;) tails[j] = (j + 1) % period == 0 || j + 1 == n ? j : pick(j, tails[j + 1]);
    for (size_t i = period - 1; i < n; ++i) {
        const size_t start = i + 1 - period;
        const size_t best = start % period == 0 ? heads[i] : pick(tails[start], heads[i]);
        out.push(values[best]);
    }
    return out;
}

__extension__ typedef __int128 SignedWide;

// Every value as a signed count of 10^-S, S the largest scale among them,
// when each fits comfortably in 128 bits: then these integers order exactly
// as the values do, and compare in two instructions. Empty otherwise.
std::optional<RecycledBuffer<SignedWide>> common_scale_integers(std::span<const Decimal> values) {
    using u128 = Decimal::Mantissa;
    uint32_t scale = 0;
    for (const Decimal& v : values) scale = std::max(scale, v.scale());
    RecycledBuffer<SignedWide> buffer(values.size());
    std::vector<SignedWide>& out = buffer.list();
    out.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const Decimal& v = values[i];
        u128 m = v.mantissa();
        // Below 2^120 before each ×10 keeps the result below 2^124.
        for (uint32_t k = v.scale(); k < scale; ++k) {
            if (m >= (u128{1} << 120)) return std::nullopt;
            m *= 10;
        }
        out[i] = v.is_negative() ? -static_cast<SignedWide>(m) : static_cast<SignedWide>(m);
    }
    return buffer;
}

template <class Dominated>
Column rolling_extreme(std::span<const Decimal> values, uint32_t period, Dominated dominated) {
    if (period == 0 || values.empty()) return Column(values.size(), values.size());
    // Keys compare without branches; values too wide for them go through
    // the queue, which compares each value with few others.
    if (const auto integers = common_scale_integers(values)) {
        const SignedWide* keys = integers->list().data();
        return rolling_extreme_in_blocks(values, period, [keys](size_t i) { return keys[i]; }, dominated);
    }
    return rolling_extreme(values, period, [values](size_t i) -> const Decimal& { return values[i]; }, dominated);
}

// A value as a signed integer count of 10^-scale, when its mantissa fits
// 64 bits; `fits` is false otherwise.
struct ScaledInteger {
    uint64_t magnitude = 0;
    uint32_t scale = 0;
    bool negative = false;
    bool fits = false;
};

RecycledBuffer<ScaledInteger> scaled_integers(std::span<const Decimal> values) {
    RecycledBuffer<ScaledInteger> buffer(values.size());
    std::vector<ScaledInteger>& out = buffer.list();
    out.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const Decimal::Mantissa m = values[i].mantissa();
        out[i] = {static_cast<uint64_t>(m), values[i].scale(), values[i].is_negative(), (m >> 64) == 0};
    }
    return buffer;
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

// The closes as signed counts of 10^-G, G the largest scale among them, when
// G <= 14 and every count fits int64; empty otherwise.
struct CommonScaleCounts {
    RecycledBuffer<int64_t> counts;
    uint32_t scale = 0;
};

std::optional<CommonScaleCounts> common_scale_counts(std::span<const Decimal> values) {
    using u128 = Decimal::Mantissa;
    CommonScaleCounts out;
    for (const Decimal& v : values) out.scale = std::max(out.scale, v.scale());
    if (out.scale > Decimal::kMaxScale / 2) return std::nullopt;
    out.counts = RecycledBuffer<int64_t>(values.size());
    std::vector<int64_t>& counts = out.counts.list();
    for (const Decimal& v : values) {
        const u128 count = v.mantissa() * kPow10[out.scale - v.scale()];
        if ((v.mantissa() >> 63) != 0 || (count >> 63) != 0) return std::nullopt;
        counts.push_back(v.is_negative() ? -static_cast<int64_t>(count) : static_cast<int64_t>(count));
    }
    return out;
}

// exact_squares for a mean whose scale is at least the closes' common scale:
// the window's scale is then the mean's, and each value aligned to it is
// its count × 10^(mean scale - common scale). The same checks in the same
// order, so the same result or the same refusal, without the per-value
// scale work.
std::optional<Decimal> exact_squares_of_counts(const CommonScaleCounts& values, size_t from, size_t to,
                                               const Decimal& mean) {
    using u128 = Decimal::Mantissa;
    __extension__ typedef __int128 i128;
    if ((mean.mantissa() >> 64) != 0) return std::nullopt;
    const uint32_t scale = mean.scale();
    if (scale > Decimal::kMaxScale / 2) return std::nullopt;
    const i128 step = static_cast<i128>(kPow10[scale - values.scale]);
    const i128 m = static_cast<i128>(static_cast<uint64_t>(mean.mantissa())) * (mean.is_negative() ? -1 : 1);
    const int64_t* counts = values.counts.list().data();
    // The running total only grows, so it passes the 96-bit range at some
    // step exactly when it ends beyond it; fewer than 2^32 squares below
    // 2^96 each cannot wrap 128 bits on the way.
    u128 sum = 0;
    for (size_t j = from; j < to; ++j) {
        const i128 d = static_cast<i128>(counts[j]) * step - m;
        const u128 magnitude = static_cast<u128>(d < 0 ? -d : d);
        if (magnitude >= (u128{1} << 48)) return std::nullopt;
        sum += magnitude * magnitude;
    }
    if (sum > Decimal::kMaxMantissa) return std::nullopt;
    return Decimal::from_parts(sum, 2 * scale, false);
}

Result<Decimal, StepFailure> rsi_value(const LoopSteps& ar, const Decimal& avg_gain, const Decimal& avg_loss) {
    if (avg_loss.is_zero()) return kHundred;
    KV_TRY(const Decimal rs, ar.div(avg_gain, avg_loss));
    KV_TRY(const Decimal denominator, ar.add(kOne, rs));
    KV_TRY(const Decimal part, ar.div(kHundred, denominator));
    return ar.sub(kHundred, part);
}

}  // namespace

void Column::push_gap() {
    if (gaps_.empty()) gaps_.assign(values_.list().size(), 0);
    values_.list().emplace_back();
    gaps_.push_back(1);
}

Column Column::placed_at(size_t offset, size_t n) && {
    Column out;
    out.first_ = std::min(offset + first_, n);
    out.n_ = n;
    out.values_ = std::move(values_);
    out.gaps_ = std::move(gaps_);
    return out;
}

Series Column::to_series() const {
    // Written once each, in order, rather than cleared and then filled.
    Series out;
    out.reserve(n_);
    out.resize(first_);
    const std::vector<Decimal>& values = values_.list();
    for (size_t j = 0; j < values.size(); ++j) {
        if (gaps_.empty() || gaps_[j] == 0) {
            out.emplace_back(values[j]);
        } else {
            out.emplace_back();
        }
    }
    return out;
}

// --- columns -----------------------------------------------------------------

Result<Column, EngineError> sma_column(std::span<const Decimal> values, uint32_t period) {
    constexpr LoopSteps ar("SMA");
    const size_t n = values.size();
    if (period == 0 || period > n) return Column(n, n);
    Column out(n, period - 1);
    const Decimal divisor = Decimal::from_u64(period);
    Decimal sum;
    for (size_t i = 0; i < n; ++i) {
        KV_TRY(sum, ar.add(sum, values[i]));
        if (i >= period) {
            KV_TRY(sum, ar.sub(sum, values[i - period]));
        }
        if (i + 1 >= period) {
            KV_TRY(const Decimal mean, ar.div(sum, divisor));
            out.push(mean);
        }
    }
    return out;
}

Result<Column, EngineError> ema_column(std::span<const Decimal> values, uint32_t period) {
    constexpr LoopSteps ar("EMA");
    const size_t n = values.size();
    if (period == 0 || period > n) return Column(n, n);
    Column out(n, period - 1);
    KV_TRY(const Decimal alpha, ar.div(kTwo, Decimal::from_u64(uint64_t{period} + 1)));
    KV_TRY(const Decimal keep, ar.sub(kOne, alpha));
    Decimal sum;
    for (size_t i = 0; i < period; ++i) {
        KV_TRY(sum, ar.add(sum, values[i]));
    }
    KV_TRY(Decimal ema, ar.div(sum, Decimal::from_u64(period)));
    out.push(ema);
    for (size_t i = period; i < n; ++i) {
        KV_TRY(const Decimal fresh, ar.mul(values[i], alpha));
        KV_TRY(const Decimal carried, ar.mul(ema, keep));
        KV_TRY(ema, ar.add(fresh, carried));
        out.push(ema);
    }
    return out;
}

Column rolling_max_column(std::span<const Decimal> values, uint32_t period) {
    return rolling_extreme(values, period, [](const auto& old, const auto& fresh) { return old <= fresh; });
}

Column rolling_min_column(std::span<const Decimal> values, uint32_t period) {
    return rolling_extreme(values, period, [](const auto& old, const auto& fresh) { return old >= fresh; });
}

Result<Column, EngineError> rsi_column(std::span<const Decimal> closes, uint32_t period) {
    constexpr LoopSteps ar("RSI");
    const size_t n = closes.size();
    if (period == 0 || period >= n) return Column(n, n);
    Column out(n, period);

    struct Move {
        Decimal gain, loss;
    };
    auto move_at = [&](size_t j) -> Result<Move, StepFailure> {
        KV_TRY(const Decimal change, ar.sub(closes[j + 1], closes[j]));
        if (change.is_positive()) return Move{change, Decimal()};
        return Move{Decimal(), change.abs()};
    };

    // A side without a move adds Decimal() (zero at scale 0), and x + that
    // zero is exactly x, scale and all: the step is skipped.
    const auto plus = [&ar](const Decimal& x, const Decimal& move) -> Result<Decimal, StepFailure> {
        if (move.same_representation(Decimal())) return x;
        return ar.add(x, move);
    };

    Decimal gain_sum, loss_sum;
    for (size_t j = 0; j < period; ++j) {
        KV_TRY(const Move m, move_at(j));
        KV_TRY(gain_sum, plus(gain_sum, m.gain));
        KV_TRY(loss_sum, plus(loss_sum, m.loss));
    }
    const Decimal divisor = Decimal::from_u64(period);
    const Decimal weight = Decimal::from_u64(uint64_t{period} - 1);
    KV_TRY(Decimal avg_gain, ar.div(gain_sum, divisor));
    KV_TRY(Decimal avg_loss, ar.div(loss_sum, divisor));
    KV_TRY(const Decimal first, rsi_value(ar, avg_gain, avg_loss));
    out.push(first);

    for (size_t j = period; j + 1 < n; ++j) {
        KV_TRY(const Move m, move_at(j));
        KV_TRY(const Decimal gain_weighted, ar.mul(avg_gain, weight));
        KV_TRY(const Decimal gain_total, plus(gain_weighted, m.gain));
        KV_TRY(avg_gain, ar.div(gain_total, divisor));
        KV_TRY(const Decimal loss_weighted, ar.mul(avg_loss, weight));
        KV_TRY(const Decimal loss_total, plus(loss_weighted, m.loss));
        KV_TRY(avg_loss, ar.div(loss_total, divisor));
        KV_TRY(const Decimal rsi, rsi_value(ar, avg_gain, avg_loss));
        out.push(rsi);
    }
    return out;
}

Result<BollingerColumns, EngineError> bollinger_columns(std::span<const Decimal> closes, uint32_t period,
                                                        const Decimal& multiplier) {
    KV_TRY(const Column mean, sma_column(closes, period));
    return bollinger_columns(closes, period, multiplier, mean);
}

Result<BollingerColumns, EngineError> bollinger_columns(std::span<const Decimal> closes, uint32_t period,
                                                        const Decimal& multiplier, const Column& mean) {
    constexpr LoopSteps ar("Bollinger bands");
    const size_t n = closes.size();
    BollingerColumns out{Column(n, mean.first()), Column(n, mean.first())};
    if (period == 0 || mean.first() == n) return out;
    const Decimal divisor = Decimal::from_u64(period);
    const RecycledBuffer<ScaledInteger> buffer = scaled_integers(closes);
    const std::vector<ScaledInteger>& integers = buffer.list();
    const std::optional<CommonScaleCounts> counts = common_scale_counts(closes);
    // The window is rescanned for every entry: a rolling sum of squares would
    // round differently from the deviations around each entry's own mean.
    for (size_t i = mean.first(); i < n; ++i) {
        const Decimal& m = mean[i];
        std::optional<Decimal> exact = counts && m.scale() >= counts->scale
                                           ? exact_squares_of_counts(*counts, i + 1 - period, i + 1, m)
                                           : exact_squares(integers, i + 1 - period, i + 1, m);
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
        KV_TRY(const Decimal upper, ar.add(m, width));
        KV_TRY(const Decimal lower, ar.sub(m, width));
        out.upper.push(upper);
        out.lower.push(lower);
    }
    return out;
}

Result<Column, EngineError> deviation_rate_column(std::span<const Decimal> closes, uint32_t period) {
    KV_TRY(const Column mean, sma_column(closes, period));
    return deviation_rate_column(closes, mean);
}

Result<Column, EngineError> deviation_rate_column(std::span<const Decimal> closes, const Column& mean) {
    constexpr LoopSteps ar("deviation rate");
    const size_t n = closes.size();
    Column out(n, mean.first());
    for (size_t i = mean.first(); i < n; ++i) {
        const Decimal& m = mean[i];
        if (m.is_zero()) {
            out.push_gap();
            continue;
        }
        // Divided before the ×100: the order fixes the rounded digits.
        KV_TRY(const Decimal distance, ar.sub(closes[i], m));
        KV_TRY(const Decimal ratio, ar.div(distance, m));
        KV_TRY(const Decimal rate, ar.mul(ratio, kHundred));
        out.push(rate);
    }
    return out;
}

// The signal line is the EMA over the MACD's present values, which lie
// without gaps from the MACD's first entry on.
Result<MacdColumns, EngineError> macd_columns(std::span<const Decimal> closes, uint32_t fast_period,
                                              uint32_t slow_period, uint32_t signal_period) {
    KV_TRY(const Column fast, ema_column(closes, fast_period));
    KV_TRY(const Column slow, ema_column(closes, slow_period));
    return macd_columns(fast, slow, signal_period);
}

Result<MacdColumns, EngineError> macd_columns(const Column& fast, const Column& slow, uint32_t signal_period) {
    constexpr LoopSteps ar("MACD");
    const size_t n = fast.size();
    const size_t first = std::max(fast.first(), slow.first());
    MacdColumns out{Column(n, first), Column(), Column()};
    for (size_t i = first; i < n; ++i) {
        KV_TRY(const Decimal line, ar.sub(fast[i], slow[i]));
        out.macd.push(line);
    }
    KV_TRY(Column signal, ema_column(out.macd.tail(), signal_period));
    out.signal = std::move(signal).placed_at(first, n);
    out.histogram = Column(n, out.signal.first());
    for (size_t i = out.signal.first(); i < n; ++i) {
        KV_TRY(const Decimal bar, ar.sub(out.macd[i], out.signal[i]));
        out.histogram.push(bar);
    }
    return out;
}

// %D is the SMA over the present %K values, which lie without gaps from
// %K's first entry on.
Result<StochasticColumns, EngineError> stochastic_columns(std::span<const Decimal> highs,
                                                          std::span<const Decimal> lows,
                                                          std::span<const Decimal> closes, uint32_t k_period,
                                                          uint32_t d_period) {
    const size_t n = closes.size();
    if (highs.size() != n || lows.size() != n) {
        return fail(EngineError::invalid_parameter("highs, lows and closes must have the same length"));
    }
    return stochastic_columns(closes, rolling_max_column(highs, k_period), rolling_min_column(lows, k_period), d_period);
}

Result<StochasticColumns, EngineError> stochastic_columns(std::span<const Decimal> closes, const Column& highest,
                                                          const Column& lowest, uint32_t d_period) {
    constexpr LoopSteps ar("stochastic");
    const size_t n = closes.size();
    const size_t first = std::max(highest.first(), lowest.first());
    StochasticColumns out{Column(n, first), Column()};
    for (size_t i = first; i < n; ++i) {
        KV_TRY(const Decimal range, ar.sub(highest[i], lowest[i]));
        // A window without any price movement sits in the middle.
        if (range.is_zero()) {
            out.k.push(kFifty);
            continue;
        }
        KV_TRY(const Decimal above, ar.sub(closes[i], lowest[i]));
        KV_TRY(const Decimal ratio, ar.div(above, range));
        KV_TRY(const Decimal k, ar.mul(ratio, kHundred));
        out.k.push(k);
    }
    KV_TRY(Column d, sma_column(out.k.tail(), d_period));
    out.d = std::move(d).placed_at(first, n);
    return out;
}

// --- series ------------------------------------------------------------------

Result<Series, EngineError> compute_sma(std::span<const Decimal> values, uint32_t period) {
    KV_TRY(const Column c, sma_column(values, period));
    return c.to_series();
}

Result<Series, EngineError> compute_ema(std::span<const Decimal> values, uint32_t period) {
    KV_TRY(const Column c, ema_column(values, period));
    return c.to_series();
}

Result<Series, EngineError> compute_rolling_max(std::span<const Decimal> values, uint32_t period) {
    return rolling_max_column(values, period).to_series();
}

Result<Series, EngineError> compute_rolling_min(std::span<const Decimal> values, uint32_t period) {
    return rolling_min_column(values, period).to_series();
}

Result<Series, EngineError> compute_rsi(std::span<const Decimal> closes, uint32_t period) {
    KV_TRY(const Column c, rsi_column(closes, period));
    return c.to_series();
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
    KV_TRY(const BollingerColumns c, bollinger_columns(closes, period, multiplier));
    return BollingerSeries{c.upper.to_series(), c.lower.to_series()};
}

Result<Series, EngineError> compute_deviation_rate(std::span<const Decimal> closes, uint32_t period) {
    KV_TRY(const Column c, deviation_rate_column(closes, period));
    return c.to_series();
}

Result<MacdSeries, EngineError> compute_macd(std::span<const Decimal> closes, uint32_t fast_period,
                                             uint32_t slow_period, uint32_t signal_period) {
    KV_TRY(const MacdColumns c, macd_columns(closes, fast_period, slow_period, signal_period));
    return MacdSeries{c.macd.to_series(), c.signal.to_series(), c.histogram.to_series()};
}

Result<StochasticSeries, EngineError> compute_stochastic(std::span<const Decimal> highs,
                                                         std::span<const Decimal> lows,
                                                         std::span<const Decimal> closes, uint32_t k_period,
                                                         uint32_t d_period) {
    KV_TRY(const StochasticColumns c, stochastic_columns(highs, lows, closes, k_period, d_period));
    return StochasticSeries{c.k.to_series(), c.d.to_series()};
}

}  // namespace kovalo::engine
