// The price import and its shared steps. See import.h.
//
// A file is held in memory as bytes, then as text, then as rows; each form is
// released as soon as the next one exists, and the rows are turned into their
// adjusted rows in place, so that no more than two forms of a large file are
// alive at once.
#include "commands/import.h"

#include <algorithm>
#include <string>
#include <utility>

#include "adapters/broker_csv.h"
#include "adapters/cells.h"
#include "adapters/encoding.h"
#include "commands/adjusted_prices.h"
#include "db/corporate_actions.h"
#include "db/data_sources.h"
#include "db/instruments.h"
#include "db/prices.h"

namespace kovalo::commands {

namespace {

// Unicode scalar values of valid UTF-8 (every argument text is): the bytes
// that do not continue a sequence.
std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool is_blank(const std::optional<std::string>& text) { return !text || adapters::trim_cell(*text).empty(); }

template <class T>
void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

db::AppError out_of_range() { return db::AppError::conversion(std::string(kAdjustedPriceOutOfRange)); }

// The rows straight from their parsed form, in file order, with one
// statement and no savepoint of their own.
Result<void, db::AppError> write_raw_rows(db::Connection& conn, std::span<const adapters::ParsedPriceRow> rows,
                                          int64_t instrument_id, int64_t source_id,
                                          db::DateConflicts conflicts = db::DateConflicts::Possible) {
    KV_TRY(db::RawPriceWriter writer, db::RawPriceWriter::prepare(conn, conflicts));
    for (const adapters::ParsedPriceRow& p : rows) {
        KV_TRY_VOID(writer.write(instrument_id, p.date, p.open, p.high, p.low, p.close, p.volume, source_id));
    }
    return {};
}

// A date that reads back from its stored text as itself; the texts of two
// such dates differ whenever the dates do.
bool stores_plainly(const Date& d) {
    const int y = static_cast<int>(d.year());
    return d.ok() && y >= 1 && y <= 9999;
}

// Whether no two rows share a date (and every date is stored plainly).
bool dates_distinct(std::span<const adapters::ParsedPriceRow> rows) {
    const auto before = [](const adapters::ParsedPriceRow& a, const adapters::ParsedPriceRow& b) {
        return a.date < b.date;
    };
    const auto after = [](const adapters::ParsedPriceRow& a, const adapters::ParsedPriceRow& b) {
        return b.date < a.date;
    };
    if (!std::all_of(rows.begin(), rows.end(), [](const auto& r) { return stores_plainly(r.date); })) return false;
    if (std::adjacent_find(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return !before(a, b); }) ==
            rows.end() ||
        std::adjacent_find(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return !after(a, b); }) ==
            rows.end())
        return true;
    std::vector<Date> dates;
    dates.reserve(rows.size());
    for (const auto& r : rows) dates.push_back(r.date);
    std::sort(dates.begin(), dates.end());
    return std::adjacent_find(dates.begin(), dates.end()) == dates.end();
}

// Turns the file's rows into the raw series the upsert leaves for an
// instrument that had none: ascending by date, and of two rows on one date
// the later in the file, which overwrote the earlier. False, with the rows
// unchanged, when a date would not read back from its stored text as the
// same date; the series must then be read from the store.
bool make_stored_series(std::vector<adapters::ParsedPriceRow>& rows) {
    if (!std::all_of(rows.begin(), rows.end(), [](const auto& r) { return stores_plainly(r.date); })) return false;
    const auto before = [](const adapters::ParsedPriceRow& a, const adapters::ParsedPriceRow& b) {
        return a.date < b.date;
    };
    const auto after = [](const adapters::ParsedPriceRow& a, const adapters::ParsedPriceRow& b) {
        return b.date < a.date;
    };
    if (std::is_sorted(rows.begin(), rows.end(), after) &&
        std::adjacent_find(rows.begin(), rows.end(),
                           [](const auto& a, const auto& b) { return a.date == b.date; }) == rows.end()) {
        // Newest first, as some brokers write: reversed without a copy.
        std::reverse(rows.begin(), rows.end());
    } else if (!std::is_sorted(rows.begin(), rows.end(), before)) {
        std::stable_sort(rows.begin(), rows.end(), before);
    }
    // Keep the last row of each run of equal dates.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i + 1 < rows.size() && rows[i + 1].date == rows[i].date) continue;
        if (kept != i) rows[kept] = rows[i];
        ++kept;
    }
    rows.resize(kept);
    return true;
}

}  // namespace

OrderedJson import_result_json(const ImportResult& r) {
    const adapters::ImportAnalysis& a = r.analysis;
    OrderedJson j = OrderedJson::object();
    j["instrument_id"] = r.instrument_id;
    j["instrument_code"] = r.instrument_code;
    j["source_type"] = r.source_type;
    j["row_count"] = r.row_count;
    j["warnings"] = r.warnings;
    j["detected_format"] = a.detected_format;
    j["date_range"] = a.date_range ? OrderedJson::array({a.date_range->first, a.date_range->second}) : OrderedJson();
    j["has_adjusted_prices"] = a.has_adjusted_prices;
    j["gap_count"] = a.gap_count;
    j["gap_details"] = a.gap_details;
    j["ohlc_warnings"] = a.ohlc_warnings;
    j["estimated_market"] = a.estimated_market ? OrderedJson(*a.estimated_market) : OrderedJson();
    return j;
}

