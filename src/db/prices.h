// The daily price repository: raw prices as the files gave them, one row per
// instrument and date, and the adjusted prices rebuilt from them. The bulk
// writers are all-or-nothing per call. Every operation takes a connection
// its caller has already locked and never locks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sql.h"

namespace kovalo::db {

// The columns of DailyPriceRaw and DailyPriceAdjusted in field order, for the
// SELECTs whose rows are mapped with the readers below.
inline constexpr std::string_view kRawPriceColumns =
    "id, instrument_id, date, open, high, low, close, volume, source_id, imported_at";
inline constexpr std::string_view kAdjustedPriceColumns =
    "id, instrument_id, date, adj_open, adj_high, adj_low, adj_close, adj_volume";

Result<DailyPriceRaw, SqlError> read_raw_price_row(const Statement& row);
Result<DailyPriceAdjusted, SqlError> read_adjusted_price_row(const Statement& row);

// Steps a query over kRawPriceColumns to its end; the first failure is
// returned instead of the list.
Result<std::vector<DailyPriceRaw>, AppError> collect_raw_price_rows(Statement& query);

// All raw prices of the instrument, ascending by date; none gives an empty list.
Result<std::vector<DailyPriceRaw>, AppError> select_raw_prices(Connection& conn, int64_t instrument_id);

// How many raw prices the instrument has, and its earliest and latest raw
// dates (none without prices). A stored text that is no date is a damaged
// row the user cannot mend here: Conversion "Invalid date in DB: {}".
struct RawPriceBounds {
    int64_t count = 0;
    std::optional<Date> earliest;
    std::optional<Date> latest;
};
Result<RawPriceBounds, AppError> select_raw_price_bounds(Connection& conn, int64_t instrument_id);

// The rows of the instrument dated from `from_date` to `to_date`, both
// included, ascending by date.
Result<std::vector<DailyPriceRaw>, AppError> select_raw_prices_between(Connection& conn, int64_t instrument_id,
                                                                       const Date& from_date, const Date& to_date);
Result<std::vector<DailyPriceAdjusted>, AppError> select_adjusted_prices_between(Connection& conn,
                                                                                 int64_t instrument_id,
                                                                                 const Date& from_date,
                                                                                 const Date& to_date);

// The adjusted rows of one instrument's range, ascending by date, read one
// at a time into the caller's record instead of into a list of rows: the
// bars of a backtest, which keeps only these fields. Only rows whose texts
// have the form this system writes are read so; at any other row the reader
// stops with irregular() set, and the caller reads the range again with
// select_adjusted_prices_between, which reads every form and gives the
// errors.
struct PriceDay {
    Date date{};
    Decimal open;
    Decimal high;
    Decimal low;
    Decimal close;
    int64_t volume = 0;
};

class AdjustedDayReader {
public:
    static Result<AdjustedDayReader, AppError> open(Connection& conn, int64_t instrument_id, const Date& from_date,
                                                    const Date& to_date);
    // False after the last row, or at an irregular one.
    Result<bool, AppError> next(PriceDay& day);
    bool irregular() const { return irregular_; }

private:
    explicit AdjustedDayReader(Statement st) : st_(std::move(st)) {}
    Statement st_;
    bool irregular_ = false;
};

// Whether the instrument has any raw price.
Result<bool, AppError> has_raw_prices(Connection& conn, int64_t instrument_id);

// Whether rows about to be written may meet a stored row of the same
// instrument and date. With None the writers below use a plain INSERT,
// which stores exactly what the upsert would when nothing conflicts but
// needs no statement journal (the upsert's update of source_id is checked
// against its foreign key, which makes SQLite journal every row's pages).
// A conflict then fails the write instead of updating.
enum class DateConflicts { Possible, None };

// The raw-price upsert of upsert_raw_prices, prepared once and rebound per
// row, for a caller that writes rows of its own form inside a transaction
// it rolls back as a whole on any failure: it opens no savepoint, so SQLite
// need not copy every page it touches into a savepoint journal.
class RawPriceWriter {
public:
    static Result<RawPriceWriter, AppError> prepare(Connection& conn,
                                                    DateConflicts conflicts = DateConflicts::Possible);
    Result<void, AppError> write(int64_t instrument_id, const Date& date, const Decimal& open, const Decimal& high,
                                 const Decimal& low, const Decimal& close, int64_t volume, int64_t source_id);

private:
    explicit RawPriceWriter(Statement st) : st_(std::move(st)) {}
    Statement st_;
};

// The same for adjusted rows: the insert of replace_adjusted_prices (a later
// row for a date overwrites an earlier one), with delete_adjusted_prices to
// clear the instrument's rows first.
class AdjustedPriceWriter {
public:
    static Result<AdjustedPriceWriter, AppError> prepare(Connection& conn,
                                                         DateConflicts conflicts = DateConflicts::Possible);
    Result<void, AppError> write(int64_t instrument_id, const Date& date, const Decimal& open, const Decimal& high,
                                 const Decimal& low, const Decimal& close, int64_t volume);

private:
    explicit AdjustedPriceWriter(Statement st) : st_(std::move(st)) {}
    Statement st_;
};

Result<void, AppError> delete_adjusted_prices(Connection& conn, int64_t instrument_id);

// Writes the rows in one savepoint with one prepared statement. A date the
// instrument already has is updated in place (same id, new prices and source,
// imported_at now). Answers the number of rows given; on any failure none of
// the call's rows stays written.
Result<std::size_t, AppError> upsert_raw_prices(Connection& conn, std::span<const NewDailyPriceRaw> rows);

// Deletes every adjusted row of the instrument and writes the given ones in
// their place, in one savepoint; a later row for the same date overwrites an
// earlier one. Answers the number of rows given; on any failure the
// instrument's adjusted rows are as before the call.
Result<std::size_t, AppError> replace_adjusted_prices(Connection& conn, int64_t instrument_id,
                                                      std::span<const NewDailyPriceAdjusted> rows);

}  // namespace kovalo::db
