// JSON forms of backtest and instrument rows. See row_json.h.
#include "commands/row_json.h"

#include <array>
#include <cstddef>

namespace kovalo::commands {

using namespace db;

namespace {

// In the order of each enumeration's ordinals.
constexpr std::array<std::string_view, kAllInstrumentTypes.size()> kInstrumentTypeJsonNames = {"Stock", "Etf", "Reit",
                                                                                               "Other"};
// The length of each table comes from the list of its enumeration, so a surplus name fails to
// compile, but a missing one leaves an empty name at the end without any error. A new enumerator
// needs its name at the matching position.
constexpr std::array<std::string_view, kAllActionTypes.size()> kActionTypeJsonNames = {"Split", "ReverseSplit",
                                                                                       "Dividend"};
constexpr std::array<std::string_view, kAllBacktestStatuses.size()> kBacktestStatusJsonNames = {
    "Pending", "Running", "Completed", "Failed", "Cancelled"};
constexpr std::array<std::string_view, kAllStrategyTypes.size()> kStrategyTypeJsonNames = {
    "MovingAverageCross", "Breakout",   "RsiReversal", "BollingerBands", "Combined",        "DeviationRate",
    "BuyAndHold",         "PeriodicBuy", "Macd",       "Stochastic",     "DonchianBreakout"};

}  // namespace

// The ordinal is used directly as the index, so an ordinal of 2 gives "Reit". The value must be a
// declared enumerator, since nothing here tests the range. The returned view points at a string
// literal and stays valid for the whole run; the three functions below work the same way.
std::string_view instrument_type_json_name(InstrumentType t) {
    return kInstrumentTypeJsonNames[static_cast<std::size_t>(t)];
}
std::string_view action_type_json_name(ActionType t) { return kActionTypeJsonNames[static_cast<std::size_t>(t)]; }
std::string_view backtest_status_json_name(BacktestStatus s) {
    return kBacktestStatusJsonNames[static_cast<std::size_t>(s)];
}
std::string_view strategy_type_json_name(StrategyType t) { return kStrategyTypeJsonNames[static_cast<std::size_t>(t)]; }

OrderedJson date_json(const Date& d) { return OrderedJson(format_date(d)); }

// The dereferenced value selects the overload for a plain date, so a present optional date gets
// exactly the same text form.
OrderedJson date_json(const std::optional<Date>& d) { return d ? date_json(*d) : OrderedJson(nullptr); }

OrderedJson timestamp_json(const Timestamp& t) { return OrderedJson(format_timestamp_iso(t)); }

OrderedJson timestamp_json(const std::optional<Timestamp>& t) {
    return t ? timestamp_json(*t) : OrderedJson(nullptr);
}

// The qualified name picks the function for a plain Decimal in the outer namespace, so this
// overload cannot call itself.
OrderedJson decimal_json(const std::optional<Decimal>& d) {
    return d ? kovalo::decimal_json(*d) : OrderedJson(nullptr);
}

OrderedJson text_json(const std::optional<std::string>& s) { return s ? OrderedJson(*s) : OrderedJson(nullptr); }

// The member lands where the call stands among the caller's assignments, because the object keeps
// insertion order. Moving the call moves the key.
void write_strategy_type_json(OrderedJson& object, StrategyType type) {
    object["strategy_type"] = strategy_type_json_name(type);
}

void write_instrument_type_json(OrderedJson& object, InstrumentType type) {
    object["instrument_type"] = instrument_type_json_name(type);
}

// The order of the assignments is the order of the keys. write_backtest_json lists the same
// members by hand, so a key added, moved or renamed here must be changed there too.
OrderedJson backtest_json(const Backtest& b) {
    OrderedJson o = OrderedJson::object();
    o["id"] = b.id;
    o["name"] = b.name;
    o["instrument_id"] = b.instrument_id;
    o["status"] = backtest_status_json_name(b.status);
    o["from_date"] = date_json(b.from_date);
    o["to_date"] = date_json(b.to_date);
    write_strategy_type_json(o, b.strategy_type);
    // Assigned as a string, so the JSON text is quoted and escaped as a whole, and a reader has to
    // parse it a second time.
    o["params_json"] = b.params_json;
    o["initial_cash"] = kovalo::decimal_json(b.initial_cash);
    o["commission_json"] = b.commission_json;
    o["slippage_json"] = b.slippage_json;
    o["engine_version"] = b.engine_version;
    o["lot_size"] = b.lot_size;
    o["order_validity_days"] = b.order_validity_days;
    o["tags"] = b.tags;
    o["memo"] = b.memo;
    o["is_favorite"] = b.is_favorite;
    o["adjustment_method"] = b.adjustment_method;
    o["created_at"] = timestamp_json(b.created_at);
    o["completed_at"] = timestamp_json(b.completed_at);
    o["position_sizing_json"] = b.position_sizing_json;
    o["take_profit_pct"] = decimal_json(b.take_profit_pct);
    o["stop_loss_pct"] = decimal_json(b.stop_loss_pct);
    o["order_type_json"] = text_json(b.order_type_json);
    o["allow_short"] = b.allow_short;
    return o;
}

// This is the one place that fixes the instrument's keys and their order, since
// write_instrument_json only turns this object into text.
OrderedJson instrument_json(const Instrument& in) {
    OrderedJson o = OrderedJson::object();
    o["id"] = in.id;
    o["code"] = in.code;
    o["name"] = in.name;
    o["market_code"] = text_json(in.market_code);
    o["market_name"] = text_json(in.market_name);
    o["sector_code"] = text_json(in.sector_code);
    o["sector_name"] = text_json(in.sector_name);
    write_instrument_type_json(o, in.instrument_type);
    o["listed_at"] = date_json(in.listed_at);
    o["delisted_at"] = date_json(in.delisted_at);
    o["is_active"] = in.is_active;
    return o;
}

// Writes the members directly as text, without building the object that backtest_json returns. The
// text is added after whatever out already holds.
void write_backtest_json(const Backtest& b, std::string& out) {
    // The members of backtest_json, in its order.
    JsonObjectWriter o(out);
    o.integer("id", b.id);
    o.text("name", b.name);
    o.integer("instrument_id", b.instrument_id);
    o.text("status", backtest_status_json_name(b.status));
    o.text("from_date", format_date(b.from_date));
    o.text("to_date", format_date(b.to_date));
    o.text("strategy_type", strategy_type_json_name(b.strategy_type));
    o.text("params_json", b.params_json);
    o.decimal("initial_cash", b.initial_cash);
    o.text("commission_json", b.commission_json);
    o.text("slippage_json", b.slippage_json);
    o.text("engine_version", b.engine_version);
    o.integer("lot_size", b.lot_size);
    o.integer("order_validity_days", b.order_validity_days);
    o.text("tags", b.tags);
    o.text("memo", b.memo);
    o.boolean("is_favorite", b.is_favorite);
    o.text("adjustment_method", b.adjustment_method);
    o.text("created_at", format_timestamp_iso(b.created_at));
    // The time has to be formatted before it is written, and an absent one has nothing to format,
    // hence the branch. The key is still written, as null, to match backtest_json.
    if (b.completed_at)
        o.text("completed_at", format_timestamp_iso(*b.completed_at));
    else
        o.null("completed_at");
    o.text("position_sizing_json", b.position_sizing_json);
    // The two percentages and the order type are optional in the record. An absent one must come
    // out as null here, as it does in backtest_json.
    o.decimal("take_profit_pct", b.take_profit_pct);
    o.decimal("stop_loss_pct", b.stop_loss_pct);
    o.text("order_type_json", b.order_type_json);
    o.boolean("allow_short", b.allow_short);
    // Completes the object's text, so it has to follow the last member.
    o.close();
}

// Goes through the object form, so a change to instrument_json reaches this text without further
// work.
void write_instrument_json(const Instrument& instrument, std::string& out) {
    out += compact_json_text(instrument_json(instrument));
}

}  // namespace kovalo::commands
