// A stored run's detail: the run, its result, trades and equity curve with
// the bar dates, the instrument's market code, the prices' adjustment method
// and, when present, the benchmark series and the warm-up warning. One JSON
// form serves get_backtest_detail, the answer of a synchronous run and the
// `detail` of backtest:complete, so the page can read all three alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/handler.h"
#include "core/decimal.h"
#include "core/json_write.h"
#include "core/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sql.h"
#include "db/state.h"

namespace kovalo::commands {

struct BacktestDetail {
    db::Backtest backtest;
    db::BacktestResult result;
    std::vector<db::BacktestTrade> trades;  // ascending by entry date
    std::vector<Decimal> equity_curve;      // one value per bar
    std::vector<std::string> equity_curve_dates;
    std::optional<std::string> market_code;
    std::string adjustment_method;
    std::optional<std::vector<Decimal>> benchmark_equity_curve;
    std::optional<std::vector<std::string>> benchmark_equity_dates;
    std::optional<std::string> warmup_warning;
    // Which series are, byte for byte, the stored texts in `result` (as this
    // system writes them): the detail's text then copies those texts instead
    // of writing every value again.
    struct StoredTexts {
        bool curve = false;
        bool dates = false;
        bool benchmark_curve = false;
        bool benchmark_dates = false;
    } same_as_stored;
};

// The compact object; absent optional members are left out, not null (the
// page tells "no benchmark" by the missing key).
OrderedJson backtest_detail_json(const BacktestDetail& detail);
// The same object's compact text, written directly: the answer of a run and
// of get_backtest_detail, where the tree would cost more than the text.
void write_backtest_detail(const BacktestDetail& detail, std::string& out);
JsonText backtest_detail_text(const BacktestDetail& detail);
void write_benchmark_equity_curve(OrderedJson& object, const std::vector<Decimal>& curve);
void write_benchmark_equity_dates(OrderedJson& object, const std::vector<std::string>& dates);
OrderedJson backtest_result_json(const db::BacktestResult& result);
OrderedJson backtest_trade_json(const db::BacktestTrade& trade);

// The stored curve texts: one JSON array, decimals as strings (numbers are
// accepted too), dates as any strings. The error is the JSON reader's text.
Result<std::vector<Decimal>, std::string> parse_equity_curve_json(std::string_view text);
Result<std::vector<std::string>, std::string> parse_equity_dates_json(std::string_view text);
// Conversion "Failed to deserialize equity curve: {}" / "... equity dates: {}".
db::AppError format_equity_curve_error(std::string reader_error);
db::AppError format_equity_dates_error(std::string reader_error);
// The benchmark series are an extra: a text that does not parse is left out
// of the detail instead of failing it.
std::optional<std::vector<Decimal>> read_equity_curve(std::string_view text);
std::optional<std::vector<std::string>> read_equity_dates(std::string_view text);

// The detail of a stored run rebuilt from the database, on a locked
// connection. Only runs that are running or completed have one.
Result<BacktestDetail, db::AppError> select_backtest_detail(db::Connection& conn, int64_t backtest_id);

// Command `get_backtest_detail`.
TextResult get_backtest_detail(db::DbState& db, int64_t backtest_id);

}  // namespace kovalo::commands
