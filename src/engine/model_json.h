// JSON forms of the strategy composition and of the sizing, cost and order
// settings: the readers take the members of a backtest request as the front
// end sends them; the writers give the compact texts stored with a run
// (members in declared order, a tagged union's `type` first, decimals as
// strings that keep their scale). Reading a written text gives back an equal
// value with every scale unchanged.
//
// Reading checks form and type only: a period of 0 or a negative rate is read
// as it is and refused, if at all, when the run starts.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "engine/model.h"

namespace kovalo::engine {

Result<StrategyComposition, std::string> read_strategy_composition(const nlohmann::json& v);
Result<StrategyParams, std::string> read_strategy_params(const nlohmann::json& v);
Result<CombiningMode, std::string> read_combining_mode(const nlohmann::json& v);

Result<PositionSizing, std::string> read_position_sizing(const nlohmann::json& v);
Result<SizingType, std::string> read_sizing_type(const nlohmann::json& v);
Result<CommissionConfig, std::string> read_commission_config(const nlohmann::json& v);
Result<SlippageConfig, std::string> read_slippage_config(const nlohmann::json& v);
Result<OrderType, std::string> read_order_type(const nlohmann::json& v);

// {"strategies":[{"type":"RsiReversal","period":14,"oversold":"30",...}],"combining_mode":"Any"}
std::string write_strategy_composition(const StrategyComposition& c);
// {"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null}
std::string write_position_sizing(const PositionSizing& p);
// {"rate":"0.001","minimum":"100"}
std::string write_commission_config(const CommissionConfig& c);
// {"rate":"0.0005"}
std::string write_slippage_config(const SlippageConfig& s);
// {"type":"Market"} or {"type":"Stop","offset_pct":"0.02"}
std::string write_order_type(const OrderType& o);

// The same forms as JSON values, for callers that embed them in a larger
// document (members in the stored order).
nlohmann::ordered_json strategy_composition_json(const StrategyComposition& c);
nlohmann::ordered_json strategy_params_json(const StrategyParams& p);
nlohmann::ordered_json position_sizing_json(const PositionSizing& p);
nlohmann::ordered_json commission_config_json(const CommissionConfig& c);
nlohmann::ordered_json slippage_config_json(const SlippageConfig& s);
nlohmann::ordered_json order_type_json(const OrderType& o);

}  // namespace kovalo::engine
