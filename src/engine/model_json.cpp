// Readers and writers of the strategy and settings JSON forms, built on the
// shared readers of core/json_read.h so that every refusal uses the same
// words and the same order of checks as the rest of the system.
#include "engine/model_json.h"

#include "core/json_read.h"
#include "core/json_write.h"

namespace kovalo::engine {

namespace {

// Converts strategy, sizing, cost and order settings between JSON values and engine types, with
// each reader mirrored by a writer that uses the same member names. Tagged unions are read in two
// steps, first the tag's index in a name table and then the fields that belong to that kind, while
// plain structs go through read_struct in one call. A failed step ends the reader with its error,
// so a partly filled local is never returned. Writers build an ordered JSON value, and the write_
// functions turn that value into compact text. A member added on one side must be added on the
// other.
constexpr std::string_view kParamsEnum = "StrategyParams";
constexpr std::string_view kOrderEnum = "OrderType";

// Gives the list reader the same shape as the single-value readers, so that field() can take it
// for the strategies member.
ReadResult<std::vector<StrategyParams>> read_strategies(const Json& v) {
    return read_sequence(v, read_strategy_params);
}

// Assigning a new key to an ordered object appends it, so the order of the put calls and plain
// assignments in a writer is the order of members in the text.
void put(OrderedJson& o, const char* name, const Decimal& d) { o[name] = decimal_json(d); }

}  // namespace

// --- strategies ------------------------------------------------------------

ReadResult<StrategyParams> read_strategy_params(const Json& v) {
    // The tag comes back as its position in kStrategyKindNames, and the switch below relies on
    // that position. The case numbers and the table must therefore keep the same order: the name
    // read as RsiReversal has to stand at index 2. Reordering the table alone would fill the wrong
    // struct.
    KV_TRY(const size_t kind, read_variant_tag(v, "internally tagged enum StrategyParams", kStrategyKindNames));
    const std::string_view name = kStrategyKindNames[kind];
    // Binds the object, the enum name and the matched tag, so each case lists only its own fields.
    // It captures by reference, which is fine because it is used only within this call.
    const auto fields = [&](std::initializer_list<Field> f) { return read_variant_fields(v, kParamsEnum, name, f); };
    switch (kind) {
        case 0: {
            MovingAverageCross p;
            KV_TRY_VOID(fields({field("short_period", p.short_period, read_u32),
                                field("long_period", p.long_period, read_u32)}));
            return StrategyParams{p};
        }
        case 1: {
            Breakout p;
            KV_TRY_VOID(fields({field("entry_period", p.entry_period, read_u32),
                                field("exit_period", p.exit_period, read_u32)}));
            return StrategyParams{p};
        }
        case 2: {
            RsiReversal p;
            // For {"type":"RsiReversal","period":14,"oversold":"30","overbought":"70"} the period
            // is read as a 32-bit unsigned integer and both thresholds as decimals, straight into
            // p, which is wrapped only after all three reads succeed.
            KV_TRY_VOID(fields({field("period", p.period, read_u32), field("oversold", p.oversold, read_decimal),
                                field("overbought", p.overbought, read_decimal)}));
            return StrategyParams{p};
        }
        case 3: {
            BollingerBands p;
            KV_TRY_VOID(fields({field("period", p.period, read_u32),
                                field("std_dev_multiplier", p.std_dev_multiplier, read_decimal)}));
            return StrategyParams{p};
        }
        case 4: {
            DeviationRate p;
            KV_TRY_VOID(fields({field("period", p.period, read_u32),
                                field("buy_threshold", p.buy_threshold, read_decimal),
                                field("sell_threshold", p.sell_threshold, read_decimal)}));
            return StrategyParams{p};
        }
        case 5: {
            // There is nothing to fill, but the empty list still passes through
            // read_variant_fields, so this kind takes the same path as the others.
            KV_TRY_VOID(fields({}));
            return StrategyParams{BuyAndHold{}};
        }
        case 6: {
            PeriodicBuy p;
            KV_TRY_VOID(fields({field("interval_days", p.interval_days, read_u32)}));
            return StrategyParams{p};
        }
        case 7: {
            Macd p;
            KV_TRY_VOID(fields({field("fast_period", p.fast_period, read_u32),
                                field("slow_period", p.slow_period, read_u32),
                                field("signal_period", p.signal_period, read_u32)}));
            return StrategyParams{p};
        }
        case 8: {
            Stochastic p;
            KV_TRY_VOID(fields({field("k_period", p.k_period, read_u32), field("d_period", p.d_period, read_u32),
                                field("oversold", p.oversold, read_decimal),
                                field("overbought", p.overbought, read_decimal)}));
            return StrategyParams{p};
        }
        // Takes every index from 9 up, not just one. A kind appended to the name table needs its
        // own case above, or it would be read as a DonchianBreakout.
        default: {
            DonchianBreakout p;
            KV_TRY_VOID(fields({field("period", p.period, read_u32)}));
            return StrategyParams{p};
        }
    }
}

ReadResult<CombiningMode> read_combining_mode(const Json& v) {
    // The index is cast directly to the enum, so kCombiningModeNames must list the names in the
    // order of the enumerators, counted from 0.
    KV_TRY(const size_t index, read_unit_variant(v, kCombiningModeNames));
    return static_cast<CombiningMode>(index);
}

ReadResult<StrategyComposition> read_strategy_composition(const Json& v) {
    StrategyComposition c;
    KV_TRY_VOID(read_struct(v, "StrategyComposition",
                            {field("strategies", c.strategies, read_strategies),
                             field("combining_mode", c.combining_mode, read_combining_mode)}));
    return c;
}

OrderedJson strategy_params_json(const StrategyParams& p) {
    OrderedJson o = OrderedJson::object();
    // Set before the visit so that the tag precedes the fields of the chosen kind.
    o["type"] = strategy_kind_name(p);
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            // The branches must be resolved at compile time, since each names members that the
            // other kinds lack. T is the decayed type because s is a const reference, and without
            // the decay no comparison would match.
            if constexpr (std::is_same_v<T, MovingAverageCross>) {
                o["short_period"] = s.short_period;
                o["long_period"] = s.long_period;
            } else if constexpr (std::is_same_v<T, Breakout>) {
                o["entry_period"] = s.entry_period;
                o["exit_period"] = s.exit_period;
            } else if constexpr (std::is_same_v<T, RsiReversal>) {
                o["period"] = s.period;
                put(o, "oversold", s.oversold);
                put(o, "overbought", s.overbought);
            } else if constexpr (std::is_same_v<T, BollingerBands>) {
                o["period"] = s.period;
                put(o, "std_dev_multiplier", s.std_dev_multiplier);
            } else if constexpr (std::is_same_v<T, DeviationRate>) {
                o["period"] = s.period;
                put(o, "buy_threshold", s.buy_threshold);
                put(o, "sell_threshold", s.sell_threshold);
            } else if constexpr (std::is_same_v<T, BuyAndHold>) {
                // the tag alone
            } else if constexpr (std::is_same_v<T, PeriodicBuy>) {
                o["interval_days"] = s.interval_days;
            } else if constexpr (std::is_same_v<T, Macd>) {
                o["fast_period"] = s.fast_period;
                o["slow_period"] = s.slow_period;
                o["signal_period"] = s.signal_period;
            } else if constexpr (std::is_same_v<T, Stochastic>) {
                o["k_period"] = s.k_period;
                o["d_period"] = s.d_period;
                put(o, "oversold", s.oversold);
                put(o, "overbought", s.overbought);
            } else {
                // Stops the build when a kind is added to the variant without a branch here,
                // instead of writing it with the wrong members.
                static_assert(std::is_same_v<T, DonchianBreakout>);
                o["period"] = s.period;
            }
        },
        p);
    return o;
}

