// The ten signal generators. Each checks its parameters first (so an invalid
// strategy costs nothing), copies the bar prices it reads once, computes only
// the indicators its rule reads, and scans the bars once.
//
// The crossing rules compare bar i with bar i-1, so bar 0 never gets a
// signal from them; a rule needing an absent value leaves the bar at Hold.
// Where a kind has both, the Buy condition is tested first.
#include "engine/generators.h"

#include <algorithm>
#include <compare>
#include <utility>


namespace kovalo::engine {
namespace {

using Signals = std::vector<Signal>;
using Check = Result<void, EngineError>;

const Decimal kZero;
const Decimal kHundred = Decimal::from_i64(100);

Check invalid(const char* text) { return fail(EngineError::invalid_parameter(text)); }

bool strictly_inside_percent(const Decimal& low, const Decimal& high) {
    return kZero < low && low < high && high < kHundred;
}

// --- parameter checks, in the order each kind tests them ------------------

Check check(const MovingAverageCross& p) {
    if (p.short_period == 0 || p.long_period == 0) return invalid("MA periods must be > 0");
    if (p.short_period >= p.long_period) return invalid("short_period must be < long_period");
    return {};
}

Check check(const Breakout& p) {
    if (p.entry_period == 0 || p.exit_period == 0) return invalid("Breakout periods must be > 0");
    return {};
}

Check check(const RsiReversal& p) {
    if (p.period == 0) return invalid("RSI period must be > 0");
    if (!strictly_inside_percent(p.oversold, p.overbought)) {
        return invalid("RSI thresholds: 0 < oversold < overbought < 100");
    }
    return {};
}

Check check(const BollingerBands& p) {
    if (p.period == 0) return invalid("Bollinger period must be > 0");
    if (p.std_dev_multiplier <= kZero) return invalid("std_dev_multiplier must be > 0");
    return {};
}

Check check(const DeviationRate& p) {
    if (p.period == 0) return invalid("Deviation rate period must be > 0");
    if (p.buy_threshold >= p.sell_threshold) return invalid("buy_threshold must be < sell_threshold");
    return {};
}

Check check(const BuyAndHold&) { return {}; }

Check check(const PeriodicBuy& p) {
    if (p.interval_days == 0) return invalid("interval_days must be > 0");
    return {};
}

Check check(const Macd& p) {
    // The signal period is not compared with the other two.
    if (p.fast_period == 0 || p.slow_period == 0 || p.signal_period == 0) return invalid("MACD periods must be > 0");
    if (p.fast_period >= p.slow_period) return invalid("fast_period must be < slow_period");
    return {};
}

Check check(const Stochastic& p) {
    if (p.k_period == 0 || p.d_period == 0) return invalid("Stochastic periods must be > 0");
    if (!strictly_inside_percent(p.oversold, p.overbought)) {
        return invalid("Stochastic thresholds: 0 < oversold < overbought < 100");
    }
    return {};
}

Check check(const DonchianBreakout& p) {
    if (p.period == 0) return invalid("Donchian period must be > 0");
    return {};
}

// --- prices and rule helpers -----------------------------------------------

// One price of every bar, in a recycled buffer.
DecimalBuffer prices_of(const std::vector<PriceBar>& bars, Decimal PriceBar::*price) {
    DecimalBuffer out(bars.size());
    std::vector<Decimal>& list = out.list();
    for (const PriceBar& b : bars) list.push_back(b.*price);
    return out;
}

// A threshold that a rule compares with every bar's value, aligned once to
// each scale from its own up to 28: a value of such a scale then compares as
// one signed 128-bit integer with another, by value as Decimal does. Other
// values go through Decimal's comparison.
class Threshold {
public:
    explicit Threshold(const Decimal& t) : t_(t) {
        using u128 = Decimal::Mantissa;
        u128 m = t.mantissa();
        for (uint32_t s = t.scale(); s <= Decimal::kMaxScale; ++s) {
            if (m >= (u128{1} << 120)) break;
            aligned_[s] = t.is_negative() ? -static_cast<Wide>(m) : static_cast<Wide>(m);
            fits_up_to_ = s + 1;
            m *= 10;
        }
    }

    // value <=> the threshold.
    std::strong_ordering of(const Decimal& v) const {
        const uint32_t s = v.scale();
        if (s < t_.scale() || s >= fits_up_to_) return v <=> t_;
        const Wide m = static_cast<Wide>(v.mantissa());
        return (v.is_negative() ? -m : m) <=> aligned_[s];
    }

private:
    __extension__ typedef __int128 Wide;

