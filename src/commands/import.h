// The price imports: a file's bytes in, the instrument, its data source, its
// raw and adjusted prices stored, and a summary with the data diagnosis out.
//
// Decoding, parsing and the diagnosis run before the database lock is taken.
// Under the lock each database step commits on its own (instrument, data
// source, raw prices, adjusted prices, last import time), so a failure leaves
// the earlier steps stored; the bulk writes each run in one savepoint.
//
// The steps are separate functions so that every import path (the known
// formats here, the custom column mapping beside them) stores a file the
// same way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/analysis.h"
#include "adapters/import_error.h"
#include "adapters/parsed.h"
#include "adapters/source_type.h"
#include "commands/handler.h"
#include "core/json_write.h"
#include "core/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sql.h"
#include "db/state.h"

namespace kovalo::commands {

// The answer of a price import.
struct ImportResult {
    int64_t instrument_id = 0;
    std::string instrument_code;  // normalised, as stored
    std::string source_type;      // the stored snake_case name ("sbi_hyper_sbi2")
    std::uint64_t row_count = 0;  // rows handed to the raw upsert
    std::vector<std::string> warnings;
    adapters::ImportAnalysis analysis;
};

// The twelve keys in their fixed order: instrument_id, instrument_code,
// source_type, row_count, warnings, detected_format, date_range,
// has_adjusted_prices, gap_count, gap_details, ohlc_warnings,
// estimated_market.
OrderedJson import_result_json(const ImportResult& result);

// The summary of a parsed file once its instrument is stored. The analysis is
// taken as it is; nothing of the rows is kept.
ImportResult make_import_result(int64_t instrument_id, const adapters::ParsedCsv& parsed,
                                adapters::ImportAnalysis analysis);

// The user text of an import error: "Failed to read the file" for Io, the
// error's display text otherwise.
std::string import_error_message(const adapters::ImportError& error);

// The limits on what the user typed, in Unicode characters: the code as
// given at most 20, the name and the market name at most 100 once trimmed of
// white space (U+3000 included).
Result<void, std::string> check_import_text_lengths(std::string_view code, const std::optional<std::string>& name,
                                                    const std::optional<std::string>& market_name);

// The instrument as an import stores it. A blank name falls back to the
// code and a blank market name to none (both kept untrimmed otherwise); a
// type that is not exactly one of the stored names reads as a stock.
db::NewInstrument import_instrument(std::string code, const std::optional<std::string>& name,
                                    const std::optional<std::string>& instrument_type,
                                    const std::optional<std::string>& market_name,
                                    std::optional<std::string_view> market_code);

// The data source an import writes under, and whether this import made it.
struct ImportSource {
    db::DataSource source;
    bool created = false;
};

// The first source of `fields.source_type` (and, when `match_name`, of
// `fields.source_name`), or a new one made from `fields` when there is none.
// A disabled source refuses the import with Conversion
// "data_source_disabled".
Result<ImportSource, db::AppError> find_or_create_import_source(db::Connection& conn, const db::NewDataSource& fields,
                                                                bool match_name);

// The price steps of an import inside the caller's transaction, which the
// caller rolls back on any failure: upserts the parsed rows under the
// instrument and source, then replaces the instrument's adjusted rows, from
// the file's adjusted closes when it has them, else as a rebuild does (from
// the parsed rows themselves when they are the instrument's only raw rows).
// The rows are consumed.
Result<void, db::AppError> store_file_prices(db::Connection& conn, adapters::ParsedCsv& parsed, int64_t instrument_id,
                                             int64_t source_id);

// The adjusted rows of a file that carries adjusted closes: per row the
// factor F = adjusted / close (1 for a close of zero) scales open, high and
// low, the file's adjusted close is kept, and the volume is divided by F,
// rounded half to even (the raw volume when that does not fit 64 bits). Only
// as many rows as there are adjusted closes. Fails with Conversion
// "Adjusted price out of range" when a step leaves the decimal range.
Result<std::vector<db::NewDailyPriceAdjusted>, db::AppError> file_adjusted_prices(
    std::span<const adapters::ParsedPriceRow> rows, std::span<const Decimal> adjusted_closes, int64_t instrument_id);

// The whole import of a file of one of the known formats. Takes the database
// lock itself, only for the database steps. The error is the user text.
Result<ImportResult, std::string> import_price_csv(db::DbState& db, std::vector<std::uint8_t> bytes,
                                                   std::string_view instrument_code,
                                                   const std::optional<std::string>& instrument_name,
                                                   const std::optional<std::string>& instrument_type,
                                                   const std::optional<std::string>& market_name);

// Command `import_csv_file`.
CommandResult import_csv_file(db::DbState& db, std::vector<std::uint8_t> file_bytes, std::string instrument_code,
                              std::optional<std::string> instrument_name, std::optional<std::string> instrument_type,
                              std::optional<std::string> market_name);

}  // namespace kovalo::commands
