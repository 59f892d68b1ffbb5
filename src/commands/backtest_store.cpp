// Storing a finished run. The curves are serialised once from memory and the
// detail carries the engine's values directly; only the three rows are read
// back.
#include "commands/backtest_store.h"

#include <utility>

#include "commands/backtest_prices.h"
#include "db/backtests.h"
#include "db/records.h"

namespace kovalo::commands {

namespace {

constexpr const char* kInsertResult =
    "INSERT INTO backtest_results (backtest_id, total_return, cagr, max_drawdown, win_rate, trade_count, "
    "sharpe_ratio, profit_factor, avg_profit, avg_loss, benchmark_return, excess_return, equity_curve_json, "
    "equity_curve_dates_json, benchmark_equity_curve_json, benchmark_equity_dates_json, warmup_warning) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

constexpr const char* kInsertTrade =
    "INSERT INTO backtest_trades (backtest_id, instrument_id, entry_date, exit_date, entry_price, exit_price, "
    "quantity, net_profit, direction, legs_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// The benchmark as stored: both returns, and the series texts.
struct StoredBenchmark {
    Benchmark series;
    Decimal excess_return;
    std::string curve_text;
    std::string dates_text;
};

// Decimal texts and "%Y-%m-%d" dates never hold a character JSON escapes,
// so the arrays are written directly instead of through a JSON tree.
template <class T, class Text>
std::string string_array_text(const std::vector<T>& values, Text&& text) {
    std::string out;
    out.reserve(values.size() * 16 + 2);
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        out += text(values[i]);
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

Result<void, db::AppError> insert_result_row(db::Connection& conn, const engine::BacktestOutput& out,
                                             const std::string& curve_text, const std::string& dates_text,
                                             const std::optional<StoredBenchmark>& benchmark,
                                             const std::optional<std::string>& warmup_warning) {
    KV_TRY(db::Statement st, conn.prepare(kInsertResult));
    KV_TRY_VOID(st.bind(1, out.backtest_id));
    KV_TRY_VOID(db::bind_decimal(st, 2, out.total_return));
    KV_TRY_VOID(db::bind_decimal(st, 3, out.cagr));
    KV_TRY_VOID(db::bind_decimal(st, 4, out.max_drawdown));
    KV_TRY_VOID(db::bind_decimal(st, 5, out.win_rate));
    KV_TRY_VOID(st.bind(6, out.trade_count));
    KV_TRY_VOID(db::bind_decimal(st, 7, out.sharpe_ratio));
    KV_TRY_VOID(db::bind_decimal(st, 8, out.profit_factor));
    KV_TRY_VOID(db::bind_decimal(st, 9, out.avg_profit));
    KV_TRY_VOID(db::bind_decimal(st, 10, out.avg_loss));
    if (benchmark) {
        KV_TRY_VOID(db::bind_decimal(st, 11, benchmark->series.benchmark_return));
        KV_TRY_VOID(db::bind_decimal(st, 12, benchmark->excess_return));
    } else {
        KV_TRY_VOID(st.bind(11, nullptr));
        KV_TRY_VOID(st.bind(12, nullptr));
    }
    KV_TRY_VOID(st.bind(13, curve_text));
    KV_TRY_VOID(st.bind(14, dates_text));
    if (benchmark) {
        KV_TRY_VOID(st.bind(15, benchmark->curve_text));
        KV_TRY_VOID(st.bind(16, benchmark->dates_text));
    } else {
        KV_TRY_VOID(st.bind(15, nullptr));
        KV_TRY_VOID(st.bind(16, nullptr));
    }
    KV_TRY_VOID(st.bind(17, warmup_warning));
    KV_TRY_VOID(st.run());
    return {};
}

Result<void, db::AppError> insert_trade_rows(db::Connection& conn, const std::vector<engine::Trade>& trades) {
    if (trades.empty()) return {};
    KV_TRY(db::Statement st, conn.prepare(kInsertTrade));
    for (const engine::Trade& t : trades) {
        st.reset();
        st.clear_bindings();
        KV_TRY_VOID(st.bind_all(t.backtest_id, t.instrument_id));
        KV_TRY_VOID(db::bind_date(st, 3, t.entry_date));
        KV_TRY_VOID(db::bind_date(st, 4, t.exit_date));
        KV_TRY_VOID(db::bind_decimal(st, 5, t.entry_price));
        KV_TRY_VOID(db::bind_decimal(st, 6, t.exit_price));
        KV_TRY_VOID(st.bind(7, t.quantity));
        KV_TRY_VOID(db::bind_decimal(st, 8, t.net_profit));
        KV_TRY_VOID(st.bind(9, t.direction));
        KV_TRY_VOID(st.bind(10, t.legs_json));
        KV_TRY_VOID(st.run());
    }
    return {};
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
        b.dates.push_back(format_date(bar.date));
    }
    return b;
}

std::string equity_curve_text(const std::vector<Decimal>& curve) {
    return string_array_text(curve, [](const Decimal& d) { return d.to_string(); });
}

std::string equity_dates_text(const std::vector<std::string>& dates) {
    return string_array_text(dates, [](const std::string& s) -> const std::string& { return s; });
}

Result<BacktestDetail, db::AppError> store_backtest_run(db::Connection& conn, engine::BacktestOutput&& output,
                                                        FinishedRun&& run) {
    const int64_t id = run.backtest_id;
    std::vector<std::string> dates;
    dates.reserve(run.bars.size());
    for (const engine::PriceBar& bar : run.bars) dates.push_back(format_date(bar.date));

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
        KV_TRY_VOID(insert_result_row(conn, output, curve_text, dates_text, benchmark, run.warmup_warning));
        KV_TRY_VOID(insert_trade_rows(conn, output.trades));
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
    if (benchmark) {
        d.benchmark_equity_curve = std::move(benchmark->series.curve);
        d.benchmark_equity_dates = std::move(benchmark->series.dates);
    }
    d.warmup_warning = std::move(run.warmup_warning);
    return d;
}

}  // namespace kovalo::commands
