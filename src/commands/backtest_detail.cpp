// Writing a run's detail, and rebuilding it from the stored rows. The detail
// answered right after a run and the one read later must be the same text,
// so both are written by write_backtest_detail, and the stored curve texts
// are parsed back with the scales they were written with. The completion
// event carries the same object as a tree (backtest_detail_json); the two
// writers give the same bytes.
#include "commands/backtest_detail.h"

#include <utility>

#include "core/json_read.h"
#include "db/backtests.h"
#include "db/records.h"
#include "db/instruments.h"
#include "commands/row_json.h"

namespace kovalo::commands {

namespace {

// The list starts as an explicit array so that an empty series comes out as [] and not as null.
// Space is reserved through the underlying array_t because the JSON value has no reserve of its
// own.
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
    // Keys keep the order in which they are first assigned, so moving a line here changes the
    // text. write_result has to be changed in step, or the two writers drift apart.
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
    // The stored curve goes out as one JSON string, not as a nested array: a stored ["1.5"]
    // appears as "[\"1.5\"]". The parsed series travels separately in the detail's own
    // equity_curve.
    o["equity_curve_json"] = r.equity_curve_json;
    o["equity_curve_dates_json"] = r.equity_curve_dates_json;
    // From here on an absent value leaves its key out altogether; it is not written as null.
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

// A new key lands at the end of the object, so its place depends on when this is called: to match
// write_backtest_detail it must come after adjustment_method and before the benchmark dates.
void write_benchmark_equity_curve(OrderedJson& object, const std::vector<Decimal>& curve) {
    object["benchmark_equity_curve"] = decimal_array_json(curve);
}

void write_benchmark_equity_dates(OrderedJson& object, const std::vector<std::string>& dates) {
    object["benchmark_equity_dates"] = text_array_json(dates);
}

// Builds the arrays from the parsed series and ignores same_as_stored. That flag lets the text
// writer copy stored texts, so the two agree as long as each flagged text equals its series
// written out.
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

namespace {

// The members of backtest_result_json, in its order.
void write_result(const db::BacktestResult& r, std::string& out) {
    // The fields are appended to `out` as the calls are made, so the order of the calls is the
    // order of the keys.
    JsonObjectWriter o(out);
    o.integer("id", r.id);
    o.integer("backtest_id", r.backtest_id);
    o.decimal("total_return", r.total_return);
    o.decimal("cagr", r.cagr);
    o.decimal("max_drawdown", r.max_drawdown);
    o.decimal("win_rate", r.win_rate);
    o.integer("trade_count", r.trade_count);
    o.decimal("sharpe_ratio", r.sharpe_ratio);
    o.decimal("profit_factor", r.profit_factor);
    o.decimal("avg_profit", r.avg_profit);
    o.decimal("avg_loss", r.avg_loss);
    o.decimal("benchmark_return", r.benchmark_return);
    o.decimal("excess_return", r.excess_return);
    o.text("equity_curve_json", r.equity_curve_json);
    o.text("equity_curve_dates_json", r.equity_curve_dates_json);
    if (r.benchmark_equity_curve_json) o.text("benchmark_equity_curve_json", *r.benchmark_equity_curve_json);
    if (r.benchmark_equity_dates_json) o.text("benchmark_equity_dates_json", *r.benchmark_equity_dates_json);
    if (r.warmup_warning) o.text("warmup_warning", *r.warmup_warning);
    o.close();
}

// The members of backtest_trade_json, in its order.
void write_trade(const db::BacktestTrade& t, std::string& out) {
    JsonObjectWriter o(out);
    o.integer("id", t.id);
    o.integer("backtest_id", t.backtest_id);
    o.integer("instrument_id", t.instrument_id);
    // Dates hold nothing JSON escapes.
    std::string& entry = o.key("entry_date");
    entry += '"';
    append_date_text(entry, t.entry_date);
    entry += '"';
    // A trade without an exit date still gets its key, with null as the value, unlike the optional
    // members of the result, which are left out.
    if (t.exit_date) {
        std::string& exit = o.key("exit_date");
        exit += '"';
        append_date_text(exit, *t.exit_date);
        exit += '"';
    } else {
        o.null("exit_date");
    }
    o.decimal("entry_price", t.entry_price);
    o.decimal("exit_price", t.exit_price);
    o.integer("quantity", t.quantity);
    o.decimal("net_profit", t.net_profit);
    o.text("direction", t.direction);
    o.text("legs_json", t.legs_json);
    o.close();
}

// Must give the very form of the stored curve texts, quoted decimals split by bare commas, since
// write_backtest_detail may copy the stored text in place of this output. An empty series gives
// [].
void write_decimal_array(const std::vector<Decimal>& values, std::string& out) {
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        append_json_decimal(out, values[i]);
    }
    out += ']';
}

// Escapes each text, so unlike the raw copy of a stored text it also serves strings that
// read_plain_texts refuses.
void write_text_array(const std::vector<std::string>& texts, std::string& out) {
    out += '[';
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, texts[i]);
    }
    out += ']';
}