OrderedJson strategy_composition_json(const StrategyComposition& c) {
    // Created explicitly as an array, so an empty composition gives [] and not null.
    OrderedJson strategies = OrderedJson::array();
    for (const StrategyParams& p : c.strategies) strategies.push_back(strategy_params_json(p));
    OrderedJson o = OrderedJson::object();
    o["strategies"] = std::move(strategies);
    o["combining_mode"] = combining_mode_name(c.combining_mode);
    return o;
}

std::string write_strategy_composition(const StrategyComposition& c) {
    return compact_json_text(strategy_composition_json(c));
}

// --- sizing, costs, orders -------------------------------------------------------

ReadResult<SizingType> read_sizing_type(const Json& v) {
    // As with the combining mode, the table's order has to match the enumerators of SizingType.
    KV_TRY(const size_t index, read_unit_variant(v, kSizingTypeNames));
    return static_cast<SizingType>(index);
}

ReadResult<PositionSizing> read_position_sizing(const Json& v) {
    PositionSizing p;
    KV_TRY_VOID(read_struct(v, "PositionSizing",
                            {field("sizing_type", p.sizing_type, read_sizing_type),
                             optional_field("fixed_shares", p.fixed_shares, read_i64),
                             optional_field("fixed_amount", p.fixed_amount, read_decimal)}));
    return p;
}

