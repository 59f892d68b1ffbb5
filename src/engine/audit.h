// The pre-run audit: coarse checks of a backtest request against the bars
// loaded for it, answered as findings with message keys the front end
// translates, plus whether the run may start at all. Pure: it reads only its
// input and cannot fail. Its rules are estimates of their own and do not
// repeat the engine's sizing (see audit.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/json_write.h"
#include "engine/model.h"

namespace kovalo::engine {

struct AuditInput {
    Decimal initial_cash;
    std::string from_date;  // "%Y-%m-%d" text as the request gave it
    std::string to_date;
    uint64_t price_count = 0;  // bars loaded for the request's range
    uint64_t min_bars = 0;     // compute_required_bars of the request's strategies
    Decimal commission_rate;
    Decimal slippage_rate;
    PositionSizing position_sizing;
    uint32_t lot_size = 1;                  // 1 when the request has none
    std::optional<Decimal> reference_price;  // close of the last loaded bar
};

// Only Error blocks a run.
enum class AuditSeverity { Error, Warning, Info };

// "Error", "Warning", "Info".
std::string_view audit_severity_name(AuditSeverity s);

struct AuditFinding {
    std::string category;     // "data", "cost", "sizing" or "period"
    AuditSeverity severity = AuditSeverity::Info;
    std::string message_key;  // e.g. "audit.insufficientData"
    std::map<std::string, std::string> params;  // placeholder name -> text

    friend bool operator==(const AuditFinding&, const AuditFinding&) = default;
};

struct AuditResult {
    std::vector<AuditFinding> findings;  // data, cost, sizing, period
    bool can_execute = true;             // no finding is an Error
};

AuditResult audit_backtest_core(const AuditInput& input);

// {"findings":[{"severity":..,"category":..,"message_key":..,"params":{..}},
// ..],"can_execute":bool}, as a value and as compact text.
OrderedJson audit_result_json(const AuditResult& result);
std::string write_audit_result(const AuditResult& result);

}  // namespace kovalo::engine
