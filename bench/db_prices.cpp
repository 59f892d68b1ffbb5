// Speed of the daily price repository on real database files: writing 10,000
// and 1,000,000 raw price rows through upsert_raw_prices and reading a
// 5,000-row series back through select_raw_prices, each next to the same
// statements run straight on SQLite's C interface, on a keyed SQLCipher file
// and on a plain SQLite file, in one process. The summary at the end gives the
// ratios: repository / raw is the cost of our layer (binding and parsing
// values), keyed / plain the cost of the encryption.
//
// The raw writes bind texts formatted beforehand, and the raw reads only
// fetch each column; so the layer's share includes the decimal and date
// conversions, which are part of its work.
//
// Reads come in three kinds: "first" (a fresh connection, so every page is
// decrypted once), "repeat" (the same series again, from the page cache) and
// "rotate" (200 series in turn, which the page cache holds only if it is
// large enough), with the page cache at several sizes. Series are read from a
// file whose rows were written instrument by instrument ("contiguous", as
// whole-history imports leave them) and from one written date by date across
// all instruments ("interleaved", the worst case of many small updates).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/migrations.h"
#include "db/open.h"
#include "db/prices.h"
#include "db/sql.h"
#include "support/temp_dir.h"
#include "support/test_key.h"

namespace {

using namespace kovalo;
using namespace kovalo::db;
using Clock = std::chrono::steady_clock;

constexpr int kInstruments = 200;
constexpr int kSeriesRows = 5000;

constexpr const char* kUpsertSql =
    "INSERT INTO daily_prices_raw (instrument_id, date, open, high, low, close, volume, source_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(instrument_id, date) DO UPDATE SET open = excluded.open, high = excluded.high, "
    "low = excluded.low, close = excluded.close, volume = excluded.volume, source_id = excluded.source_id, "
    "imported_at = datetime('now')";
constexpr const char* kSelectSql =
    "SELECT id, instrument_id, date, open, high, low, close, volume, source_id, imported_at "
    "FROM daily_prices_raw WHERE instrument_id = ?1 ORDER BY date";

enum class Layer { Raw, Repository };
enum class FileKind { Plain, Keyed };

const char* layer_name(Layer l) { return l == Layer::Raw ? "raw" : "repository"; }
const char* file_name(FileKind f) { return f == FileKind::Plain ? "plain" : "keyed"; }

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "db_prices: %s\n", what.c_str());
    std::exit(1);
}

template <class T, class E>
T must(Result<T, E> r, const char* what) {
    if (!r.ok()) {
        if constexpr (std::is_same_v<E, AppError>) die(std::string(what) + ": " + format_app_error(r.error()));
        else die(std::string(what) + ": " + r.error().text());
    }
    return std::move(r).value();
}

template <class E>
void must(Result<void, E> r, const char* what) {
    if (!r.ok()) {
        if constexpr (std::is_same_v<E, AppError>) die(std::string(what) + ": " + format_app_error(r.error()));
        else die(std::string(what) + ": " + r.error().text());
    }
}

// A folder under the system's temporary folder, removed at exit.
const std::filesystem::path& work_dir() {
    static const test::TempDir dir;
    return dir.path();
}

void remove_db(const std::filesystem::path& p) {
    std::error_code ec;
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(p.string() + ext, ec);
}

// Opens the file the way start-up does (keyed, or plain with the same
// settings) and brings its schema up to date.
Connection open_db(const std::filesystem::path& path, FileKind kind) {
    Connection conn;
    if (kind == FileKind::Keyed) {
        conn = must(open_encrypted_database(path, test::test_db_key()), "open keyed");
    } else {
        conn = must(Connection::open(path), "open plain");
        must(conn.exec("PRAGMA journal_mode=WAL;PRAGMA foreign_keys=ON;PRAGMA busy_timeout=5000;"), "pragmas");
    }
    must(run_migrations(conn), "migrations");
    return conn;
}

// Instruments 1..kInstruments and data source 1.
void add_parents(Connection& conn) {
    must(conn.exec("BEGIN"), "begin");
    must(conn.exec("INSERT INTO data_sources (source_type, source_name) VALUES ('sbi_hyper_sbi2', 'bench')"), "source");
    for (int i = 1; i <= kInstruments; ++i)
        must(conn.exec("INSERT INTO instruments (code, name) VALUES ('" + std::to_string(1000 + i) + "', 'bench')"),
             "instrument");
    must(conn.exec("COMMIT"), "commit");
}

