// Storing a finished run. The curves are serialised once from memory and the
// detail carries the engine's values directly; only the three rows are read
// back.
#include "commands/backtest_store.h"

#include <utility>

#include "commands/backtest_prices.h"
#include "core/json_write.h"
#include "db/backtests.h"
#include "db/records.h"

namespace kovalo::commands {

namespace {

// The benchmark as stored: both returns, and the series texts.
struct StoredBenchmark {
    Benchmark series;
    Decimal excess_return;
    std::string curve_text;
    std::string dates_text;
};

// Decimal texts and "%Y-%m-%d" dates never hold a character JSON escapes,
// so the arrays are written directly instead of through a JSON tree.
template <class T, class Append>
std::string string_array_text(const std::vector<T>& values, size_t text_size, Append&& append) {
    std::string out;
    out.reserve(values.size() * (text_size + 3) + 2);
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        append(out, values[i]);
        out += '"';
    }
    out += ']';
    return out;
}

std::optional<StoredBenchmark> benchmark_of(db::Connection& conn, const FinishedRun& run,
                                            const Decimal& total_return) {
    if (!run.benchmark_instrument_id) return std::nullopt;
    // A benchmark is an extra: a load that fails stores the run without one.
    auto prices = load_backtest_prices(conn, *run.benchmark_instrument_id, run.from_date, run.to_date);
    if (!prices.ok()) return std::nullopt;
    auto series = compute_benchmark(prices->bars, run.initial_cash);
    if (!series) return std::nullopt;
    auto excess = total_return.sub(series->benchmark_return);
    if (!excess.ok()) return std::nullopt;
    StoredBenchmark b{std::move(*series), *excess, {}, {}};
    b.curve_text = equity_curve_text(b.series.curve);
    b.dates_text = equity_dates_text(b.series.dates);
    return b;
}

db::NewBacktestResult result_row(const engine::BacktestOutput& out, const std::string& curve_text,
                                 const std::string& dates_text, const std::optional<StoredBenchmark>& benchmark,
                                 const std::optional<std::string>& warmup_warning) {
    db::NewBacktestResult r;
    r.backtest_id = out.backtest_id;
    r.total_return = out.total_return;
    r.cagr = out.cagr;
    r.max_drawdown = out.max_drawdown;
    r.win_rate = out.win_rate;
    r.trade_count = out.trade_count;
    r.sharpe_ratio = out.sharpe_ratio;
    r.profit_factor = out.profit_factor;
    r.avg_profit = out.avg_profit;
    r.avg_loss = out.avg_loss;
    r.equity_curve_json = curve_text;
    r.equity_curve_dates_json = dates_text;
    if (benchmark) {
        r.benchmark_return = benchmark->series.benchmark_return;
        r.excess_return = benchmark->excess_return;
        r.benchmark_equity_curve_json = benchmark->curve_text;
        r.benchmark_equity_dates_json = benchmark->dates_text;
    }
    r.warmup_warning = warmup_warning;
    return r;
}

std::vector<db::NewBacktestTrade> trade_rows(const std::vector<engine::Trade>& trades) {
    std::vector<db::NewBacktestTrade> rows;
    rows.reserve(trades.size());
    for (const engine::Trade& t : trades) {
        rows.push_back(db::NewBacktestTrade{t.backtest_id, t.instrument_id, t.entry_date, t.exit_date, t.entry_price,
                                            t.exit_price, t.quantity, t.net_profit, t.direction, legs_json_text(t.legs)});
    }
    return rows;
}

}  // namespace

std::optional<Benchmark> compute_benchmark(std::span<const engine::PriceBar> bars, const Decimal& initial_cash) {
    if (bars.size() < 2 || bars.front().close.is_zero()) return std::nullopt;
    const Decimal& first = bars.front().close;
    auto gain = bars.back().close.sub(first);
    if (!gain.ok()) return std::nullopt;
    auto ret = gain->div(first);
    if (!ret.ok()) return std::nullopt;
    Benchmark b{*ret, {}, {}};
    b.curve.reserve(bars.size());
    b.dates.reserve(bars.size());
    for (const engine::PriceBar& bar : bars) {
        // Multiplied first, divided second, so that the first value is the
        // starting cash exactly.
        auto held = initial_cash.mul(bar.close);
        if (!held.ok()) return std::nullopt;
        auto value = held->div(first);
        if (!value.ok()) return std::nullopt;
        b.curve.push_back(*value);
        std::string date;
        append_date_text(date, bar.date);
        b.dates.push_back(std::move(date));
    }
    return b;
}

