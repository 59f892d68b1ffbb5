// The JSON forms in which a stored Backtest and Instrument travel to the
// front end: every key always present, in a fixed order; decimals, dates and
// timestamps as strings; enumerations by their JSON names; absent values as
// null. JSON texts such as params_json stay strings, never nested objects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/json_write.h"
#include "db/records.h"

namespace kovalo::commands {

// "%Y-%m-%d", and "%Y-%m-%dT%H:%M:%S" (UTC, no zone); null when absent.
OrderedJson date_json(const Date& d);
OrderedJson date_json(const std::optional<Date>& d);
OrderedJson timestamp_json(const Timestamp& t);
OrderedJson timestamp_json(const std::optional<Timestamp>& t);
using kovalo::decimal_json;
OrderedJson decimal_json(const std::optional<Decimal>& d);
OrderedJson text_json(const std::optional<std::string>& s);

// The enumerations' names in the page's JSON.
std::string_view instrument_type_json_name(db::InstrumentType t);
std::string_view action_type_json_name(db::ActionType t);
std::string_view backtest_status_json_name(db::BacktestStatus s);
std::string_view strategy_type_json_name(db::StrategyType t);

// Add the `strategy_type` and `instrument_type` members by JSON name.
void write_strategy_type_json(OrderedJson& object, db::StrategyType type);
void write_instrument_type_json(OrderedJson& object, db::InstrumentType type);

// The 25-key backtest object and the 11-key instrument object, as values for
// callers that compose a larger answer around them.
OrderedJson backtest_json(const db::Backtest& backtest);
OrderedJson instrument_json(const db::Instrument& instrument);

// The same objects appended to `out` as compact text.
void write_backtest_json(const db::Backtest& backtest, std::string& out);
void write_instrument_json(const db::Instrument& instrument, std::string& out);

}  // namespace kovalo::commands
