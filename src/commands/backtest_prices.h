// The daily bars a backtest runs on: one instrument's prices between two
// dates, the adjusted ones when it has any in the range, the raw ones
// otherwise, together with the name of the adjustment they carry (stored
// with the run and shown with its detail).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/result.h"
#include "db/error.h"
#include "db/sql.h"
#include "engine/model.h"

namespace kovalo::commands {

struct BacktestPrices {
    std::vector<engine::PriceBar> bars;  // strictly ascending by date
    // "none", "split_only", "dividend_only" or "split_and_dividend".
    std::string adjustment_method;
};

// Both dates are included. Runs on a connection its caller has locked. No
// rows in either table is no error: an empty list with "none".
Result<BacktestPrices, db::AppError> load_backtest_prices(db::Connection& conn, int64_t instrument_id,
                                                          const Date& from_date, const Date& to_date);

}  // namespace kovalo::commands
