// Writing a run's detail, and rebuilding it from the stored rows. The detail
// answered right after a run and the one read later must be the same text,
// so both go through backtest_detail_json, and the stored curve texts are
// parsed back with the scales they were written with.
#include "commands/backtest_detail.h"

#include <utility>

#include "core/json_read.h"
#include "db/backtests.h"
#include "db/instruments.h"
#include "commands/row_json.h"

namespace kovalo::commands {

namespace {

OrderedJson decimal_array_json(const std::vector<Decimal>& values) {
    OrderedJson a = OrderedJson::array();
    a.get_ref<OrderedJson::array_t&>().reserve(values.size());
    for (const Decimal& d : values) a.push_back(decimal_json(d));
    return a;
}

OrderedJson text_array_json(const std::vector<std::string>& texts) {
    OrderedJson a = OrderedJson::array();
    a.get_ref<OrderedJson::array_t&>().reserve(texts.size());
    for (const std::string& t : texts) a.push_back(t);
    return a;
}

std::string stored_status_text(db::BacktestStatus s) { return std::string(db::backtest_status_stored_text(s)); }

}  // namespace

// --- writing ---------------------------------------------------------------------

OrderedJson backtest_result_json(const db::BacktestResult& r) {
    OrderedJson o = OrderedJson::object();
    o["id"] = r.id;
    o["backtest_id"] = r.backtest_id;
    o["total_return"] = decimal_json(r.total_return);
    o["cagr"] = decimal_json(r.cagr);
    o["max_drawdown"] = decimal_json(r.max_drawdown);
    o["win_rate"] = decimal_json(r.win_rate);
    o["trade_count"] = r.trade_count;
    o["sharpe_ratio"] = decimal_json(r.sharpe_ratio);
    o["profit_factor"] = decimal_json(r.profit_factor);
    o["avg_profit"] = decimal_json(r.avg_profit);
    o["avg_loss"] = decimal_json(r.avg_loss);
    o["benchmark_return"] = decimal_json(r.benchmark_return);
    o["excess_return"] = decimal_json(r.excess_return);
    o["equity_curve_json"] = r.equity_curve_json;
    o["equity_curve_dates_json"] = r.equity_curve_dates_json;
    if (r.benchmark_equity_curve_json) o["benchmark_equity_curve_json"] = *r.benchmark_equity_curve_json;
    if (r.benchmark_equity_dates_json) o["benchmark_equity_dates_json"] = *r.benchmark_equity_dates_json;
    if (r.warmup_warning) o["warmup_warning"] = *r.warmup_warning;
    return o;
}

OrderedJson backtest_trade_json(const db::BacktestTrade& t) {
    OrderedJson o = OrderedJson::object();
    o["id"] = t.id;
    o["backtest_id"] = t.backtest_id;
    o["instrument_id"] = t.instrument_id;
    o["entry_date"] = date_json(t.entry_date);
    o["exit_date"] = date_json(t.exit_date);
    o["entry_price"] = decimal_json(t.entry_price);
    o["exit_price"] = decimal_json(t.exit_price);
    o["quantity"] = t.quantity;
    o["net_profit"] = decimal_json(t.net_profit);
    o["direction"] = t.direction;
    o["legs_json"] = text_json(t.legs_json);
    return o;
}

void write_benchmark_equity_curve(OrderedJson& object, const std::vector<Decimal>& curve) {
    object["benchmark_equity_curve"] = decimal_array_json(curve);
}

void write_benchmark_equity_dates(OrderedJson& object, const std::vector<std::string>& dates) {
    object["benchmark_equity_dates"] = text_array_json(dates);
}

OrderedJson backtest_detail_json(const BacktestDetail& d) {
    OrderedJson trades = OrderedJson::array();
    for (const db::BacktestTrade& t : d.trades) trades.push_back(backtest_trade_json(t));

    OrderedJson o = OrderedJson::object();
    o["backtest"] = backtest_json(d.backtest);
    o["result"] = backtest_result_json(d.result);
    o["trades"] = std::move(trades);
    o["equity_curve"] = decimal_array_json(d.equity_curve);
    o["equity_curve_dates"] = text_array_json(d.equity_curve_dates);
    o["market_code"] = text_json(d.market_code);
    o["adjustment_method"] = d.adjustment_method;
    if (d.benchmark_equity_curve) write_benchmark_equity_curve(o, *d.benchmark_equity_curve);
    if (d.benchmark_equity_dates) write_benchmark_equity_dates(o, *d.benchmark_equity_dates);
    if (d.warmup_warning) o["warmup_warning"] = *d.warmup_warning;
    return o;
}

void write_backtest_detail(const BacktestDetail& detail, std::string& out) {
    out += compact_json_text(backtest_detail_json(detail));
}

// --- parsing the stored series ------------------------------------------------------

Result<std::vector<Decimal>, std::string> parse_equity_curve_json(std::string_view text) {
    KV_TRY(const Json parsed, parse_json_text(text));
    return read_sequence(parsed, read_decimal);
}

Result<std::vector<std::string>, std::string> parse_equity_dates_json(std::string_view text) {
    KV_TRY(const Json parsed, parse_json_text(text));
    return read_sequence(parsed, read_string);
}

db::AppError format_equity_curve_error(std::string reader_error) {
    return db::AppError::conversion("Failed to deserialize equity curve: " + reader_error);
}

db::AppError format_equity_dates_error(std::string reader_error) {
    return db::AppError::conversion("Failed to deserialize equity dates: " + reader_error);
}

std::optional<std::vector<Decimal>> read_equity_curve(std::string_view text) {
    auto r = parse_equity_curve_json(text);
    if (!r.ok()) return std::nullopt;
    return std::move(r).value();
}

std::optional<std::vector<std::string>> read_equity_dates(std::string_view text) {
    auto r = parse_equity_dates_json(text);
    if (!r.ok()) return std::nullopt;
    return std::move(r).value();
}

// --- the stored detail ---------------------------------------------------------------

Result<BacktestDetail, db::AppError> select_backtest_detail(db::Connection& conn, int64_t backtest_id) {
    BacktestDetail d;
    KV_TRY(d.backtest, db::select_backtest(conn, backtest_id));
    // The market code is decoration: a run whose instrument is gone still has
    // its result.
    if (auto instrument = db::select_instrument(conn, d.backtest.instrument_id); instrument.ok())
        d.market_code = std::move(instrument->market_code);
    if (d.backtest.status != db::BacktestStatus::Running && d.backtest.status != db::BacktestStatus::Completed)
        return fail(db::AppError::not_found("Backtest '" + d.backtest.name +
                                            "' has status: " + stored_status_text(d.backtest.status) +
                                            ". No results available."));
    KV_TRY(d.result, db::select_backtest_result(conn, backtest_id));
    KV_TRY(d.trades, db::select_backtest_trades(conn, backtest_id));

    auto curve = parse_equity_curve_json(d.result.equity_curve_json);
    if (!curve.ok()) return fail(format_equity_curve_error(std::move(curve).error()));
    d.equity_curve = std::move(curve).value();
    auto dates = parse_equity_dates_json(d.result.equity_curve_dates_json);
    if (!dates.ok()) return fail(format_equity_dates_error(std::move(dates).error()));
    d.equity_curve_dates = std::move(dates).value();

    if (d.result.benchmark_equity_curve_json)
        d.benchmark_equity_curve = read_equity_curve(*d.result.benchmark_equity_curve_json);
    if (d.result.benchmark_equity_dates_json)
        d.benchmark_equity_dates = read_equity_dates(*d.result.benchmark_equity_dates_json);
    d.adjustment_method = d.backtest.adjustment_method;
    d.warmup_warning = d.result.warmup_warning;
    return d;
}

CommandResult get_backtest_detail(db::DbState& db, int64_t backtest_id) {
    Result<BacktestDetail, db::AppError> detail = [&] {
        auto lock = db.lock();
        return select_backtest_detail(lock.conn(), backtest_id);
    }();
    if (!detail.ok()) return fail(CommandError(std::move(detail).error()));
    return backtest_detail_json(*detail);
}

}  // namespace kovalo::commands
