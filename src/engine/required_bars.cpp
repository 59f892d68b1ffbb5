// Required bars per strategy kind and the warm-up warning text. The warning's
// lines come from the generators, which own the per-strategy recommendation;
// this file only adds the header and the joining.
#include "engine/required_bars.h"

#include <algorithm>

#include "engine/generators.h"

namespace kovalo::engine {
namespace {

uint64_t plus_one(uint32_t period) { return uint64_t{period} + 1; }

struct RequiredBars {
    uint64_t operator()(const MovingAverageCross& s) const { return plus_one(s.long_period); }
    uint64_t operator()(const Breakout& s) const { return plus_one(std::max(s.entry_period, s.exit_period)); }
    uint64_t operator()(const RsiReversal& s) const { return uint64_t{s.period} + 2; }
    uint64_t operator()(const BollingerBands& s) const { return plus_one(s.period); }
    uint64_t operator()(const DeviationRate& s) const { return plus_one(s.period); }
    uint64_t operator()(const BuyAndHold&) const { return 2; }
    uint64_t operator()(const PeriodicBuy&) const { return 2; }
    uint64_t operator()(const Macd& s) const { return uint64_t{s.slow_period} + s.signal_period + 1; }
    uint64_t operator()(const Stochastic& s) const { return uint64_t{s.k_period} + s.d_period + 1; }
    uint64_t operator()(const DonchianBreakout& s) const { return plus_one(s.period); }
};

constexpr const char* kWarmupHeader =
    "EMAベース指標のウォームアップが不足しています。シグナルの精度が低下する可能性があります。";

}  // namespace

uint64_t compute_required_bars(const std::vector<StrategyParams>& strategies) {
    uint64_t required = 1;
    for (const StrategyParams& s : strategies) required = std::max(required, std::visit(RequiredBars{}, s));
    return required;
}

std::optional<std::string> build_warmup_warning(const std::vector<StrategyParams>& strategies,
                                                uint64_t available_bars) {
    // A line exists only for a strategy whose recommendation exceeds the
    // available bars, so "no line" already covers "enough bars for all".
    WarmupWarningLines lines(strategies, available_bars);
    std::string joined;
    while (std::optional<std::string> line = lines.next_warmup_warning_line()) {
        if (!joined.empty()) joined += ", ";
        joined += *line;
    }
    if (joined.empty()) return std::nullopt;
    return kWarmupHeader + joined;
}

}  // namespace kovalo::engine