// A generous guess of the text's length, so that it is allocated once: the
// curves are written twice (as arrays and inside their stored texts, where
// every quote is escaped).
size_t detail_size_estimate(const BacktestDetail& d) {
    // With 10 trades, a curve text of 1,000 characters, a dates text of 1,300 and 100 points in
    // both series, this gives 4096 + 5120 + 4600 + 4000 + 1600 = 19416. A guess that is too low
    // costs a reallocation, not a wrong text.
    size_t n = 4096 + d.trades.size() * 512;
    n += 2 * (d.result.equity_curve_json.size() + d.result.equity_curve_dates_json.size());
    if (d.result.benchmark_equity_curve_json) n += 2 * d.result.benchmark_equity_curve_json->size();
    if (d.result.benchmark_equity_dates_json) n += 2 * d.result.benchmark_equity_dates_json->size();
    return n + d.equity_curve.size() * 40 + d.equity_curve_dates.size() * 16;
}

}  // namespace

// The members of backtest_detail_json, in its order, written straight into
// the text.
void write_backtest_detail(const BacktestDetail& d, std::string& out) {
    // The present size is added because the detail is appended to whatever `out` already holds.
    out.reserve(out.size() + detail_size_estimate(d));
    JsonObjectWriter o(out);
    // key() writes the name and hands back the output string, so the nested writer appends its
    // value right behind it. Exactly one value has to follow before the next key is asked for.
    write_backtest_json(d.backtest, o.key("backtest"));
    write_result(d.result, o.key("result"));
    std::string& trades = o.key("trades");
    trades += '[';
    for (size_t i = 0; i < d.trades.size(); ++i) {
        if (i > 0) trades += ',';
        write_trade(d.trades[i], trades);
    }
    trades += ']';
    // A set flag promises that the stored text is exactly what the array writer would produce for
    // the series. Code that alters a series after loading has to clear its flag, or the old text
    // is written instead of the new values.
    const BacktestDetail::StoredTexts& stored = d.same_as_stored;
    if (stored.curve)
        o.key("equity_curve") += d.result.equity_curve_json;
    else
        write_decimal_array(d.equity_curve, o.key("equity_curve"));
    if (stored.dates)
        o.key("equity_curve_dates") += d.result.equity_curve_dates_json;
    else
        write_text_array(d.equity_curve_dates, o.key("equity_curve_dates"));
    o.text("market_code", d.market_code);
    o.text("adjustment_method", d.adjustment_method);
    // The parsed series decides whether the key appears at all. The stored text is tested again
    // beside the flag because it is optional and is dereferenced; without it the array is written
    // from the values.
    if (d.benchmark_equity_curve) {
        if (stored.benchmark_curve && d.result.benchmark_equity_curve_json)
            o.key("benchmark_equity_curve") += *d.result.benchmark_equity_curve_json;
        else
            write_decimal_array(*d.benchmark_equity_curve, o.key("benchmark_equity_curve"));
    }
    if (d.benchmark_equity_dates) {
        if (stored.benchmark_dates && d.result.benchmark_equity_dates_json)
            o.key("benchmark_equity_dates") += *d.result.benchmark_equity_dates_json;
        else
            write_text_array(*d.benchmark_equity_dates, o.key("benchmark_equity_dates"));
    }
    if (d.warmup_warning) o.text("warmup_warning", *d.warmup_warning);
    o.close();
}