const Date kFirstDay{std::chrono::year(2000), std::chrono::month(1), std::chrono::day(3)};

// Prices as the files give them: a few thousand yen with up to one fraction
// digit, volume in the hundred thousands.
NewDailyPriceRaw price_row(int instrument, int day) {
    const int64_t base = 10000 + (static_cast<int64_t>(day) * 7919 + instrument * 104729) % 20000;
    const auto tenth = [](int64_t v) { return *Decimal::from_parts(static_cast<Decimal::Mantissa>(v), 1, false); };
    return {instrument, add_days(kFirstDay, day), tenth(base), tenth(base + 150), tenth(base - 120), tenth(base + 35),
            100000 + (day * 37) % 50000, 1};
}

// The same row as the texts a raw caller would bind.
struct RawTexts {
    int64_t instrument_id;
    std::string date, open, high, low, close;
    int64_t volume, source_id;
};

RawTexts raw_texts(const NewDailyPriceRaw& r) {
    return {r.instrument_id, format_date(r.date), r.open.to_string(), r.high.to_string(), r.low.to_string(),
            r.close.to_string(), r.volume, r.source_id};
}

void check(sqlite3* db, int rc, int want, const char* what) {
    if (rc != want) die(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The repository's statement, run on the C interface inside one savepoint.
void raw_upsert(sqlite3* db, const std::vector<RawTexts>& rows) {
    check(db, sqlite3_exec(db, "SAVEPOINT raw", nullptr, nullptr, nullptr), SQLITE_OK, "savepoint");
    sqlite3_stmt* st = nullptr;
    check(db, sqlite3_prepare_v2(db, kUpsertSql, -1, &st, nullptr), SQLITE_OK, "prepare");
    for (const RawTexts& r : rows) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, r.instrument_id);
        sqlite3_bind_text(st, 2, r.date.data(), static_cast<int>(r.date.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, r.open.data(), static_cast<int>(r.open.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 4, r.high.data(), static_cast<int>(r.high.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 5, r.low.data(), static_cast<int>(r.low.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 6, r.close.data(), static_cast<int>(r.close.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 7, r.volume);
        sqlite3_bind_int64(st, 8, r.source_id);
        check(db, sqlite3_step(st), SQLITE_DONE, "step");
    }
    sqlite3_finalize(st);
    check(db, sqlite3_exec(db, "RELEASE raw", nullptr, nullptr, nullptr), SQLITE_OK, "release");
}

// Fetches every column of the series without converting anything.
int64_t raw_read(sqlite3* db, int instrument) {
    sqlite3_stmt* st = nullptr;
    check(db, sqlite3_prepare_v2(db, kSelectSql, -1, &st, nullptr), SQLITE_OK, "prepare");
    sqlite3_bind_int64(st, 1, instrument);
    int64_t rows = 0, sum = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1) + sqlite3_column_int64(st, 7) +
               sqlite3_column_int64(st, 8);
        for (int c : {2, 3, 4, 5, 6, 9}) {
            sum += sqlite3_column_text(st, c)[0];
            sum += sqlite3_column_bytes(st, c);
        }
    }
    check(db, rc, SQLITE_DONE, "read");
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
    return rows;
}

int64_t repository_read(Connection& conn, int instrument) {
    auto rows = must(select_raw_prices(conn, instrument), "select_raw_prices");
    benchmark::DoNotOptimize(rows.data());
    return static_cast<int64_t>(rows.size());
}

// rows/s of every finished benchmark, by label, for the summary.
std::map<std::string, double>& results() {
    static std::map<std::string, double> r;
    return r;
}

void record(benchmark::State& state, const std::string& label, int64_t rows, double seconds) {
    const double rate = seconds > 0 ? static_cast<double>(rows) / seconds : 0;
    state.counters["rows/s"] = rate;
    // Of repeated runs the fastest is kept: on a busy machine the slower
    // ones measure the other work.
    double& kept = results()[label];
    kept = std::max(kept, rate);
}

// --- writes -------------------------------------------------------------

// Writes `total` rows into a fresh file, kSeriesRows per call (one
// instrument's history per call, as an import does), with the page cache at
// `cache_kib` KiB; only the calls are timed.
void BM_WriteRawPrices(benchmark::State& state, int64_t total, Layer layer, FileKind kind, int cache_kib) {
    const auto path = work_dir() / "write.db";
    int64_t rows = 0;
    double seconds = 0;
    for (auto _ : state) {
        remove_db(path);
        Connection conn = open_db(path, kind);
        must(conn.exec("PRAGMA cache_size = -" + std::to_string(cache_kib)), "cache_size");
        add_parents(conn);
        double iteration_seconds = 0;
        for (int64_t done = 0; done < total; done += kSeriesRows) {
            const int instrument = static_cast<int>(done / kSeriesRows) % kInstruments + 1;
            const int first_day = static_cast<int>(done / (kSeriesRows * kInstruments)) * kSeriesRows;
            std::vector<NewDailyPriceRaw> batch;
            batch.reserve(kSeriesRows);
            for (int d = 0; d < kSeriesRows; ++d) batch.push_back(price_row(instrument, first_day + d));
            std::vector<RawTexts> texts;
            if (layer == Layer::Raw) {
                texts.reserve(batch.size());
                for (const auto& r : batch) texts.push_back(raw_texts(r));
            }
            const auto t0 = Clock::now();
            if (layer == Layer::Raw) raw_upsert(conn.handle(), texts);
            else must(upsert_raw_prices(conn, batch), "upsert_raw_prices");
            iteration_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
            rows += static_cast<int64_t>(batch.size());
        }
        state.SetIterationTime(iteration_seconds);
        seconds += iteration_seconds;
    }
    record(state,
           std::string("write ") + std::to_string(total) + " cache " + std::to_string(cache_kib) + "KiB " +
               layer_name(layer) + " " + file_name(kind),
           rows, seconds);
    remove_db(path);
}

// --- reads --------------------------------------------------------------

enum class Layout { Contiguous, Interleaved };
const char* layout_name(Layout l) { return l == Layout::Contiguous ? "contiguous" : "interleaved"; }

// 1,000,000 rows (kInstruments series of kSeriesRows), built once per file
// kind and layout through the repository.
const std::filesystem::path& read_db(FileKind kind, Layout layout) {
    static std::map<std::pair<FileKind, Layout>, std::filesystem::path> built;
    auto it = built.find({kind, layout});
    if (it != built.end()) return it->second;
    const auto path = work_dir() / (std::string("read-") + file_name(kind) + "-" + layout_name(layout) + ".db");
    remove_db(path);
    Connection conn = open_db(path, kind);
    add_parents(conn);
    if (layout == Layout::Contiguous) {
        for (int i = 1; i <= kInstruments; ++i) {
            std::vector<NewDailyPriceRaw> batch;
            for (int d = 0; d < kSeriesRows; ++d) batch.push_back(price_row(i, d));
            must(upsert_raw_prices(conn, batch), "build");
        }
    } else {
        // Ten days per call across every instrument: a page then holds rows
        // of many instruments, so a series spreads over many pages.
        for (int d = 0; d < kSeriesRows; d += 10) {
            std::vector<NewDailyPriceRaw> batch;
            for (int day = d; day < d + 10; ++day)
                for (int i = 1; i <= kInstruments; ++i) batch.push_back(price_row(i, day));
            must(upsert_raw_prices(conn, batch), "build");
        }
    }
    must(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    return built[{kind, layout}] = path;
}

enum class ReadKind { First, Repeat, Rotate };
const char* read_kind_name(ReadKind r) {
    switch (r) {
        case ReadKind::First: return "first";
        case ReadKind::Repeat: return "repeat";
        case ReadKind::Rotate: return "rotate";
    }
    return "";
}

// cache_kib: the page cache in KiB (PRAGMA cache_size = -cache_kib).
void BM_ReadRawSeries(benchmark::State& state, Layer layer, FileKind kind, Layout layout, ReadKind read,
                      int cache_kib) {
    const auto& path = read_db(kind, layout);
    auto open_reader = [&] {
        Connection conn = open_db(path, kind);
        must(conn.exec("PRAGMA cache_size = -" + std::to_string(cache_kib)), "cache_size");
        return conn;
    };
    Connection conn = open_reader();
    auto read_one = [&](int instrument) {
        return layer == Layer::Raw ? raw_read(conn.handle(), instrument) : repository_read(conn, instrument);
    };
    // Every series once, so that "rotate" starts from a page cache in its
    // steady state.
    if (read == ReadKind::Rotate)
        for (int i = 1; i <= kInstruments; ++i) read_one(i);
    int64_t rows = 0;
    double seconds = 0;
    int next = 1;
    for (auto _ : state) {
        if (read == ReadKind::First) conn = open_reader();
        const int instrument = read == ReadKind::Rotate ? next : 1;
        next = next % kInstruments + 1;
        const auto t0 = Clock::now();
        const int64_t n = read_one(instrument);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (n != kSeriesRows) die("read " + std::to_string(n) + " rows");
        state.SetIterationTime(s);
        seconds += s;
        rows += n;
    }
    record(state,
           std::string("read ") + layout_name(layout) + " " + read_kind_name(read) + " cache " +
               std::to_string(cache_kib) + "KiB " + layer_name(layer) + " " + file_name(kind),
           rows, seconds);
}

void register_all() {
    struct WriteCase {
        int64_t total;
        int cache_kib;
    };
    // 2000 KiB is SQLite's default page cache.
    const WriteCase writes[] = {{10000, 2000}, {1000000, 2000}, {1000000, 65536}};
    for (const WriteCase& wc : writes) {
        for (FileKind kind : {FileKind::Plain, FileKind::Keyed}) {
            for (Layer layer : {Layer::Raw, Layer::Repository}) {
                auto* b = benchmark::RegisterBenchmark(
                    (std::string("write/") + std::to_string(wc.total) + "/cache:" + std::to_string(wc.cache_kib) +
                     "KiB/" + layer_name(layer) + "/" + file_name(kind))
                        .c_str(),
                    BM_WriteRawPrices, wc.total, layer, kind, wc.cache_kib);
                b->UseManualTime()->Unit(benchmark::kMillisecond);
                // One pass of a million rows takes seconds; repetitions
                // rather than iterations, so that the best one is reported.
                if (wc.total > 10000) b->Iterations(1)->Repetitions(3);
                else b->Iterations(5);
            }
        }
    }
    struct ReadCase {
        ReadKind read;
        int cache_kib;
    };
    // A 1,000,000-row file is about 125 MB, so 262144 KiB holds all of it; a
    // series spread over the file (interleaved) covers about 20 MB of pages,
    // which 65536 KiB holds.
    const ReadCase reads[] = {{ReadKind::First, 2000},   {ReadKind::Repeat, 2000},  {ReadKind::Repeat, 65536},
                              {ReadKind::Rotate, 2000},  {ReadKind::Rotate, 16384}, {ReadKind::Rotate, 65536},
                              {ReadKind::Rotate, 262144}};
    for (Layout layout : {Layout::Contiguous, Layout::Interleaved}) {
        for (const ReadCase& rc : reads) {
            for (FileKind kind : {FileKind::Plain, FileKind::Keyed}) {
                for (Layer layer : {Layer::Raw, Layer::Repository}) {
                    auto* b = benchmark::RegisterBenchmark(
                        (std::string("read/") + layout_name(layout) + "/" + read_kind_name(rc.read) + "/cache:" +
                         std::to_string(rc.cache_kib) + "KiB/" + layer_name(layer) + "/" + file_name(kind))
                            .c_str(),
                        BM_ReadRawSeries, layer, kind, layout, rc.read, rc.cache_kib);
                    b->UseManualTime()->Unit(benchmark::kMillisecond);
                    if (rc.read == ReadKind::First) b->Iterations(30);
                    else b->Iterations(rc.read == ReadKind::Rotate ? 400 : 100);
                }
            }
        }
    }
}

// For each measured case (the label without its layer and file), rows/s of
// the four runs and the two ratios.
void print_summary() {
    std::map<std::string, std::map<std::string, double>> cases;
    for (const auto& [label, rate] : results()) {
        // "<case> <layer> <file>"
        const auto file_at = label.rfind(' ');
        const auto layer_at = label.rfind(' ', file_at - 1);
        cases[label.substr(0, layer_at)][label.substr(layer_at + 1)] = rate;
    }
    std::printf("\nrows/s; layer = repository / raw on the same file, encryption = keyed / plain for the same caller\n");
    std::printf("%-46s %11s %11s %11s %11s  %6s %6s  %6s %6s\n", "case", "raw plain", "raw keyed", "repo plain",
                "repo keyed", "layer", "(keyd)", "crypt", "(repo)");
    for (const auto& [name, r] : cases) {
        const auto get = [&](const char* k) {
            auto it = r.find(k);
            return it == r.end() ? 0.0 : it->second;
        };
        const double rp = get("raw plain"), rk = get("raw keyed"), pp = get("repository plain"),
                     pk = get("repository keyed");
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("%-46s %11.0f %11.0f %11.0f %11.0f  %6.2f %6.2f  %6.2f %6.2f\n", name.c_str(), rp, rk, pp, pk,
                    ratio(pp, rp), ratio(pk, rk), ratio(rk, rp), ratio(pk, pp));
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    return 0;
}
