// Where the Bollinger bands' Newton iteration for a square root ends, found
// without walking it. The iteration (newton_sqrt) starts at v/2 and repeats
// x <- (x + v/x) / 2 in decimal steps, each rounded to 96 bits, until two
// iterates are equal; from v/2 it takes eight to fifty rounds, each with a
// full-precision division, which made the root most of a Bollinger run.
#pragma once

#include <optional>

#include "core/decimal.h"

namespace kovalo::engine {

// The value and representation newton_sqrt returns for v, or empty when v
// lies where the shortcut cannot be sure of it (then the rounds are walked).
//
// Why it is the same: once an iterate x lies within a relative 1e-18 of the
// root r, the step's quotient is v/x = 2r - x + (x - r)^2 / x, so x plus the
// quotient rounded at its scale S is 2r + (x - r)^2 / x rounded at S, which
// no longer depends on x: every iterate there leads to one value, which
// leads to itself, and the loop stops on it. From any start the iterates
// fall towards r by at least half their distance (rounding moves them by
// 1e-23 of r at most) and cannot stop or step below r on the way, so they
// reach that neighbourhood; the value is then 2r rounded at S, fitted to
// 96 bits and halved, as the loop's own steps would round it. Empty wherever
// a step of that argument is not certain: v below 1e-8 (where scale 28 cuts
// the precision of r), v near 4 (where v/2 already lies near r and its own
// scale would be returned), r or 2r near a change of scale, and 2r near a
// point where its rounding at S turns or is exact.
std::optional<Decimal> settled_newton_root(const Decimal& v);

}  // namespace kovalo::engine