std::optional<std::string> legs_json_text(const std::vector<engine::TradeLeg>& legs) {
    if (legs.size() < 2) return std::nullopt;
    // Dates and decimal texts hold no character that JSON would escape.
    std::string out = "[";
    for (size_t i = 0; i < legs.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"date\":\"";
        append_date_text(out, legs[i].date);
        out += "\",\"price\":\"";
        append_decimal_text(out, legs[i].price);
        out += "\",\"quantity\":";
        append_json_integer(out, legs[i].quantity);
        out += '}';
    }
    out += ']';
    return out;
}

std::string equity_curve_text(const std::vector<Decimal>& curve) {
    return string_array_text(curve, 16, [](std::string& out, const Decimal& d) { append_decimal_text(out, d); });
}

std::string equity_dates_text(const std::vector<std::string>& dates) {
    return string_array_text(dates, 10, [](std::string& out, const std::string& s) { out += s; });
}

Result<BacktestDetail, db::AppError> store_backtest_run(db::Connection& conn, engine::BacktestOutput&& output,
                                                        FinishedRun&& run) {
    const int64_t id = run.backtest_id;
    std::vector<std::string> dates;
    dates.reserve(run.bars.size());
    std::string date;
    for (const engine::PriceBar& bar : run.bars) {
        date.clear();
        append_date_text(date, bar.date);
        dates.push_back(date);
    }

    if (output.equity_curve.size() != dates.size()) {
        KV_TRY_VOID(db::update_backtest_status(conn, id, db::BacktestStatus::Failed));
        return fail(db::AppError::conversion("Equity curve length (" + std::to_string(output.equity_curve.size()) +
                                             ") does not match dates length (" + std::to_string(dates.size()) +
                                             ")"));
    }
    const std::string curve_text = equity_curve_text(output.equity_curve);
    const std::string dates_text = equity_dates_text(dates);
    std::optional<StoredBenchmark> benchmark = benchmark_of(conn, run, output.total_return);

    {
        // One savepoint over every write: a results row must never stand
        // without its trades, or the detail would pass a half-stored run for
        // its result. The guard rolls everything back on any early return.
        KV_TRY(db::SavepointGuard savepoint, db::SavepointGuard::begin(conn));
        KV_TRY_VOID(db::insert_backtest_result(
            conn, result_row(output, curve_text, dates_text, benchmark, run.warmup_warning)));
        KV_TRY_VOID(db::insert_backtest_trades(conn, trade_rows(output.trades)));
        KV_TRY_VOID(db::update_backtest_status(conn, id, db::BacktestStatus::Completed));
        KV_TRY_VOID(db::update_backtest_adjustment_method(conn, id, run.adjustment_method));
        KV_TRY_VOID(savepoint.release());
    }

    BacktestDetail d;
    KV_TRY(d.backtest, db::select_backtest(conn, id));
    KV_TRY(d.result, db::select_backtest_result(conn, id));
    KV_TRY(d.trades, db::select_backtest_trades(conn, id));
    d.equity_curve = std::move(output.equity_curve);
    d.equity_curve_dates = std::move(dates);
    d.market_code = std::move(run.market_code);
    d.adjustment_method = std::move(run.adjustment_method);
    // The texts read back are those just made from these series, unless
    // the store gave back other bytes.
    d.same_as_stored.curve = d.result.equity_curve_json == curve_text;
    d.same_as_stored.dates = d.result.equity_curve_dates_json == dates_text;
    if (benchmark) {
        d.same_as_stored.benchmark_curve = d.result.benchmark_equity_curve_json == benchmark->curve_text;
        d.same_as_stored.benchmark_dates = d.result.benchmark_equity_dates_json == benchmark->dates_text;
        d.benchmark_equity_curve = std::move(benchmark->series.curve);
        d.benchmark_equity_dates = std::move(benchmark->series.dates);
    }
    d.warmup_warning = std::move(run.warmup_warning);
    return d;
}

}  // namespace kovalo::commands