ImportResult make_import_result(int64_t instrument_id, const adapters::ParsedCsv& parsed,
                                adapters::ImportAnalysis analysis) {
    ImportResult r;
    r.instrument_id = instrument_id;
    r.instrument_code = parsed.instrument_code;
    r.source_type = std::string(adapters::source_type_stored_text(parsed.source_type));
    r.row_count = parsed.row_count;
    r.warnings = parsed.warnings;
    r.analysis = std::move(analysis);
    return r;
}

std::string import_error_message(const adapters::ImportError& error) {
    if (error.kind == adapters::ImportError::Kind::Io) return "Failed to read the file";
    return error.display();
}

Result<void, std::string> check_import_text_lengths(std::string_view code, const std::optional<std::string>& name,
                                                    const std::optional<std::string>& market_name) {
    if (scalar_count(code) > 20) return fail("Instrument code must be 20 characters or less");
    if (name && scalar_count(adapters::trim_cell(*name)) > 100)
        return fail("Instrument name must be 100 characters or less");
    if (market_name && scalar_count(adapters::trim_cell(*market_name)) > 100)
        return fail("Market name must be 100 characters or less");
    return {};
}

db::NewInstrument import_instrument(std::string code, const std::optional<std::string>& name,
                                    const std::optional<std::string>& instrument_type,
                                    const std::optional<std::string>& market_name,
                                    std::optional<std::string_view> market_code) {
    db::NewInstrument n;
    n.name = is_blank(name) ? code : *name;
    n.code = std::move(code);
    if (market_code) n.market_code = std::string(*market_code);
    if (!is_blank(market_name)) n.market_name = *market_name;
    n.instrument_type = db::InstrumentType::Stock;
    if (instrument_type) {
        auto t = db::parse_instrument_type(*instrument_type);
        if (t.ok()) n.instrument_type = *t;
    }
    n.is_active = true;
    return n;
}

Result<ImportSource, db::AppError> find_or_create_import_source(db::Connection& conn, const db::NewDataSource& fields,
                                                                bool match_name) {
    std::optional<std::string_view> name;
    if (match_name) name = fields.source_name;
    KV_TRY(std::optional<db::DataSource> found, db::find_data_source_of_type(conn, fields.source_type, name));
    if (!found) {
        KV_TRY(db::DataSource created, db::insert_data_source(conn, fields));
        return ImportSource{std::move(created), true};
    }
    if (!found->is_enabled) return fail(db::AppError::conversion(std::string(db::kDataSourceDisabled)));
    return ImportSource{std::move(*found), false};
}

Result<std::vector<db::NewDailyPriceAdjusted>, db::AppError> file_adjusted_prices(
    std::span<const adapters::ParsedPriceRow> rows, std::span<const Decimal> adjusted_closes, int64_t instrument_id) {
    const std::size_t n = std::min(rows.size(), adjusted_closes.size());
    std::vector<db::NewDailyPriceAdjusted> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const adapters::ParsedPriceRow& r = rows[i];
        const Decimal& adjusted = adjusted_closes[i];
        Decimal factor = Decimal::from_i64(1);
        if (!r.close.is_zero()) {
            auto f = adjusted.div(r.close);
            if (!f.ok()) return fail(out_of_range());
            factor = *f;
        }
        auto open = r.open.mul(factor);
        auto high = r.high.mul(factor);
        auto low = r.low.mul(factor);
        // A factor that rounded to zero cannot be divided by: out of range
        // like any other step that leaves the decimal's reach.
        auto volume = Decimal::from_i64(r.volume).div(factor);
        if (!open.ok() || !high.ok() || !low.ok() || !volume.ok()) return fail(out_of_range());
        db::NewDailyPriceAdjusted a;
        a.instrument_id = instrument_id;
        a.date = r.date;
        a.adj_open = *open;
        a.adj_high = *high;
        a.adj_low = *low;
        a.adj_close = adjusted;
        a.adj_volume = volume->round_to_scale(0).to_i64().value_or(r.volume);
        out.push_back(std::move(a));
    }
    return out;
}

