// Statements of the daily price repository. See prices.h.
//
// The bulk writers prepare their INSERT once and only rebind it per row, and
// run every row inside one savepoint, so that thousands of rows reach the
// disk as one transaction. The savepoint guard is declared before the
// statement: the statement is finalized first, then a failure is rolled back.
#include "db/prices.h"

#include <string>

namespace kovalo::db {

// Columns are read by position, so a query using this reader must select them in exactly this
// order, id at 0 through import time at 9. The first column that cannot be read ends the function
// with its error, so a half-filled row never reaches the caller.
Result<DailyPriceRaw, SqlError> read_raw_price_row(const Statement& row) {
    DailyPriceRaw p;
    KV_TRY(p.id, row.read_i64(0));
    KV_TRY(p.instrument_id, row.read_i64(1));
    KV_TRY(p.date, read_date_column(row, 2));
    KV_TRY(p.open, read_decimal_column(row, 3));
    KV_TRY(p.high, read_decimal_column(row, 4));
    KV_TRY(p.low, read_decimal_column(row, 5));
    KV_TRY(p.close, read_decimal_column(row, 6));
    KV_TRY(p.volume, row.read_i64(7));
    KV_TRY(p.source_id, row.read_i64(8));
    KV_TRY(p.imported_at, read_timestamp_column(row, 9));
    return p;
}

// Positions 0 to 7 must match the order in kAdjustedPriceColumns. Adjusted rows carry no source
// and no import time, so the volume at 7 is the last column.
Result<DailyPriceAdjusted, SqlError> read_adjusted_price_row(const Statement& row) {
    DailyPriceAdjusted p;
    KV_TRY(p.id, row.read_i64(0));
    KV_TRY(p.instrument_id, row.read_i64(1));
    KV_TRY(p.date, read_date_column(row, 2));
    KV_TRY(p.adj_open, read_decimal_column(row, 3));
    KV_TRY(p.adj_high, read_decimal_column(row, 4));
    KV_TRY(p.adj_low, read_decimal_column(row, 5));
    KV_TRY(p.adj_close, read_decimal_column(row, 6));
    KV_TRY(p.adj_volume, row.read_i64(7));
    return p;
}

// The query must select kRawPriceColumns and have its parameters bound already; this function only
// steps through it and gathers the rows.
Result<std::vector<DailyPriceRaw>, AppError> collect_raw_price_rows(Statement& query) {
    KV_TRY(std::vector<DailyPriceRaw> rows, collect_rows(query, read_raw_price_row));
    return rows;
}

Result<std::vector<DailyPriceRaw>, AppError> select_raw_prices(Connection& conn, int64_t instrument_id) {
    // ORDER BY compares the stored date text. With the year first and fixed-width fields, text
    // order is also calendar order.
    KV_TRY(Statement st, conn.prepare("SELECT " + std::string(kRawPriceColumns) +
                                      " FROM daily_prices_raw WHERE instrument_id = ?1 ORDER BY date"));
    KV_TRY_VOID(st.bind(1, instrument_id));
    return collect_raw_price_rows(st);
}

namespace {

// A macro, because adjacent string literals join at compile time: the plain insert and the upsert
// below share one text and cannot drift apart. Parameters 1 to 6 mean the same in both tables,
// which is what lets bind_day serve both.
#define KV_RAW_INSERT                                                  \
    "INSERT INTO daily_prices_raw "                                    \
    "(instrument_id, date, open, high, low, close, volume, source_id) " \
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
// One parameter fewer than the raw insert: there is no source, so the volume at ?7 comes last.
#define KV_ADJUSTED_INSERT                                                        \
    "INSERT INTO daily_prices_adjusted "                                          \
    "(instrument_id, date, adj_open, adj_high, adj_low, adj_close, adj_volume) " \
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"

// The plain form fails on a day that is already stored for the instrument, instead of overwriting
// it.
constexpr std::string_view kRawInsertSql = KV_RAW_INSERT;
constexpr std::string_view kAdjustedInsertOnlySql = KV_ADJUSTED_INSERT;

constexpr std::string_view kRawUpsertSql =
    KV_RAW_INSERT
    " ON CONFLICT(instrument_id, date) DO UPDATE SET open = excluded.open, "
    "high = excluded.high, low = excluded.low, close = excluded.close, "
    "volume = excluded.volume, source_id = excluded.source_id, "
    "imported_at = datetime('now')";

// This is the upsert form, used when days may already be stored; kAdjustedInsertOnlySql is the one
// that fails on a repeated day.
constexpr std::string_view kAdjustedInsertSql =
    KV_ADJUSTED_INSERT
    " ON CONFLICT(instrument_id, date) DO UPDATE SET "
    "adj_open = excluded.adj_open, adj_high = excluded.adj_high, "
    "adj_low = excluded.adj_low, adj_close = excluded.adj_close, "
    "adj_volume = excluded.adj_volume";

#undef KV_RAW_INSERT
#undef KV_ADJUSTED_INSERT

// Binds the date and the four prices at 2..6, the columns both tables share.
Result<void, SqlError> bind_day(Statement& st, const Date& date, const Decimal& open, const Decimal& high,
                                const Decimal& low, const Decimal& close) {
    // Parameter 1 and everything from 7 on are left to the caller, since the tables differ after
    // the close.
    KV_TRY_VOID(bind_date(st, 2, date));
    KV_TRY_VOID(bind_decimal(st, 3, open));
    KV_TRY_VOID(bind_decimal(st, 4, high));
    KV_TRY_VOID(bind_decimal(st, 5, low));
    KV_TRY_VOID(bind_decimal(st, 6, close));
    return {};
}

}  // namespace

// EXISTS yields exactly one row, holding 0 or 1, even for an unknown instrument, so the row can be
// read without a "no row" case. The search stops at the first match instead of counting the
// series.
Result<bool, AppError> has_raw_prices(Connection& conn, int64_t instrument_id) {
    KV_TRY(Statement st, conn.prepare("SELECT EXISTS (SELECT 1 FROM daily_prices_raw WHERE instrument_id = ?1)"));
    KV_TRY_VOID(st.bind(1, instrument_id));
    KV_TRY_VOID(st.step_row());
    KV_TRY(const int64_t any, st.read_i64(0));
    return any != 0;
}

// The conflict rule is fixed here for the writer's whole life. With DateConflicts::None the caller
// vouches that no day repeats, as one that does makes the write fail. The statement belongs to the
// connection, which must outlive the writer.
Result<RawPriceWriter, AppError> RawPriceWriter::prepare(Connection& conn, DateConflicts conflicts) {
    KV_TRY(Statement st, conn.prepare(conflicts == DateConflicts::None ? kRawInsertSql : kRawUpsertSql));
    return RawPriceWriter(std::move(st));
}

Result<void, AppError> RawPriceWriter::write(int64_t instrument_id, const Date& date, const Decimal& open,
                                             const Decimal& high, const Decimal& low, const Decimal& close,
                                             int64_t volume, int64_t source_id) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before the first bind. All eight parameters are then bound again, and no value of the
    // previous row can carry over.
    st_.reset();
    KV_TRY_VOID(st_.bind(1, instrument_id));
    KV_TRY_VOID(bind_day(st_, date, open, high, low, close));
    KV_TRY_VOID(st_.bind(7, volume));
    KV_TRY_VOID(st_.bind(8, source_id));
    KV_TRY_VOID(st_.run());
    return {};
}