JsonText backtest_detail_text(const BacktestDetail& detail) {
    JsonText t;
    write_backtest_detail(detail, t.text);
    return t;
}

// --- parsing the stored series ------------------------------------------------------

namespace {

// The series as this system writes them: ["...","..."] without white space,
// each element a canonical decimal (or, for dates, a string of printable
// ASCII without escapes), read without a JSON tree. Any other text (written
// by hand, or damaged) is left to the JSON reader, which reads it and gives
// the errors; what these accept, it reads to the same values.
template <class Element>
bool read_string_array(std::string_view text, Element&& element) {
    // The length test comes first because front() and back() are undefined on an empty view.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    text = text.substr(1, text.size() - 2);
    // For [] the answer is true without `element` ever being called.
    if (text.empty()) return true;
    // For ["1.5","2"] the first round starts at "1.5","2", finds the closing quote at index 4,
    // passes on 1.5 and drops five characters, then the comma. The second round passes on 2 and
    // leaves nothing, which ends the loop with true.
    for (;;) {
        // Also refuses a trailing comma, after which nothing is left to read.
        if (text.size() < 2 || text.front() != '"') return false;
        // The search stops at the first quote, escaped or not, so `element` has to refuse a
        // backslash; otherwise a string holding an escaped quote could be cut short and accepted.
        const size_t close = text.find('"', 1);
        if (close == std::string_view::npos || !element(text.substr(1, close - 1))) return false;
        text.remove_prefix(close + 1);
        if (text.empty()) return true;
        if (text.front() != ',') return false;
        text.remove_prefix(1);
    }
}

// Whether `e`, read by db::canonical_decimal, is also what Decimal::to_string
// writes for its value: no leading zero before another digit, no sign on a
// zero.
bool is_written_form(std::string_view e, const Decimal& d) {
    // "0.5" and "0" pass, "007.5" and "-05" fail on the leading zero, and "-0.00" fails as a
    // signed zero. `e` must not be empty, as front() is read without a test.
    const std::string_view digits = e.substr(e.front() == '-' ? 1 : 0);
    if (digits.size() > 1 && digits[0] == '0' && digits[1] != '.') return false;
    return e.front() != '-' || !d.is_zero();
}

// Gives the values even when some element is not in written form; `written_form` then reports
// false, and the caller must format the series anew. On a refused text the flag is not touched.
std::optional<std::vector<Decimal>> read_canonical_curve(std::string_view text, bool* written_form = nullptr) {
    std::vector<Decimal> out;
    out.reserve(text.size() / 8);
    bool written = true;
    const bool read = read_string_array(text, [&](std::string_view e) {
        auto d = db::canonical_decimal(e);
        if (!d) return false;
        // Once one element fails, the whole text counts as not written form, since it can be
        // copied only as a whole.
        written = written && is_written_form(e, *d);
        out.push_back(*d);
        return true;
    });
    // Elements read before the refusal are dropped with `out`, so the JSON reader starts from the
    // beginning.
    if (!read) return std::nullopt;
    if (written_form) *written_form = written;
    return out;
}

// What this accepts needs no escaping, so the stored text equals what write_text_array gives. That
// is why its callers need no separate written-form check.
std::optional<std::vector<std::string>> read_plain_texts(std::string_view text) {
    std::vector<std::string> out;
    out.reserve(text.size() / 8);
    const bool read = read_string_array(text, [&](std::string_view e) {
        // Bytes above 0x7f are refused whether char is signed or not: as negative values they fall
        // below 0x20, as positive ones they reach 0x7f.
        for (char c : e)
            if (c < 0x20 || c >= 0x7f || c == '\\') return false;
        out.emplace_back(e);
        return true;
    });
    if (!read) return std::nullopt;
    return out;
}

}  // namespace