Result<void, db::AppError> store_file_prices(db::Connection& conn, adapters::ParsedCsv& parsed, int64_t instrument_id,
                                             int64_t source_id) {
    KV_TRY(const bool had_prices, db::has_raw_prices(conn, instrument_id));
    // Into an instrument without rows, a file without repeated dates meets
    // no stored row: a plain insert stores the same rows, ids and all.
    const bool distinct = !had_prices && dates_distinct(parsed.rows);
    KV_TRY_VOID(write_raw_rows(conn, parsed.rows, instrument_id, source_id,
                               distinct ? db::DateConflicts::None : db::DateConflicts::Possible));

    if (parsed.adjusted_closes) {
        // The file's own adjusted closes replace the instrument's adjusted
        // table as a whole; corporate actions are not consulted.
        KV_TRY(const std::vector<db::NewDailyPriceAdjusted> adjusted,
               file_adjusted_prices(parsed.rows, *parsed.adjusted_closes, instrument_id));
        release(parsed.rows);
        release(*parsed.adjusted_closes);
        KV_TRY_VOID(db::delete_adjusted_prices(conn, instrument_id));
        KV_TRY(db::AdjustedPriceWriter writer,
               db::AdjustedPriceWriter::prepare(conn, distinct ? db::DateConflicts::None : db::DateConflicts::Possible));
        for (const db::NewDailyPriceAdjusted& a : adjusted) {
            KV_TRY_VOID(writer.write(instrument_id, a.date, a.adj_open, a.adj_high, a.adj_low, a.adj_close, a.adj_volume));
        }
        return {};
    }
    if (had_prices || !make_stored_series(parsed.rows)) {
        // Earlier imports' rows take part: the series is read from the store.
        release(parsed.rows);
        return rebuild_instrument_adjusted_prices(conn, instrument_id);
    }
    // The instrument's raw series is exactly the file's rows: the rebuild
    // works on them in place instead of reading a million rows back.
    KV_TRY(const std::vector<db::CorporateAction> actions, db::select_corporate_actions(conn, instrument_id));
    KV_TRY_VOID(adjust_file_rows_in_place(parsed.rows, actions));
    KV_TRY_VOID(db::delete_adjusted_prices(conn, instrument_id));
    {
        // The instrument's rows are gone and the series has one row a date.
        KV_TRY(db::AdjustedPriceWriter writer, db::AdjustedPriceWriter::prepare(conn, db::DateConflicts::None));
        for (const adapters::ParsedPriceRow& a : parsed.rows) {
            KV_TRY_VOID(writer.write(instrument_id, a.date, a.open, a.high, a.low, a.close, a.volume));
        }
    }
    release(parsed.rows);
    return {};
}

namespace {

// The database steps of the import, under the caller's lock, in one
// transaction: after a crash or any refusal the store holds the whole file
// (instrument, source, raw and adjusted rows, sync time) or nothing of it,
// so raw prices of one file never stand beside adjusted prices of another.
// The price rows are written without savepoints of their own: a nested
// savepoint makes SQLite copy every page it touches into a savepoint
// journal, and this transaction is rolled back as a whole on any failure.
Result<int64_t, db::AppError> store_parsed_file(db::Connection& conn, adapters::ParsedCsv& parsed,
                                                const db::NewInstrument& instrument) {
    KV_TRY(db::TransactionGuard transaction, db::TransactionGuard::begin(conn));
    KV_TRY(const db::Instrument stored, db::upsert_instrument(conn, instrument));

    db::NewDataSource source_fields;
    source_fields.source_type = parsed.source_type;
    source_fields.source_name = std::string(adapters::source_type_stored_text(parsed.source_type));
    source_fields.is_enabled = true;
    KV_TRY(const ImportSource source, find_or_create_import_source(conn, source_fields, false));

    KV_TRY_VOID(store_file_prices(conn, parsed, stored.id, source.source.id));

    KV_TRY_VOID(db::mark_source_synced(conn, source.source.id));
    KV_TRY_VOID(transaction.commit());
    return stored.id;
}

}  // namespace

Result<ImportResult, std::string> import_price_csv(db::DbState& db, std::vector<std::uint8_t> bytes,
                                                   std::string_view instrument_code,
                                                   const std::optional<std::string>& instrument_name,
                                                   const std::optional<std::string>& instrument_type,
                                                   const std::optional<std::string>& market_name) {
    KV_TRY_VOID(check_import_text_lengths(instrument_code, instrument_name, market_name));

    auto text = adapters::decode_csv_bytes(bytes);
    release(bytes);
    if (!text.ok()) return fail(import_error_message(text.error()));
    auto parse = adapters::parse_broker_text(*text, instrument_code);
    std::string().swap(*text);
    if (!parse.ok()) return fail(import_error_message(parse.error()));
    adapters::ParsedCsv parsed = std::move(parse).value();

    adapters::ImportAnalysis analysis = adapters::analyze_import(parsed);
    const db::NewInstrument instrument =
        import_instrument(parsed.instrument_code, instrument_name, instrument_type, market_name,
                          adapters::source_market_code(parsed.source_type));

    Result<int64_t, db::AppError> stored = [&] {
        auto lock = db.lock();
        return store_parsed_file(lock.conn(), parsed, instrument);
    }();
    if (!stored.ok()) return fail(db::db_error_message(std::move(stored).error()));
    return make_import_result(*stored, parsed, std::move(analysis));
}

CommandResult import_csv_file(db::DbState& db, std::vector<std::uint8_t> file_bytes, std::string instrument_code,
                              std::optional<std::string> instrument_name, std::optional<std::string> instrument_type,
                              std::optional<std::string> market_name) {
    KV_TRY(const ImportResult result, import_price_csv(db, std::move(file_bytes), instrument_code, instrument_name,
                                                       instrument_type, market_name));
    return import_result_json(result);
}

}  // namespace kovalo::commands