ReadResult<CommissionConfig> read_commission_config(const Json& v) {
    CommissionConfig c;
    KV_TRY_VOID(read_struct(v, "CommissionConfig",
                            {field("rate", c.rate, read_decimal), field("minimum", c.minimum, read_decimal)}));
    return c;
}

ReadResult<SlippageConfig> read_slippage_config(const Json& v) {
    SlippageConfig s;
    KV_TRY_VOID(read_struct(v, "SlippageConfig", {field("rate", s.rate, read_decimal)}));
    return s;
}

ReadResult<OrderType> read_order_type(const Json& v) {
    // Index 0 is the market order and 1 the limit order; whatever remains is built as a stop
    // order, so a further kind needs its own test before the last return.
    KV_TRY(const size_t kind, read_variant_tag(v, "internally tagged enum OrderType", kOrderKindNames));
    const std::string_view name = kOrderKindNames[kind];
    if (kind == 0) {
        KV_TRY_VOID(read_variant_fields(v, kOrderEnum, name, {}));
        return OrderType{MarketOrder{}};
    }
    // Limit and stop orders share the one field, so it is read once and the kind only decides
    // which type wraps it. {"type":"Stop","offset_pct":"0.02"} gives a StopOrder holding 0.02.
    Decimal offset;
    KV_TRY_VOID(read_variant_fields(v, kOrderEnum, name, {field("offset_pct", offset, read_decimal)}));
    if (kind == 1) return OrderType{LimitOrder{offset}};
    return OrderType{StopOrder{offset}};
}

OrderedJson position_sizing_json(const PositionSizing& p) {
    OrderedJson o = OrderedJson::object();
    o["sizing_type"] = sizing_type_name(p.sizing_type);
    // The test is for presence, not value: a stored 0 is written as 0, and only an unset member
    // becomes null. Both keys are always written, whatever the sizing type. Both arms are spelled
    // as OrderedJson because the conditional needs a common type.
    o["fixed_shares"] = p.fixed_shares ? OrderedJson(*p.fixed_shares) : OrderedJson(nullptr);
    o["fixed_amount"] = p.fixed_amount ? decimal_json(*p.fixed_amount) : OrderedJson(nullptr);
    return o;
}

OrderedJson commission_config_json(const CommissionConfig& c) {
    OrderedJson o = OrderedJson::object();
    put(o, "rate", c.rate);
    put(o, "minimum", c.minimum);
    return o;
}

OrderedJson slippage_config_json(const SlippageConfig& s) {
    OrderedJson o = OrderedJson::object();
    put(o, "rate", s.rate);
    return o;
}

OrderedJson order_type_json(const OrderType& t) {
    OrderedJson o = OrderedJson::object();
    o["type"] = order_kind_name(t);
    // A variant holds one alternative, so at most one of these two tests succeeds and a market
    // order is left with its tag alone.
    if (const auto* limit = std::get_if<LimitOrder>(&t)) put(o, "offset_pct", limit->offset_pct);
    if (const auto* stop = std::get_if<StopOrder>(&t)) put(o, "offset_pct", stop->offset_pct);
    return o;
}

std::string write_position_sizing(const PositionSizing& p) { return compact_json_text(position_sizing_json(p)); }
std::string write_commission_config(const CommissionConfig& c) { return compact_json_text(commission_config_json(c)); }
std::string write_slippage_config(const SlippageConfig& s) { return compact_json_text(slippage_config_json(s)); }
std::string write_order_type(const OrderType& t) { return compact_json_text(order_type_json(t)); }

}  // namespace kovalo::engine
