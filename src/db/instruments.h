// The instrument repository: one row per traded code, created or refreshed
// by every price import and edited on the instruments page. Every operation
// takes a connection its caller has already locked and never locks it.
#pragma once

#include <cstdint>
#include <vector>
#include <string>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sql.h"

namespace kovalo::db {

// The columns of an Instrument in field order, for every SELECT whose rows
// are mapped with read_instrument_row (the instrument search builds its own).
inline constexpr std::string_view kInstrumentColumns =
    "id, code, name, market_code, market_name, sector_code, sector_name, instrument_type, listed_at, "
    "delisted_at, is_active";

// Maps a row of kInstrumentColumns; the first column that cannot be read fails.
Result<Instrument, SqlError> read_instrument_row(const Statement& row);

// NotFound "Instrument with id {} not found" when there is no such row.
Result<Instrument, AppError> select_instrument(Connection& conn, int64_t id);

// Replaces all ten columns (an absent optional value clears the stored one)
// and answers the row as stored. NotFound when no row has the id; a code
// another instrument already holds is refused as Database, nothing written.
Result<Instrument, AppError> update_instrument_row(Connection& conn, int64_t id, const NewInstrument& instrument);

// Inserts the instrument, or refreshes the one with the same code, keeping its
// id. Every column takes the new value except market_code, which keeps the
// stored one when none is given: files of some sources do not say where an
// instrument trades, and importing them must not forget what another said.
Result<Instrument, AppError> upsert_instrument(Connection& conn, const NewInstrument& instrument);

// One step of a running query over kInstrumentColumns: the next instrument,
// nullopt at the end, or the first failure (which ends the search).
Result<std::optional<Instrument>, AppError> next_instrument_search_row(Statement& query);

// Instruments whose code or name is LIKE `pattern` under ESCAPE '\\' (ASCII
// letters without case), within the market and sector when given (compared
// exactly, an empty text included), ordered by code.
Result<std::vector<Instrument>, AppError> search_instruments(Connection& conn, std::string_view pattern,
                                                             const std::optional<std::string>& market_code,
                                                             const std::optional<std::string>& sector_code);

}  // namespace kovalo::db