// An error can come only from the JSON path: a refusal by the short reader is no verdict on the
// text, just a reason to take the longer way.
Result<std::vector<Decimal>, std::string> parse_equity_curve_json(std::string_view text) {
    if (auto fast = read_canonical_curve(text)) return std::move(*fast);
    KV_TRY(const Json parsed, parse_json_text(text));
    return read_sequence(parsed, read_decimal);
}

Result<std::vector<std::string>, std::string> parse_equity_dates_json(std::string_view text) {
    if (auto fast = read_plain_texts(text)) return std::move(*fast);
    KV_TRY(const Json parsed, parse_json_text(text));
    return read_sequence(parsed, read_string);
}

db::AppError format_equity_curve_error(std::string reader_error) {
    return db::AppError::conversion("Failed to deserialize equity curve: " + reader_error);
}

db::AppError format_equity_dates_error(std::string reader_error) {
    return db::AppError::conversion("Failed to deserialize equity dates: " + reader_error);
}

// Drops the reader's error, for series the detail can do without; a caller cannot tell why there
// is no value.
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
    // Tested before the result is read, so a pending or failed run is answered with its status and
    // not with a failed lookup. A running one passes, and the lookup below decides.
    if (d.backtest.status != db::BacktestStatus::Running && d.backtest.status != db::BacktestStatus::Completed)
        return fail(db::AppError::not_found("Backtest '" + d.backtest.name +
                                            "' has status: " + stored_status_text(d.backtest.status) +
                                            ". No results available."));
    KV_TRY(d.result, db::select_backtest_result(conn, backtest_id));
    KV_TRY(d.trades, db::select_backtest_trades(conn, backtest_id));

    // The texts in their written form are read the short way, and then
    // stand for their series in the detail's text as they are.
    if (auto fast = read_canonical_curve(d.result.equity_curve_json, &d.same_as_stored.curve)) {
        d.equity_curve = std::move(*fast);
    } else {
        // Text the short reader refused. The flag is not set here, because a text with white
        // space, say, has the same values but not the same bytes.
        auto curve = parse_equity_curve_json(d.result.equity_curve_json);
        if (!curve.ok()) return fail(format_equity_curve_error(std::move(curve).error()));
        d.equity_curve = std::move(curve).value();
    }
    if (auto fast = read_plain_texts(d.result.equity_curve_dates_json)) {
        d.equity_curve_dates = std::move(*fast);
        d.same_as_stored.dates = true;
    } else {
        auto dates = parse_equity_dates_json(d.result.equity_curve_dates_json);
        if (!dates.ok()) return fail(format_equity_dates_error(std::move(dates).error()));
        d.equity_curve_dates = std::move(dates).value();
    }

    // An unreadable benchmark text leaves the benchmark series out and the detail still succeeds,
    // whereas an unreadable equity curve above fails the whole call.
    if (const auto& text = d.result.benchmark_equity_curve_json) {
        if (auto fast = read_canonical_curve(*text, &d.same_as_stored.benchmark_curve))
            d.benchmark_equity_curve = std::move(*fast);
        else
            d.benchmark_equity_curve = read_equity_curve(*text);
    }
    if (const auto& text = d.result.benchmark_equity_dates_json) {
        if (auto fast = read_plain_texts(*text)) {
            d.benchmark_equity_dates = std::move(*fast);
            d.same_as_stored.benchmark_dates = true;
        } else {
            d.benchmark_equity_dates = read_equity_dates(*text);
        }
    }
    // Both values are repeated at the top level of the detail, beside the copies inside its run
    // and its result.
    d.adjustment_method = d.backtest.adjustment_method;
    d.warmup_warning = d.result.warmup_warning;
    return d;
}

// The lock lives inside the lambda and is released when it returns, so the text, which can be
// long, is written without holding up other users of the database.
TextResult get_backtest_detail(db::DbState& db, int64_t backtest_id) {
    Result<BacktestDetail, db::AppError> detail = [&] {
        auto lock = db.lock();
        return select_backtest_detail(lock.conn(), backtest_id);
    }();
    if (!detail.ok()) return fail(CommandError(std::move(detail).error()));
    return backtest_detail_text(*detail);
}

}  // namespace kovalo::commands