    Decimal t_;
    Wide aligned_[Decimal::kMaxScale + 1] = {};
    uint32_t fits_up_to_ = 0;  // aligned_[s] holds for t's scale <= s < this
};

// Both entries i-1 and i are present in every column given.
template <class... C>
bool present_here_and_before(size_t i, const C&... columns) {
    return ((columns.has(i - 1) && columns.has(i)) && ...);
}

// A close above the channel high of the bars before it buys, one below the
// channel low sells; the channel of bar i-1 covers bars i-period ... i-1.
Result<Signals, EngineError> channel_breakout(IndicatorCache& in, uint32_t entry_period, uint32_t exit_period) {
    const std::vector<PriceBar>& bars = in.bars();
    const Column& upper = in.highest_high(entry_period);
    const Column& lower = in.lowest_low(exit_period);
    Signals out(bars.size(), Signal::Hold);
    for (size_t i = 1; i < bars.size(); ++i) {
        const Decimal& close = bars[i].close;
        if (upper.has(i - 1) && close > upper[i - 1]) {
            out[i] = Signal::Buy;
        } else if (lower.has(i - 1) && close < lower[i - 1]) {
            out[i] = Signal::Sell;
        }
    }
    return out;
}

// --- the generators ----------------------------------------------------------

Result<Signals, EngineError> generate(IndicatorCache& in, const MovingAverageCross& p) {
    const std::vector<PriceBar>& bars = in.bars();
    KV_TRY(const Column* short_mean, in.sma(p.short_period));
    KV_TRY(const Column* long_mean, in.sma(p.long_period));
    const Column& s = *short_mean;
    const Column& l = *long_mean;
    Signals out(bars.size(), Signal::Hold);
    const size_t start = std::max<size_t>({1, s.first() + 1, l.first() + 1});
    if (start >= bars.size()) return out;
    std::strong_ordering before = s[start - 1] <=> l[start - 1];
    for (size_t i = start; i < bars.size(); ++i) {
        const std::strong_ordering now = s[i] <=> l[i];
        if (now > 0 && before <= 0) {
            out[i] = Signal::Buy;
        } else if (now < 0 && before >= 0) {
            out[i] = Signal::Sell;
        }
        before = now;
    }
    return out;
}

Result<Signals, EngineError> generate(IndicatorCache& in, const Breakout& p) {
    return channel_breakout(in, p.entry_period, p.exit_period);
}

Result<Signals, EngineError> generate(IndicatorCache& in, const RsiReversal& p) {
    const std::vector<PriceBar>& bars = in.bars();
    KV_TRY(const Column r, rsi_column(in.closes(), p.period));
    Signals out(bars.size(), Signal::Hold);
    const size_t start = std::max<size_t>(1, r.first() + 1);
    if (start >= bars.size()) return out;
    const Threshold oversold(p.oversold), overbought(p.overbought);
    std::strong_ordering low_before = oversold.of(r[start - 1]);
    std::strong_ordering high_before = overbought.of(r[start - 1]);
    for (size_t i = start; i < bars.size(); ++i) {
        const std::strong_ordering low_now = oversold.of(r[i]);
        const std::strong_ordering high_now = overbought.of(r[i]);
        if (low_now > 0 && low_before <= 0) {
            out[i] = Signal::Buy;
        } else if (high_now < 0 && high_before > 0) {
            out[i] = Signal::Sell;
        }
        low_before = low_now;
        high_before = high_now;
    }
    return out;
}

// Buys the fall through the lower band, sells the rise through the upper one.
Result<Signals, EngineError> generate(IndicatorCache& in, const BollingerBands& p) {
    const std::vector<PriceBar>& bars = in.bars();
    const std::span<const Decimal> closes = in.closes();
    KV_TRY(const Column* mean, in.sma(p.period));
    KV_TRY(const BollingerColumns bands, bollinger_columns(closes, p.period, p.std_dev_multiplier, *mean));
    const Column& upper = bands.upper;
    const Column& lower = bands.lower;
    Signals out(bars.size(), Signal::Hold);
    const size_t start = std::max<size_t>({1, upper.first() + 1, lower.first() + 1});
    if (start >= bars.size()) return out;
    std::strong_ordering lower_before = closes[start - 1] <=> lower[start - 1];
    std::strong_ordering upper_before = closes[start - 1] <=> upper[start - 1];
    for (size_t i = start; i < bars.size(); ++i) {
        const std::strong_ordering lower_now = closes[i] <=> lower[i];
        const std::strong_ordering upper_now = closes[i] <=> upper[i];
        if (lower_now <= 0 && lower_before > 0) {
            out[i] = Signal::Buy;
        } else if (upper_now >= 0 && upper_before < 0) {
            out[i] = Signal::Sell;
        }
        lower_before = lower_now;
        upper_before = upper_now;
    }
    return out;
}

Result<Signals, EngineError> generate(IndicatorCache& in, const DeviationRate& p) {
    const std::vector<PriceBar>& bars = in.bars();
    KV_TRY(const Column* mean, in.sma(p.period));
    KV_TRY(const Column d, deviation_rate_column(in.closes(), *mean));
    Signals out(bars.size(), Signal::Hold);
    const size_t start = std::max<size_t>(1, d.first() + 1);
    if (start >= bars.size()) return out;
    // Gaps (only where the average is zero) leave both bars beside them at
    // Hold; an order taken at a gap is never read.
    const Threshold buy(p.buy_threshold), sell(p.sell_threshold);
    const auto buy_order = [&](size_t i) { return d.has(i) ? buy.of(d[i]) : std::strong_ordering::equal; };
    const auto sell_order = [&](size_t i) { return d.has(i) ? sell.of(d[i]) : std::strong_ordering::equal; };
    std::strong_ordering buy_before = buy_order(start - 1);
    std::strong_ordering sell_before = sell_order(start - 1);
    for (size_t i = start; i < bars.size(); ++i) {
        const std::strong_ordering buy_now = buy_order(i);
        const std::strong_ordering sell_now = sell_order(i);
        if (present_here_and_before(i, d)) {
            if (buy_now <= 0 && buy_before > 0) {
                out[i] = Signal::Buy;
            } else if (sell_now >= 0 && sell_before < 0) {
                out[i] = Signal::Sell;
            }
        }
        buy_before = buy_now;
        sell_before = sell_now;
    }
    return out;
}

Result<Signals, EngineError> generate(IndicatorCache& in, const BuyAndHold&) {
    const std::vector<PriceBar>& bars = in.bars();
    Signals out(bars.size(), Signal::Hold);
    if (!out.empty()) out[0] = Signal::Buy;
    return out;
}

// No Sell: the position only grows and is closed at the end of the run.
Result<Signals, EngineError> generate(IndicatorCache& in, const PeriodicBuy& p) {
    const std::vector<PriceBar>& bars = in.bars();
    Signals out(bars.size(), Signal::Hold);
    for (size_t i = 0; i < bars.size(); i += p.interval_days) out[i] = Signal::Buy;
    return out;
}

Result<Signals, EngineError> generate(IndicatorCache& in, const Macd& p) {
    const std::vector<PriceBar>& bars = in.bars();
    KV_TRY(const Column* fast, in.ema(p.fast_period));
    KV_TRY(const Column* slow, in.ema(p.slow_period));
    KV_TRY(const MacdColumns macd, macd_columns(*fast, *slow, p.signal_period));
    const Column& h = macd.histogram;
    Signals out(bars.size(), Signal::Hold);
    // The order against zero read off the value: zero (of any scale or
    // sign bit), or its sign.
    const auto sign = [&h](size_t i) { return h[i].is_zero() ? 0 : (h[i].is_negative() ? -1 : 1); };
    const size_t start = std::max<size_t>(1, h.first() + 1);
    if (start >= bars.size()) return out;
    int before = sign(start - 1);
    for (size_t i = start; i < bars.size(); ++i) {
        const int now = sign(i);
        if (now > 0 && before <= 0) {
            out[i] = Signal::Buy;
        } else if (now < 0 && before >= 0) {
            out[i] = Signal::Sell;
        }
        before = now;
    }
    return out;
}

// A cross counts only when both lines stood in the zone before it.
Result<Signals, EngineError> generate(IndicatorCache& in, const Stochastic& p) {
    const std::vector<PriceBar>& bars = in.bars();
    KV_TRY(const StochasticColumns st,
           stochastic_columns(in.closes(), in.highest_high(p.k_period), in.lowest_low(p.k_period), p.d_period));
    const Column& k = st.k;
    const Column& d = st.d;
    Signals out(bars.size(), Signal::Hold);
    const size_t start = std::max<size_t>({1, k.first() + 1, d.first() + 1});
    if (start >= bars.size()) return out;
    // %K against %D once per bar; the zones are asked only at a cross.
    std::strong_ordering before = k[start - 1] <=> d[start - 1];
    for (size_t i = start; i < bars.size(); ++i) {
        const std::strong_ordering now = k[i] <=> d[i];
        const Decimal& k_before = k[i - 1];
        const Decimal& d_before = d[i - 1];
        if (now > 0 && before <= 0 && k_before < p.oversold && d_before < p.oversold) {
            out[i] = Signal::Buy;
        } else if (now < 0 && before >= 0 && k_before > p.overbought && d_before > p.overbought) {
            out[i] = Signal::Sell;
        }
        before = now;
    }
    return out;
}

Result<Signals, EngineError> generate(IndicatorCache& in, const DonchianBreakout& p) {
    return channel_breakout(in, p.period, p.period);
}

}  // namespace

std::span<const Decimal> IndicatorCache::closes() {
    if (!closes_) closes_.emplace(prices_of(bars_, &PriceBar::close));
    return closes_->list();
}

std::span<const Decimal> IndicatorCache::highs() {
    if (!highs_) highs_.emplace(prices_of(bars_, &PriceBar::high));
    return highs_->list();
}

std::span<const Decimal> IndicatorCache::lows() {
    if (!lows_) lows_.emplace(prices_of(bars_, &PriceBar::low));
    return lows_->list();
}

const Column* IndicatorCache::find(const Kept& kept, uint32_t period) {
    for (const auto& [p, column] : kept) {
        if (p == period) return &column;
    }
    return nullptr;
}

Result<const Column*, EngineError> IndicatorCache::sma(uint32_t period) {
    if (const Column* c = find(sma_, period)) return c;
    KV_TRY(Column c, sma_column(closes(), period));
    return &sma_.emplace_back(period, std::move(c)).second;
}

Result<const Column*, EngineError> IndicatorCache::ema(uint32_t period) {
    if (const Column* c = find(ema_, period)) return c;
    KV_TRY(Column c, ema_column(closes(), period));
    return &ema_.emplace_back(period, std::move(c)).second;
}

const Column& IndicatorCache::highest_high(uint32_t period) {
    if (const Column* c = find(highest_, period)) return *c;
    return highest_.emplace_back(period, rolling_max_column(highs(), period)).second;
}

const Column& IndicatorCache::lowest_low(uint32_t period) {
    if (const Column* c = find(lowest_, period)) return *c;
    return lowest_.emplace_back(period, rolling_min_column(lows(), period)).second;
}

Result<std::vector<Signal>, EngineError> generate_signals(IndicatorCache& cache, const StrategyParams& params) {
    return std::visit(
        [&cache](const auto& p) -> Result<Signals, EngineError> {
            KV_TRY_VOID(check(p));
            return generate(cache, p);
        },
        params);
}

Result<std::vector<Signal>, EngineError> generate_signals(const std::vector<PriceBar>& bars,
                                                          const StrategyParams& params) {
    IndicatorCache cache(bars);
    return generate_signals(cache, params);
}

std::optional<uint64_t> recommended_warmup_bars(const StrategyParams& params) {
    if (const auto* rsi = std::get_if<RsiReversal>(&params)) return uint64_t{rsi->period} * 3;
    if (const auto* macd = std::get_if<Macd>(&params)) return uint64_t{macd->slow_period} * 3 + macd->signal_period;
    return std::nullopt;
}

std::optional<std::string> warmup_warning_line(const StrategyParams& params, uint64_t available) {
    const std::optional<uint64_t> recommended = recommended_warmup_bars(params);
    if (!recommended || available >= *recommended) return std::nullopt;
    const std::string tail =
        std::to_string(*recommended) + "本推奨（現在" + std::to_string(available) + "本）";
    if (const auto* rsi = std::get_if<RsiReversal>(&params)) return "RSI(" + std::to_string(rsi->period) + "): " + tail;
    if (const auto* macd = std::get_if<Macd>(&params)) {
        return "MACD(slow=" + std::to_string(macd->slow_period) + "): " + tail;
    }
    return std::nullopt;
}

WarmupWarningLines::WarmupWarningLines(std::vector<StrategyParams> strategies, uint64_t available)
    : strategies_(std::move(strategies)), available_(available) {}

std::optional<std::string> WarmupWarningLines::next_warmup_warning_line() {
    while (position_ < strategies_.size()) {
        std::optional<std::string> line = warmup_warning_line(strategies_[position_++], available_);
        if (line) return line;
    }
    return std::nullopt;
}

}  // namespace kovalo::engine
