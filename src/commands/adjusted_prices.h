// Adjusted prices: an instrument's raw daily prices made comparable across
// splits, reverse splits and cash dividends. The adjusted table is derived
// data, never edited row by row: it is recomputed in full for one instrument
// from its raw prices and corporate actions and written back in one
// replacement, after every import without adjusted closes, after every change
// of the instrument's corporate actions, and on request.
//
// Every caller holds the database lock for the whole rebuild, so no other
// command's work falls between reading the inputs and replacing the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapters/parsed.h"
#include "commands/handler.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/json_write.h"
#include "core/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sql.h"
#include "db/state.h"

namespace kovalo::commands {

// One split or dividend as the adjustment sees it: prices dated before the
// date are divided by the split factors and multiplied by the dividend ones.
struct AdjustmentFactor {
    Date effective_date{};
    Decimal factor;
    friend bool operator==(const AdjustmentFactor&, const AdjustmentFactor&) = default;
};

// The Conversion message of an adjustment that leaves the decimal range (an
// absurd ratio or volume). The user reads "Failed to load data", and the
// stored adjusted rows stay as they were.
inline constexpr std::string_view kAdjustedPriceOutOfRange = "Adjusted price out of range";

// A split or reverse split whose ratio takes part in the adjustment: one with
// a ratio above zero. A ratio of zero or below would flip or cancel every
// earlier price, so it counts as no ratio at all.
bool has_applicable_ratio(const db::CorporateAction& action);

// The number of actions with an applicable ratio (dividends never count),
// whether or not any price lies before them.
std::uint64_t count_applied_actions(std::span<const db::CorporateAction> actions);

// Walks on from `position` through `actions` to the next dividend that
// adjusts prices and gives its factor (close - cash) / close, where close is
// that of the latest raw row strictly before its date (of two rows on that
// date, the later in the list). A dividend without a positive cash amount,
// without an earlier row, or whose cash is not below a positive close is
// passed over. Leaves `position` just past the action taken; nothing, with
// `position` at the end, when none is left.
std::optional<AdjustmentFactor> next_dividend_factor(std::span<const db::DailyPriceRaw> raw,
                                                     std::span<const db::CorporateAction> actions,
                                                     std::size_t& position);

// One adjusted row per raw row, in the order of the raw rows. For a row dated
// d, S is the product, from 1 in ascending date order, of the split factors
// dated after d, and D that of the dividend factors dated after d; a row with
// S = D = 1 is copied, any other has its prices divided by X = S / D and its
// volume multiplied by S (truncated; the raw volume when that does not fit 64
// bits). Fails with Conversion kAdjustedPriceOutOfRange when a product or
// quotient leaves the decimal range or a product of factors vanishes;
// nothing is computed by halves.
Result<std::vector<db::NewDailyPriceAdjusted>, db::AppError> compute_adjusted_prices(
    std::span<const db::DailyPriceRaw> raw, std::span<const db::CorporateAction> actions);

// The same computation over a file's parsed rows standing for the
// instrument's whole raw series (ascending by date, one row per date):
// overwrites each row's prices and volume with its adjusted ones. On a
// failure the rows are left part-way and are of no further use.
Result<void, db::AppError> adjust_file_rows_in_place(std::span<adapters::ParsedPriceRow> rows,
                                                     std::span<const db::CorporateAction> actions);

// What a rebuild did: the rows written and the splits applied.
struct RebuildResult {
    int64_t instrument_id = 0;
    std::uint64_t adjusted_count = 0;
    std::uint64_t actions_applied = 0;
};

// The `rebuild_adjusted_prices` answer, keys in this order.
OrderedJson rebuild_result_json(const RebuildResult& result);

// Reads the instrument's raw prices and corporate actions, computes every
// adjusted row, then replaces the stored ones in one savepoint. The first
// failing step's error is returned and later steps do not run; a failure
// leaves the stored adjusted rows as they were. The caller holds the lock.
Result<RebuildResult, db::AppError> rebuild_adjusted_prices_counted(db::Connection& conn, int64_t instrument_id);

// The same without the counts, for the imports and the corporate-action
// commands.
Result<void, db::AppError> rebuild_instrument_adjusted_prices(db::Connection& conn, int64_t instrument_id);

// Command `rebuild_adjusted_prices`: an id that names no instrument is no
// error, it simply has nothing to rebuild.
CommandResult rebuild_adjusted_prices(db::DbState& db, int64_t instrument_id);

}  // namespace kovalo::commands
