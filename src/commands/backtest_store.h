// Storing a run the engine finished: its results row with the metrics, the
// equity curve and the bar dates, the benchmark computed from the benchmark
// instrument's own prices, the warm-up warning, one row per trade, the
// status "completed" and the adjustment method; then the run's detail, read
// back. The synchronous run and the background job both end here, under the
// database lock they hold for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/backtest_detail.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/result.h"
#include "db/error.h"
#include "db/sql.h"
#include "engine/model.h"

namespace kovalo::commands {

// What a run kept from its preparation that the storing needs besides the
// engine's output.
struct FinishedRun {
    int64_t backtest_id = 0;
    std::span<const engine::PriceBar> bars;  // exactly the bars the engine ran on
    std::optional<int64_t> benchmark_instrument_id;
    Decimal initial_cash;
    Date from_date;
    Date to_date;
    std::optional<std::string> market_code;
    std::string adjustment_method;
    std::optional<std::string> warmup_warning;
};

// The benchmark of a run: the instrument's return over the range and its
// curve, the starting cash followed through its closes.
struct Benchmark {
    Decimal benchmark_return;
    std::vector<Decimal> curve;
    std::vector<std::string> dates;
};

// None with fewer than two bars, a first close of zero, or arithmetic beyond
// the decimal's range.
std::optional<Benchmark> compute_benchmark(std::span<const engine::PriceBar> bars, const Decimal& initial_cash);

// The stored forms of a series: a compact JSON array of strings.
// The legs as stored with a trade of a position built in two or more fills:
// [{"date":"2024-01-04","price":"1500","quantity":100},...]; none for a
// single fill.
std::optional<std::string> legs_json_text(const std::vector<engine::TradeLeg>& legs);

std::string equity_curve_text(const std::vector<Decimal>& curve);
std::string equity_dates_text(const std::vector<std::string>& dates);

// The results, trades, status and adjustment method are written together or
// not at all: a failure part way leaves the run as it arrived, so its detail
// never shows a result without its trades.
Result<BacktestDetail, db::AppError> store_backtest_run(db::Connection& conn, engine::BacktestOutput&& output,
                                                        FinishedRun&& run);

}  // namespace kovalo::commands
