// Reading, pre-checking and validating a backtest request. The texts here are
// the page's only explanation of a refused request, and the order of the
// checks decides which one it sees, so both are kept exactly.
#include "commands/backtest_request.h"

#include <array>
#include <utility>
#include <variant>

#include "engine/model_json.h"

namespace kovalo::commands {

namespace {

// Decodes one UTF-8 sequence at `i`; malformed bytes count as one character
// each, so a count never runs past the text.
char32_t decode_at(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0x41 gives 1, 0xC3 gives 2, 0xE3 gives 3. A
    // stray continuation byte such as 0x80 matches none and gives 0.
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    // Testing the length against the end here keeps s[i + k] below in range. The caller must pass
    // an `i` inside the text, since s[i] is read before any check.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is consumed, so the byte that broke the sequence is read again as a
        // possible start: 0xE3 0x41 gives U+FFFD and then 'A'.
        if ((b >> 6) != 0x2) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: 0xE3 0x80 0x80 starts as 0x3, becomes 0xC0 and
        // then 0x3000, the ideographic space that the trimming recognises.
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

// The White_Space property of Unicode.
bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

// The result is a view into `text`, so it lives no longer than the text's own bytes. White space
// inside the text stays, and a text of nothing but white space gives an empty view.
std::string_view trim_unicode_whitespace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        // The decoder moves `next`, not `begin`, so on the first character that is not white space
        // `begin` still points at its first byte.
        size_t next = begin;
        if (!is_unicode_whitespace(decode_at(text, next))) break;
        begin = next;
    }
    // Scan forward and remember where the last non-space ended: UTF-8 is
    // easier to walk forward than back.
    size_t end = begin;
    for (size_t i = begin; i < text.size();) {
        const char32_t c = decode_at(text, i);
        // `i` is already past the character, so `end` is exclusive: for "a b " it becomes 1, then
        // 3, and the last space leaves it at 3.
        if (!is_unicode_whitespace(c)) end = i;
    }
    return text.substr(begin, end - begin);
}

size_t count_code_points(std::string_view text) {
    size_t n = 0;
    // The decoded value is dropped; the call matters because it moves `i` by at least one byte,
    // which ends the loop. The two bytes 0xC3 0xA9 count as one.
    for (size_t i = 0; i < text.size(); ++n) decode_at(text, i);
    return n;
}

Result<std::string, std::string> check_backtest_name(std::string_view name) {
    // Trimming comes first, so surrounding white space neither makes a blank name pass nor counts
    // towards the limit.
    const std::string_view trimmed = trim_unicode_whitespace(name);
    if (trimmed.empty()) return fail("Name must not be empty");
    // Exactly 100 code points still pass, however many bytes they take.
    if (count_code_points(trimmed) > kMaxBacktestNameLength)
        return fail("Name exceeds maximum length of " + std::to_string(kMaxBacktestNameLength) + " characters");
    return std::string(trimmed);
}

ReadResult<RunBacktestRequest> read_run_backtest_request(const Json& v) {
    RunBacktestRequest r;
    // The list follows the member order of the struct, which is the order promised for naming a
    // missing field, so a new field needs the same place in both.
    KV_TRY_VOID(read_struct(
        v, "RunBacktestRequest",
        {field("name", r.name, read_string), field("instrument_id", r.instrument_id, read_i64),
         field("from_date", r.from_date, read_string), field("to_date", r.to_date, read_string),
         field("strategy_composition", r.strategy_composition, engine::read_strategy_composition),
         field("initial_cash", r.initial_cash, read_decimal),
         field("position_sizing", r.position_sizing, engine::read_position_sizing),
         field("commission", r.commission, engine::read_commission_config),
         field("slippage", r.slippage, engine::read_slippage_config),
         defaulted_field("allow_short", r.allow_short, read_bool),
         optional_field("take_profit_pct", r.take_profit_pct, read_decimal),
         optional_field("stop_loss_pct", r.stop_loss_pct, read_decimal),
         defaulted_field("order_type", r.order_type, engine::read_order_type),
         optional_field("lot_size", r.lot_size, read_u32),
         optional_field("order_validity_days", r.order_validity_days, read_u32),
         optional_field("benchmark_instrument_id", r.benchmark_instrument_id, read_i64)}));
    return r;
}

Result<BacktestDates, std::string> precheck_backtest_request(const RunBacktestRequest& request) {
    const auto parse = [](const std::string& text) -> Result<Date, std::string> {
        auto d = parse_date(text, "%Y-%m-%d");
        if (!d.ok()) return fail("Invalid date '" + text + "': " + std::string(date_parse_error_text(d.error())));
        return d.value();
    };
    // from_date is parsed first, so when both dates are bad the message names that one.
    KV_TRY(const Date from, parse(request.from_date));
    KV_TRY(const Date to, parse(request.to_date));
    // Equal dates are refused too: a range must end at least one day after it starts.
    if (!(from < to))
        return fail("from_date (" + format_date(from) + ") must be before to_date (" + format_date(to) + ")");
    const size_t count = request.strategy_composition.strategies.size();
    if (count < 1 || count > 3)
        return fail("Strategy composition requires 1-3 strategies, got " + std::to_string(count));
    return BacktestDates{from, to};
}

// Neither the order of the dates nor the strategy count is looked at again here, so `dates` must
// come from precheck_backtest_request on the same request. The first failing check decides the
// message, and no row is built before all of them pass.
Result<db::NewBacktest, std::string> validate_backtest_request(const RunBacktestRequest& request,
                                                               const BacktestDates& dates) {
    KV_TRY(std::string name, check_backtest_name(request.name));
    if (!request.initial_cash.is_positive()) return fail("initial_cash must be positive");
    // An absent percentage passes and stays absent in the row; a present one must be above zero.
    if (request.take_profit_pct && !request.take_profit_pct->is_positive())
        return fail("take_profit_pct must be positive");
    if (request.stop_loss_pct && !request.stop_loss_pct->is_positive()) return fail("stop_loss_pct must be positive");

    db::NewBacktest row;
    row.name = std::move(name);
    row.instrument_id = request.instrument_id;
    row.from_date = dates.from_date;
    row.to_date = dates.to_date;
    row.strategy_type = strategy_type_for(request.strategy_composition);
    row.params_json = engine::write_strategy_composition(request.strategy_composition);
    row.initial_cash = request.initial_cash;
    row.commission_json = engine::write_commission_config(request.commission);
    row.slippage_json = engine::write_slippage_config(request.slippage);
    row.engine_version = "1.0.0";
    row.lot_size = request.lot_size.value_or(kDefaultLotSize);
    row.order_validity_days = request.order_validity_days.value_or(kDefaultOrderValidityDays);
    row.tags = "";
    row.memo = "";
    row.position_sizing_json = engine::write_position_sizing(request.position_sizing);
    row.take_profit_pct = request.take_profit_pct;
    row.stop_loss_pct = request.stop_loss_pct;
    // A market order is the absence of an order type in the stored row.
    if (!std::holds_alternative<engine::MarketOrder>(request.order_type))
        row.order_type_json = engine::write_order_type(request.order_type);
    row.allow_short = request.allow_short;
    return row;
}

// Name, dates and benchmark do not enter the settings: the engine receives its range as the bars
// passed beside them, and the benchmark is handed over when the finished run is stored.
engine::EngineConfig make_engine_config(const RunBacktestRequest& request, int64_t backtest_id) {
    engine::EngineConfig c;
    c.position_sizing = request.position_sizing;
    c.strategies = request.strategy_composition.strategies;
    c.combining_mode = request.strategy_composition.combining_mode;
    c.backtest_id = backtest_id;
    c.instrument_id = request.instrument_id;
    c.initial_cash = request.initial_cash;
    c.commission = request.commission;
    c.slippage = request.slippage;
    c.take_profit_pct = request.take_profit_pct;
    c.stop_loss_pct = request.stop_loss_pct;
    c.order_type = request.order_type;
    // The defaults must be the constants used for the row in validate_backtest_request; otherwise
    // the stored run would describe other settings than those it ran with.
    c.order_validity_days = request.order_validity_days.value_or(kDefaultOrderValidityDays);
    c.lot_size = request.lot_size.value_or(kDefaultLotSize);
    c.allow_short = request.allow_short;
    return c;
}

namespace {

// The engine's variant order has no Combined; the stored order has it at 4.
using db::StrategyType;
// Entries stand at the index of their alternative in engine::StrategyParams, so reordering that
// variant means reordering this list. A cast of the index would not do: index 4 is DeviationRate
// here, while 4 in the stored order is Combined. An alternative added without an entry still
// compiles, because the array fills the gap with the zero value.
constexpr std::array<StrategyType, std::variant_size_v<engine::StrategyParams>> kStrategyTypeOfKind = {
    StrategyType::MovingAverageCross, StrategyType::Breakout,      StrategyType::RsiReversal,
    StrategyType::BollingerBands,     StrategyType::DeviationRate, StrategyType::BuyAndHold,
    StrategyType::PeriodicBuy,        StrategyType::Macd,          StrategyType::Stochastic,
    StrategyType::DonchianBreakout};

}  // namespace

db::StrategyType strategy_type_of(const engine::StrategyParams& params) { return kStrategyTypeOfKind[params.index()]; }

db::StrategyType strategy_type_for(const engine::StrategyComposition& composition) {
    // With the pre-check passed, the other case means two or three strategies; an empty list would
    // also end up as Combined, without front() being called on it.
    if (composition.strategies.size() == 1) return strategy_type_of(composition.strategies.front());
    return StrategyType::Combined;
}

}  // namespace kovalo::commands
