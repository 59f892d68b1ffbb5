// Run metrics. Sums are taken in list order and every ratio tests its
// divisor first; the double-precision steps (CAGR, Sharpe ratio) read their
// inputs from decimal ratios and give 0 for a result that is not finite.
#include "engine/metrics.h"

#include <cmath>
#include <limits>
#include <optional>

#include "engine/decimal_steps.h"
#include "engine/recycled_buffer.h"

namespace kovalo::engine {
namespace {

constexpr LoopSteps kReturn("total return");
constexpr LoopSteps kCagr("CAGR");
constexpr LoopSteps kDrawdown("maximum drawdown");
constexpr LoopSteps kTradeStats("trade statistics");
constexpr LoopSteps kSharpe("Sharpe ratio");

constexpr double kDaysPerYear = 365.25;
constexpr double kSqrtTradingDays = 15.874507866387544;  // sqrt(252)

const Decimal kOne = Decimal::from_i64(1);
const Decimal kProfitFactorWithoutLosses = Decimal::from_i64(9999);

Decimal decimal_or_zero(double v) { return Decimal::from_double(v).value_or(Decimal()); }

Result<Decimal, EngineError> compute_cagr(const Decimal& final_equity, const Decimal& initial_cash,
                                          const Date& first_date, const Date& last_date) {
    if (final_equity <= Decimal()) return Decimal();
    const int64_t days = days_between(first_date, last_date);
    if (days <= 0) return Decimal();
    KV_TRY(const Decimal ratio, kCagr.div(final_equity, initial_cash));
    const double years = static_cast<double>(days) / kDaysPerYear;
    return decimal_or_zero(std::pow(ratio.to_double(), 1.0 / years) - 1.0);
}

// The fall of each value below its running peak, as a fraction of the peak.
// Under one peak the fraction only deepens with a new low (the rounded
// quotient is monotonic in the value), so the division is done for new lows
// alone; the result is the same as dividing at every value.
Result<Decimal, EngineError> compute_max_drawdown(const std::vector<Decimal>& curve) {
    Decimal deepest;
    if (curve.empty()) return deepest;
    Decimal peak = curve.front();
    std::optional<Decimal> lowest_under_peak;
    for (const Decimal& equity : curve) {
        if (equity > peak) {
            peak = equity;
            lowest_under_peak.reset();
        }
        if (!peak.is_positive() || equity >= peak) continue;
        if (lowest_under_peak && equity >= *lowest_under_peak) continue;
        lowest_under_peak = equity;
        KV_TRY(const Decimal fall, kDrawdown.sub(equity, peak));
        KV_TRY(const Decimal drawdown, kDrawdown.div(fall, peak));
        if (drawdown < deepest) deepest = drawdown;
    }
    return deepest;
}

Result<Decimal, EngineError> compute_sharpe_ratio(const std::vector<Decimal>& curve) {
    if (curve.size() < 3) return Decimal();
    const size_t count = curve.size() - 1;
    RecycledBuffer<double> buffer(count);
    std::vector<double>& returns = buffer.list();
    returns.assign(count, 0.0);
    for (size_t i = 1; i < curve.size(); ++i) {
        const Decimal& previous = curve[i - 1];
        // A zero previous equity counts as no return; an unchanged one is
        // exactly no return, without a division.
        if (previous.is_zero() || curve[i] == previous) continue;
        KV_TRY(const Decimal change, kSharpe.sub(curve[i], previous));
        KV_TRY(const Decimal r, kSharpe.div(change, previous));
        returns[i - 1] = r.to_double();
    }
    double sum = 0.0;
    for (double r : returns) sum += r;
    const double mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (double r : returns) squares += (r - mean) * (r - mean);
    // Sample variance over the count returns.
    const double sd = std::sqrt(squares / static_cast<double>(count - 1));
    if (sd < 1e-15) return Decimal();
    return decimal_or_zero(mean / sd * kSqrtTradingDays);
}

// A trade with a zero profit is counted but is neither a win nor a loss.
Result<void, EngineError> add_trade_statistics(const std::vector<Trade>& trades, RunMetrics& metrics) {
    uint64_t counted = 0, wins = 0, losses = 0;
    Decimal gross_profit, gross_loss, loss_sum;
    for (const Trade& trade : trades) {
        const Decimal& p = trade.net_profit;
        ++counted;
        if (p.is_positive()) {
            ++wins;
            KV_TRY(gross_profit, kTradeStats.add(gross_profit, p));
        } else if (p.is_negative()) {
            ++losses;
            KV_TRY(gross_loss, kTradeStats.sub(gross_loss, p));
            KV_TRY(loss_sum, kTradeStats.add(loss_sum, p));
        }
    }
    // Each trade takes at least one bar, so the count of any bar list that
    // fits in memory fits the field; the test only keeps the cast honest.
    if (counted > std::numeric_limits<uint32_t>::max()) {
        return fail(EngineError::calculation("trade count overflow in trade statistics"));
    }
    metrics.trade_count = static_cast<uint32_t>(counted);
    if (counted > 0) {
        KV_TRY(metrics.win_rate, kTradeStats.div(Decimal::from_u64(wins), Decimal::from_u64(counted)));
    }
    if (!gross_loss.is_zero()) {
        KV_TRY(metrics.profit_factor, kTradeStats.div(gross_profit, gross_loss));
    } else if (gross_profit.is_positive()) {
        metrics.profit_factor = kProfitFactorWithoutLosses;
    }
    if (wins > 0) {
        KV_TRY(metrics.avg_profit, kTradeStats.div(gross_profit, Decimal::from_u64(wins)));
    }
    if (losses > 0) {
        KV_TRY(metrics.avg_loss, kTradeStats.div(loss_sum, Decimal::from_u64(losses)));
    }
    return {};
}

}  // namespace

Result<RunMetrics, EngineError> compute_metrics(const std::vector<Trade>& trades,
                                                const std::vector<Decimal>& equity_curve, const Decimal& initial_cash,
                                                const Date& first_date, const Date& last_date) {
    RunMetrics metrics;
    const Decimal final_equity = equity_curve.empty() ? initial_cash : equity_curve.back();
    if (!initial_cash.is_zero()) {
        KV_TRY(const Decimal gain, kReturn.sub(final_equity, initial_cash));
        KV_TRY(metrics.total_return, kReturn.div(gain, initial_cash));
        KV_TRY(metrics.cagr, compute_cagr(final_equity, initial_cash, first_date, last_date));
    }
    KV_TRY(metrics.max_drawdown, compute_max_drawdown(equity_curve));
    KV_TRY_VOID(add_trade_statistics(trades, metrics));
    KV_TRY(metrics.sharpe_ratio, compute_sharpe_ratio(equity_curve));
    return metrics;
}

}  // namespace kovalo::engine
