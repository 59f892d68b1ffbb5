// The audit's four groups of checks run in a fixed order (data, cost, sizing,
// period) because the front end lists the findings as they come.
//
// The sizing check is deliberately cruder than the run: it prices the whole
// fixed quantity at the last close, ignores lots and costs, and only passes
// the lot size on to the message. It can therefore warn where a run would
// still buy, and stay silent where a run buys nothing.
#include "engine/audit.h"

#include <limits>

#include "core/date.h"

namespace kovalo::engine {
namespace {

// Half a percent: above this a commission or slippage rate is worth a warning.
const Decimal& cost_threshold() {
    static const Decimal threshold = *Decimal::from_parts(5, 3, false);
    return threshold;
}

void add(AuditResult& r, const char* category, AuditSeverity severity, const char* key,
         std::map<std::string, std::string> params = {}) {
    r.findings.push_back(AuditFinding{category, severity, key, std::move(params)});
}

void check_data_amount(const AuditInput& in, AuditResult& r) {
    // Saturate instead of wrapping: a wrapped "twice" would be smaller than
    // min_bars and hide the low-data warning.
    const uint64_t twice =
        in.min_bars > std::numeric_limits<uint64_t>::max() / 2 ? std::numeric_limits<uint64_t>::max() : in.min_bars * 2;
    auto params = [&] {
        return std::map<std::string, std::string>{{"price_count", std::to_string(in.price_count)},
                                                  {"min_bars", std::to_string(in.min_bars)}};
    };
    if (in.price_count < in.min_bars) {
        add(r, "data", AuditSeverity::Error, "audit.insufficientData", params());
    } else if (in.price_count < twice) {
        add(r, "data", AuditSeverity::Warning, "audit.lowDataCount", params());
    }
}

void check_costs(const AuditInput& in, AuditResult& r) {
    if (in.commission_rate > cost_threshold()) {
        add(r, "cost", AuditSeverity::Warning, "audit.highCommission", {{"rate", in.commission_rate.to_string()}});
    }
    if (in.slippage_rate > cost_threshold()) {
        add(r, "cost", AuditSeverity::Warning, "audit.highSlippage", {{"rate", in.slippage_rate.to_string()}});
    }
}

// Whether shares × price exceeds the cash. A product beyond the decimal range
// has an integer part wider than 96 bits, so its magnitude exceeds any cash
// amount and its sign (that of the price, shares being positive) decides.
bool exceeds_cash(const Decimal& price, int64_t shares, const Decimal& cash) {
    Result<Decimal, DecimalError> cost = price.mul(Decimal::from_i64(shares));
    if (!cost.ok()) return price.is_positive();
    return *cost > cash;
}

void check_sizing(const AuditInput& in, AuditResult& r) {
    const PositionSizing& sizing = in.position_sizing;
    switch (sizing.sizing_type) {
        case SizingType::AllIn:
            return;
        case SizingType::FixedShares:
            if (!sizing.fixed_shares || *sizing.fixed_shares <= 0 || !in.reference_price) return;
            if (exceeds_cash(*in.reference_price, *sizing.fixed_shares, in.initial_cash)) {
                add(r, "sizing", AuditSeverity::Error, "audit.cannotAfford",
                    {{"lot_size", std::to_string(in.lot_size)},
                     {"fixed_shares", std::to_string(*sizing.fixed_shares)}});
            }
            return;
        case SizingType::FixedAmount:
            if (!sizing.fixed_amount) return;
            if (*sizing.fixed_amount > in.initial_cash) {
                add(r, "sizing", AuditSeverity::Error, "audit.fixedAmountExceedsCash",
                    {{"fixed_amount", sizing.fixed_amount->to_string()},
                     {"initial_cash", in.initial_cash.to_string()}});
            }
            return;
    }
}

void check_period(const AuditInput& in, AuditResult& r) {
    // Unreadable or non-increasing dates are the command's to refuse; here
    // they simply give nothing to judge.
    Result<Date, DateParseError> from = parse_date(in.from_date, "%Y-%m-%d");
    Result<Date, DateParseError> to = parse_date(in.to_date, "%Y-%m-%d");
    if (!from.ok() || !to.ok() || !(*from < *to)) return;
    const int64_t days = days_between(*from, *to);
    if (days < 30) {
        add(r, "period", AuditSeverity::Info, "audit.shortPeriod");
    } else if (days > 7300) {
        add(r, "period", AuditSeverity::Info, "audit.longPeriod");
    }
}

}  // namespace

std::string_view audit_severity_name(AuditSeverity s) {
    switch (s) {
        case AuditSeverity::Error: return "Error";
        case AuditSeverity::Warning: return "Warning";
        case AuditSeverity::Info: return "Info";
    }
    return "Info";
}

AuditResult audit_backtest_core(const AuditInput& input) {
    AuditResult r;
    check_data_amount(input, r);
    check_costs(input, r);
    check_sizing(input, r);
    check_period(input, r);
    r.can_execute = true;
    for (const AuditFinding& f : r.findings) {
        if (f.severity == AuditSeverity::Error) r.can_execute = false;
    }
    return r;
}

OrderedJson audit_result_json(const AuditResult& result) {
    OrderedJson findings = OrderedJson::array();
    for (const AuditFinding& f : result.findings) {
        OrderedJson params = OrderedJson::object();
        for (const auto& [name, text] : f.params) params[name] = text;
        OrderedJson o;
        o["severity"] = std::string(audit_severity_name(f.severity));
        o["category"] = f.category;
        o["message_key"] = f.message_key;
        o["params"] = std::move(params);
        findings.push_back(std::move(o));
    }
    OrderedJson out;
    out["findings"] = std::move(findings);
    out["can_execute"] = result.can_execute;
    return out;
}

std::string write_audit_result(const AuditResult& result) {
    // Replacing invalid UTF-8 keeps the writer from throwing on a hand-built
    // finding; the audit's own texts are all ASCII.
    return compact_json_text(audit_result_json(result));
}

}  // namespace kovalo::engine
