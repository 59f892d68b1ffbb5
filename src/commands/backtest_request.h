// The backtest request that run_backtest, start_backtest and audit_backtest
// share: reading it from the page's argument, the pre-checks all three run
// first, and the validation that turns it into the row a stored run starts
// from. The JSON texts built here are stored with the run and read back by
// the history and the front end unchanged, so their form must not drift.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/decimal.h"
#include "core/json_read.h"
#include "core/result.h"
#include "db/records.h"
#include "engine/model.h"

namespace kovalo::commands {

// Fields in the order in which a missing one is named.
struct RunBacktestRequest {
    std::string name;
    int64_t instrument_id = 0;
    std::string from_date;  // "%Y-%m-%d", read by the pre-checks
    std::string to_date;
    engine::StrategyComposition strategy_composition;
    Decimal initial_cash;
    engine::PositionSizing position_sizing;
    engine::CommissionConfig commission;
    engine::SlippageConfig slippage;
    bool allow_short = false;
    std::optional<Decimal> take_profit_pct;
    std::optional<Decimal> stop_loss_pct;
    engine::OrderType order_type = engine::MarketOrder{};
    std::optional<uint32_t> lot_size;
    std::optional<uint32_t> order_validity_days;
    std::optional<int64_t> benchmark_instrument_id;
};

// Reads the argument `request`; the message is the JSON reader's ("missing
// field `name`", "invalid type: ..."), which the dispatcher wraps.
ReadResult<RunBacktestRequest> read_run_backtest_request(const Json& v);

struct BacktestDates {
    Date from_date;
    Date to_date;
};

// The dates, their order and the strategy count, in that order.
Result<BacktestDates, std::string> precheck_backtest_request(const RunBacktestRequest& request);

// The checks of the fields a stored run keeps, then the row's encodings. Pure:
// the caller holds the database lock only because the insert follows at once.
Result<db::NewBacktest, std::string> validate_backtest_request(const RunBacktestRequest& request,
                                                               const BacktestDates& dates);

// The engine's settings for a run of `request` stored under `backtest_id`.
engine::EngineConfig make_engine_config(const RunBacktestRequest& request, int64_t backtest_id);

// The kind stored with a run: one strategy gives its own kind, any other
// number of strategies Combined.
db::StrategyType strategy_type_of(const engine::StrategyParams& params);
db::StrategyType strategy_type_for(const engine::StrategyComposition& composition);

// What a run uses for a missing lot size and order validity (the stored row
// and the engine agree on it).
inline constexpr uint32_t kDefaultLotSize = 1;
inline constexpr uint32_t kDefaultOrderValidityDays = 1;

// --- texts the user types ----------------------------------------------------
// Names, tags and memos are limited in characters the user sees, so they are
// counted in code points, and trimmed of every Unicode white space character.

std::string_view trim_unicode_whitespace(std::string_view text);
size_t count_code_points(std::string_view text);

inline constexpr size_t kMaxBacktestNameLength = 100;
// "Name must not be empty" or "Name exceeds maximum length of 100 characters";
// gives the trimmed name.
Result<std::string, std::string> check_backtest_name(std::string_view name);

}  // namespace kovalo::commands
