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

    EngineError error(DecimalError e, const char* op) const { return step_error(e, op, where_); }

    const char* where_;

public:
    // Kept out of line so that the checked steps stay small enough to inline.
    [[gnu::cold, gnu::noinline]] static EngineError step_error(DecimalError e, const char* op, const char* where) {
        if (e == DecimalError::DivisionByZero) {
            return EngineError::calculation(std::string("division by zero in ") + where);
        }
        return EngineError::calculation(std::string(op) + " overflow in " + where);
    }
};

// A failed step as two pointers and the decimal error: small and trivially
// destructible, so that a result carrying it costs no more than the
// decimal's own. Becomes the EngineError DecimalSteps would give where it
// leaves the loop.
struct StepFailure {
    const char* where;
    const char* op;
    DecimalError error;

    operator EngineError() const { return DecimalSteps::step_error(error, op, where); }
};

// DecimalSteps for the engine's loops over bars, with the same messages;
// KV_TRY turns its failure into the same EngineError.
class LoopSteps {
public:
    explicit constexpr LoopSteps(const char* where) : where_(where) {}

    Result<Decimal, StepFailure> add(const Decimal& a, const Decimal& b) const {
        return check(a.add(b), "addition");
    }
    Result<Decimal, StepFailure> sub(const Decimal& a, const Decimal& b) const {
        return check(a.sub(b), "subtraction");
    }
    Result<Decimal, StepFailure> mul(const Decimal& a, const Decimal& b) const {
        return check(a.mul(b), "multiplication");
    }
    Result<Decimal, StepFailure> div(const Decimal& a, const Decimal& b) const {
        return check(a.div(b), "division");
    }

private:
    Result<Decimal, StepFailure> check(Result<Decimal, DecimalError>&& r, const char* op) const {
        if (r.ok()) [[likely]] return r.value();
        return fail(StepFailure{where_, op, r.error()});
    }

    const char* where_;
};

}  // namespace kovalo::engine
