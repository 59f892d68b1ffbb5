// Checked decimal steps for the engine's arithmetic: indicators, orders,
// positions and metrics. A step whose result leaves the 96-bit range, or a
// division by zero that no guard excludes, becomes CalculationError naming
// the operation and the quantity being computed ("multiplication overflow in
// entry cost", "division by zero in RSI"), so the run ends without output
// instead of carrying a wrapped or invented value.
#pragma once

#include <cstdint>
#include <string>

#include "core/decimal.h"
#include "core/result.h"
#include "engine/model.h"

namespace kovalo::engine {

class DecimalSteps {
public:
    explicit constexpr DecimalSteps(const char* where) : where_(where) {}

    Result<Decimal, EngineError> add(const Decimal& a, const Decimal& b) const {
        return check(a.add(b), "addition");
    }
    Result<Decimal, EngineError> sub(const Decimal& a, const Decimal& b) const {
        return check(a.sub(b), "subtraction");
    }
    Result<Decimal, EngineError> mul(const Decimal& a, const Decimal& b) const {
        return check(a.mul(b), "multiplication");
    }
    Result<Decimal, EngineError> div(const Decimal& a, const Decimal& b) const {
        return check(a.div(b), "division");
    }

private:
    Result<Decimal, EngineError> check(Result<Decimal, DecimalError>&& r, const char* op) const {
        if (r.ok()) [[likely]] return std::move(r).value();
        return fail(error(r.error(), op));
    }

    // Kept out of line so that the checked steps stay small enough to inline.
    [[gnu::cold, gnu::noinline]] EngineError error(DecimalError e, const char* op) const {
        if (e == DecimalError::DivisionByZero) {
            return EngineError::calculation(std::string("division by zero in ") + where_);
        }
        return EngineError::calculation(std::string(op) + " overflow in " + where_);
    }

    const char* where_;
};

}  // namespace kovalo::engine