Result<AdjustedPriceWriter, AppError> AdjustedPriceWriter::prepare(Connection& conn, DateConflicts conflicts) {
    KV_TRY(Statement st,
           conn.prepare(conflicts == DateConflicts::None ? kAdjustedInsertOnlySql : kAdjustedInsertSql));
    return AdjustedPriceWriter(std::move(st));
}

Result<void, AppError> AdjustedPriceWriter::write(int64_t instrument_id, const Date& date, const Decimal& open,
                                                  const Decimal& high, const Decimal& low, const Decimal& close,
                                                  int64_t volume) {
    // The same reset, bind and run cycle as in the raw writer, with seven parameters.
    st_.reset();
    KV_TRY_VOID(st_.bind(1, instrument_id));
    KV_TRY_VOID(bind_day(st_, date, open, high, low, close));
    KV_TRY_VOID(st_.bind(7, volume));
    KV_TRY_VOID(st_.run());
    return {};
}

// Opens no savepoint of its own, so a caller that needs the deletion undone on a later failure
// must hold one, as replace_adjusted_prices does. Deleting nothing is not an error.
Result<void, AppError> delete_adjusted_prices(Connection& conn, int64_t instrument_id) {
    KV_TRY(Statement del, conn.prepare("DELETE FROM daily_prices_adjusted WHERE instrument_id = ?1"));
    KV_TRY_VOID(del.bind(1, instrument_id));
    KV_TRY_VOID(del.run());
    return {};
}

