// kovalo-engine: runs the backtest engine on one JSON document from stdin and
// writes the run as one JSON document to stdout, for benchmarks and for
// checking the engine by hand without the application around it.
//
// Input:  {"bars": [{"date","open","high","low","close","volume"}...],
//          "settings": {the EngineConfig fields by name, each in its JSON form}}
// Output: {"signals", "trades", "equity_curve", "metrics"}, or {"error": text}.
// Exit status 0 for a completed run, 1 when the engine refuses or fails the
// run, 2 when the input cannot be read.
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/backtest_store.h"
#include "core/date.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "engine/model_json.h"
#include "engine/run.h"
#include "engine/signals.h"

namespace {

using namespace kovalo;
using namespace kovalo::engine;

// Reads all of standard input, turns it into bars and settings, computes the signals, simulates
// the trades on them and prints the result. The reading functions build engine types from JSON and
// the functions at the end go the other way. Each stage hands back either a value or an error, and
// the first error ends the run as an error document whose exit status tells bad input from an
// engine failure.
constexpr int kExitEngineError = 1;
constexpr int kExitBadInput = 2;

ReadResult<Date> read_date(const Json& v) {
    KV_TRY(const std::string text, read_string(v));
    auto date = parse_date(text);
    // The parser's own error is replaced by one built from the offending JSON value and the
    // expected form.
    if (!date.ok()) return fail(invalid_value_error(v, "a date in the form %Y-%m-%d"));
    return *date;
}

ReadResult<PriceBar> read_bar(const Json& v) {
    PriceBar bar;
    // Read into an optional first, because the bar's own field cannot show that the member was
    // left out.
    std::optional<int64_t> volume;
    KV_TRY_VOID(read_struct(v, "PriceBar",
                            {field("date", bar.date, read_date), field("open", bar.open, read_decimal),
                             field("high", bar.high, read_decimal), field("low", bar.low, read_decimal),
                             field("close", bar.close, read_decimal), optional_field("volume", volume, read_i64)}));
    // A bar without a volume counts as 0, so later code cannot tell a missing volume from a real
    // zero.
    bar.volume = volume.value_or(0);
    return bar;
}

ReadResult<EngineConfig> read_settings(const Json& v) {
    EngineConfig c;
    // The input holds the strategies and their combining mode as one member, while EngineConfig
    // keeps them as two fields; this local carries them across.
    StrategyComposition composition;
    KV_TRY_VOID(read_struct(
        v, "EngineConfig",
        {field("strategy_composition", composition, read_strategy_composition),
         field("position_sizing", c.position_sizing, read_position_sizing),
         field("initial_cash", c.initial_cash, read_decimal),
         field("commission", c.commission, read_commission_config),
         field("slippage", c.slippage, read_slippage_config),
         optional_field("take_profit_pct", c.take_profit_pct, read_decimal),
         optional_field("stop_loss_pct", c.stop_loss_pct, read_decimal),
         defaulted_field("order_type", c.order_type, read_order_type),
         defaulted_field("order_validity_days", c.order_validity_days, read_u32),
         defaulted_field("lot_size", c.lot_size, read_u32),
         defaulted_field("allow_short", c.allow_short, read_bool),
         defaulted_field("backtest_id", c.backtest_id, read_i64),
         defaulted_field("instrument_id", c.instrument_id, read_i64)}));
    // The strategies are moved, not copied, so the composition's list must not be used after this
    // line.
    c.strategies = std::move(composition.strategies);
    c.combining_mode = composition.combining_mode;
    return c;
}

struct EngineInput {
    std::vector<PriceBar> bars;
    EngineConfig config;
};

ReadResult<EngineInput> read_input(std::string_view text) {
    KV_TRY(const Json doc, parse_json_text(text));
    EngineInput in;
    // The lambda binds read_bar as the element reader, which gives read_sequence the one-argument
    // shape that a field reader has.
    KV_TRY_VOID(read_struct(doc, "EngineInput", {field("bars", in.bars, [](const Json& b) { return read_sequence(b, read_bar); }),
                                         field("settings", in.config, read_settings)}));
    return in;
}

// These strings are part of the output format, so renaming one changes what readers of the
// document see.
const char* signal_name(Signal s) {
    switch (s) {
        case Signal::Buy: return "Buy";
        case Signal::Sell: return "Sell";
        case Signal::Hold: return "Hold";
    }
    // Reached only by a value outside the three cases; an enumerator added without a case of its
    // own would be written as Hold.
    return "Hold";
}

OrderedJson trade_json(const Trade& t) {
    OrderedJson o = OrderedJson::object();
    o["backtest_id"] = t.backtest_id;
    o["instrument_id"] = t.instrument_id;
    o["entry_date"] = format_date(t.entry_date);
    o["exit_date"] = format_date(t.exit_date);
    o["entry_price"] = decimal_json(t.entry_price);
    o["exit_price"] = decimal_json(t.exit_price);
    o["quantity"] = t.quantity;
    o["net_profit"] = decimal_json(t.net_profit);
    o["direction"] = t.direction;
    const std::optional<std::string> legs = kovalo::commands::legs_json_text(t.legs);
    // The legs go out as a string that itself holds JSON text, so a reader has to parse it a
    // second time; a trade without such text gets null.
    o["legs_json"] = legs ? OrderedJson(*legs) : OrderedJson(nullptr);
    return o;
}

// An absent value becomes an explicit null, so its key is still present in the output.
OrderedJson optional_decimal_json(const std::optional<Decimal>& d) {
    return d ? decimal_json(*d) : OrderedJson(nullptr);
}

OrderedJson output_json(const std::vector<Signal>& signals, const BacktestOutput& out) {
    OrderedJson doc = OrderedJson::object();
    // Each list is filled before the next key is added to the document: adding a key may move the
    // members already there, which would leave an earlier reference dangling.
    OrderedJson& signal_list = doc["signals"] = OrderedJson::array();
    // Signals keep their order, so Buy, Hold, Sell becomes ["Buy","Hold","Sell"].
    for (Signal s : signals) signal_list.push_back(signal_name(s));
    OrderedJson& trades = doc["trades"] = OrderedJson::array();
    for (const Trade& t : out.trades) trades.push_back(trade_json(t));
    OrderedJson& curve = doc["equity_curve"] = OrderedJson::array();
    for (const Decimal& e : out.equity_curve) curve.push_back(decimal_json(e));

    OrderedJson& m = doc["metrics"] = OrderedJson::object();
    m["total_return"] = decimal_json(out.total_return);
    // Computed in double precision, so they travel as numbers.
    m["cagr"] = out.cagr.to_double();
    m["max_drawdown"] = decimal_json(out.max_drawdown);
    m["win_rate"] = decimal_json(out.win_rate);
    m["trade_count"] = out.trade_count;
    m["sharpe_ratio"] = out.sharpe_ratio.to_double();
    m["profit_factor"] = decimal_json(out.profit_factor);
    m["avg_profit"] = decimal_json(out.avg_profit);
    m["avg_loss"] = decimal_json(out.avg_loss);
    m["benchmark_return"] = optional_decimal_json(out.benchmark_return);
    m["excess_return"] = optional_decimal_json(out.excess_return);
    return doc;
}

// Hands the status back unchanged, so that run() and main() can print and return in one statement.
int answer(const OrderedJson& doc, int status) {
    std::cout << compact_json_text(doc) << '\n';
    return status;
}

// Errors go to standard output like results do, so a reader finds one JSON document there either
// way and tells them apart by the "error" member or the exit status.
int error_answer(const std::string& message, int status) {
    OrderedJson doc = OrderedJson::object();
    doc["error"] = message;
    return answer(doc, status);
}

int run() {
    // Reads up to the end of input, so no work starts until the sender closes the stream.
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto input = read_input(text);
    if (!input.ok()) return error_answer(input.error(), kExitBadInput);

    // Nothing else holds the flag: a run from the command line is never
    // cancelled.
    const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    auto signals = compute_run_signals(input->bars, input->config);
    if (!signals.ok()) return error_answer(signals.error().display(), kExitEngineError);
    // The signals were computed from these same bars and settings; pass all three on unchanged so
    // that they still belong together.
    auto out = run_backtest_on_signals(input->bars, *signals, input->config, cancel);
    if (!out.ok()) return error_answer(out.error().display(), kExitEngineError);
    return answer(output_json(*signals, *out), 0);
}

}  // namespace

int main() {
    // An exception leaving main would end the process without a document; caught here, it is
    // reported with the same status as an engine failure.
    try {
        return run();
    } catch (const std::exception& e) {
        // Only an exhausted allocator or a broken stream gets here.
        return error_answer(std::string("internal error: ") + e.what(), kExitEngineError);
    }
}
