// The instrument commands of the instruments page: finding instruments by
// code or name, the span of an instrument's raw prices, and correcting an
// instrument's code, name, market name and type. Instruments are created
// only by the imports and removed only with their last data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/handler.h"
#include "core/date.h"
#include "core/json_read.h"
#include "db/state.h"

namespace kovalo::commands {

// The `request` of update_instrument. The type is the stored lower-case name
// ("stock", "etf", "reit", "other"); it is checked by the command, not here.
struct UpdateInstrumentRequest {
    int64_t id = 0;
    std::string code;
    std::string name;
    std::optional<std::string> market_name;  // absent or null clears it
    std::string instrument_type;
};
ReadResult<UpdateInstrumentRequest> read_update_instrument_request(const Json& v);

// The answer of get_price_summary.
struct PriceSummary {
    int64_t instrument_id = 0;
    int64_t price_count = 0;
    std::optional<Date> earliest_date;
    std::optional<Date> latest_date;
};
OrderedJson price_summary_json(const PriceSummary& summary);

// The query as a LIKE pattern's literal text under ESCAPE '\': backslash,
// "%" and "_" each preceded by a backslash.
std::string escape_like_pattern(std::string_view query);

inline constexpr std::string_view kSearchQueryHoldsNul = "Search query must not contain a NUL character";

// Instruments whose code or name contains the query (ASCII letters without
// case), within the market and sector when given (compared exactly, an empty
// text included), ordered by code, without a limit. A query holding NUL is
// refused: SQLite's LIKE ends its pattern there, so it would match what only
// the part before the NUL matches (every instrument, for "\0" alone).
CommandResult search_instruments(db::DbState& db, const std::string& query,
                                 const std::optional<std::string>& market_code,
                                 const std::optional<std::string>& sector_code);

// How many raw prices the instrument has, and their first and last dates.
// An id that names no instrument has none.
CommandResult get_price_summary(db::DbState& db, int64_t instrument_id);

// Checks the request before touching the store (the code, then the name,
// then the type), then rewrites the instrument and answers it as stored.
CommandResult update_instrument(db::DbState& db, const UpdateInstrumentRequest& request);

}  // namespace kovalo::commands