// All rows are stored or none. The result counts the rows handed in, not the rows that were new;
// an empty span gives 0.
Result<std::size_t, AppError> upsert_raw_prices(Connection& conn, std::span<const NewDailyPriceRaw> rows) {
    KV_TRY(SavepointGuard savepoint, SavepointGuard::begin(conn));
    {
        // The inner block ends the writer, and with it the statement, before the savepoint is
        // released.
        KV_TRY(RawPriceWriter writer, RawPriceWriter::prepare(conn));
        for (const NewDailyPriceRaw& r : rows) {
            KV_TRY_VOID(writer.write(r.instrument_id, r.date, r.open, r.high, r.low, r.close, r.volume, r.source_id));
        }
    }
    // Reached only when every row was written. Any earlier return leaves the guard unreleased, and
    // it rolls back.
    KV_TRY_VOID(savepoint.release());
    return rows.size();
}

// Deletion and inserts share one savepoint, so a failing row brings the old series back. An empty
// span clears the series and returns 0. The deletion uses the parameter while each insert uses the
// row's own instrument_id, so the rows must belong to that instrument.
Result<std::size_t, AppError> replace_adjusted_prices(Connection& conn, int64_t instrument_id,
                                                      std::span<const NewDailyPriceAdjusted> rows) {
    KV_TRY(SavepointGuard savepoint, SavepointGuard::begin(conn));
    KV_TRY_VOID(delete_adjusted_prices(conn, instrument_id));
    {
        KV_TRY(AdjustedPriceWriter writer, AdjustedPriceWriter::prepare(conn));
        for (const NewDailyPriceAdjusted& r : rows) {
            KV_TRY_VOID(
                writer.write(r.instrument_id, r.date, r.adj_open, r.adj_high, r.adj_low, r.adj_close, r.adj_volume));
        }
    }
    KV_TRY_VOID(savepoint.release());
    return rows.size();
}

namespace {

// The SQL must take the instrument as ?1 and return one row with one text column. MIN and MAX do
// so even without matching rows: they then give NULL, which becomes an empty optional, while text
// that is not a date is a conversion error.
Result<std::optional<Date>, AppError> raw_date_bound(Connection& conn, std::string_view sql, int64_t instrument_id) {
    KV_TRY(Statement st, conn.prepare(sql));
    KV_TRY_VOID(st.bind(1, instrument_id));
    KV_TRY_VOID(st.step_row());
    KV_TRY(std::optional<std::string> text, st.read_optional_text(0));
    if (!text) return std::optional<Date>();
    auto date = parse_date(*text, "%Y-%m-%d");
    if (!date.ok())
        return fail(AppError::conversion("Invalid date in DB: " + std::string(date_parse_error_text(date.error()))));
    return std::optional<Date>(*date);
}

// Both tables hold at most one row per instrument and date, and the range
// is ordered by the "%Y-%m-%d" text, so rows come out strictly ascending.
Result<Statement, AppError> prepare_range(Connection& conn, std::string_view columns, std::string_view table,
                                          int64_t instrument_id, const Date& from_date, const Date& to_date) {
    // Column and table names cannot be bound as parameters, so they are joined into the text and
    // must come from constants. Both ends are inclusive: equal dates give at most one row, and a
    // from_date after to_date gives none.
    KV_TRY(Statement st, conn.prepare("SELECT " + std::string(columns) + " FROM " + std::string(table) +
                                      " WHERE instrument_id = ?1 AND date >= ?2 AND date <= ?3 ORDER BY date"));
    KV_TRY_VOID(st.bind(1, instrument_id));
    KV_TRY_VOID(bind_date(st, 2, from_date));
    KV_TRY_VOID(bind_date(st, 3, to_date));
    return st;
}

}  // namespace

// SQLite can answer a lone MIN or MAX with one index seek, but has to scan the rows when
// aggregates are combined, hence separate queries. An instrument without prices gives a count of 0
// and two empty dates.
Result<RawPriceBounds, AppError> select_raw_price_bounds(Connection& conn, int64_t instrument_id) {
    RawPriceBounds b;
    {
        KV_TRY(Statement st, conn.prepare("SELECT COUNT(*) FROM daily_prices_raw WHERE instrument_id = ?1"));
        KV_TRY_VOID(st.bind(1, instrument_id));
        KV_TRY_VOID(st.step_row());
        KV_TRY(b.count, st.read_i64(0));
    }
    KV_TRY(b.earliest,
           raw_date_bound(conn, "SELECT MIN(date) FROM daily_prices_raw WHERE instrument_id = ?1", instrument_id));
    KV_TRY(b.latest,
           raw_date_bound(conn, "SELECT MAX(date) FROM daily_prices_raw WHERE instrument_id = ?1", instrument_id));
    return b;
}

Result<std::vector<DailyPriceRaw>, AppError> select_raw_prices_between(Connection& conn, int64_t instrument_id,
                                                                       const Date& from_date, const Date& to_date) {
    KV_TRY(Statement st,
           prepare_range(conn, kRawPriceColumns, "daily_prices_raw", instrument_id, from_date, to_date));
    return collect_raw_price_rows(st);
}

Result<AdjustedDayReader, AppError> AdjustedDayReader::open(Connection& conn, int64_t instrument_id,
                                                           const Date& from_date, const Date& to_date) {
    // next() reads these six columns by position, 0 to 5, so the list and next() must change
    // together.
    KV_TRY(Statement st, prepare_range(conn, "date, adj_open, adj_high, adj_low, adj_close, adj_volume",
                                       "daily_prices_adjusted", instrument_id, from_date, to_date));
    return AdjustedDayReader(std::move(st));
}

// True means `day` is filled. False means either the end of the range or a row in an unexpected
// form, and only irregular_ tells them apart. The volume is written before the other columns are
// checked, so `day` is meaningful only after true.
Result<bool, AppError> AdjustedDayReader::next(PriceDay& day) {
    // Once a row was irregular the reader stays stopped, so later rows are not delivered as if the
    // series had no gap.
    if (irregular_) return false;
    KV_TRY(const bool row, st_.step());
    if (!row) return false;
    // These views own no text, so they are turned into values before the next step.
    std::string_view date, open, high, low, close;
    if (st_.peek_text(0, date) && st_.peek_text(1, open) && st_.peek_text(2, high) && st_.peek_text(3, low) &&
        st_.peek_text(4, close) && st_.peek_i64(5, day.volume)) {
        const auto d = canonical_date(date);
        const auto o = canonical_decimal(open), h = canonical_decimal(high), l = canonical_decimal(low),
                   c = canonical_decimal(close);
        if (d && o && h && l && c) {
            day.date = *d;
            day.open = *o;
            day.high = *h;
            day.low = *l;
            day.close = *c;
            return true;
        }
    }
    // Reached when a column could not be peeked or its text was turned down by canonical_date or
    // canonical_decimal. The row is not skipped silently: it ends the reading.
    irregular_ = true;
    return false;
}

Result<std::vector<DailyPriceAdjusted>, AppError> select_adjusted_prices_between(Connection& conn,
                                                                                 int64_t instrument_id,
                                                                                 const Date& from_date,
                                                                                 const Date& to_date) {
    KV_TRY(Statement st,
           prepare_range(conn, kAdjustedPriceColumns, "daily_prices_adjusted", instrument_id, from_date, to_date));
    // Holds the whole range in memory, with ids, and reports an unreadable column as an error
    // where AdjustedDayReader would return false.
    KV_TRY(std::vector<DailyPriceAdjusted> rows, collect_rows(st, read_adjusted_price_row));
    return rows;
}

}  // namespace kovalo::db
