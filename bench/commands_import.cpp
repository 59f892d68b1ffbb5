// import_csv_file end to end through the real dispatcher into keyed SQLCipher
// files: decoding, detection, parsing, the diagnosis, the instrument and data
// source, the raw upsert, the adjusted-price rebuild and the last import time.
//
//   * A Shift_JIS SBI export of twenty years of trading days (5,000 rows),
//     from the argument object's JSON text as the page sends it and from
//     arguments already decoded, next to the same rows' raw and adjusted
//     writes straight on SQLite's C interface into a table growing alike.
//     Goal: within 1.2 times those writes.
//   * A 1,000,000-row file of the same layout into a fresh file, next to the
//     rate of the same statements run straight on SQLite's C interface in the
//     same process: the raw-price upsert alone, and the raw upsert plus the
//     adjusted insert (every import writes both tables). Goal: 90 % or more
//     of the raw-and-adjusted rate, with the call's peak memory at most twice
//     the file's size.
//
// Peak memory is the resident high-water mark during the call above the
// resident size just before it (the file's bytes already in hand), read from
// /proc after resetting the mark.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "adapters/broker_csv.h"
#include "commands/state_registry.h"
#include "db/migrations.h"
#include "db/open.h"
#include "db/state.h"
#include "lib/args.h"
#include "lib/dispatcher.h"
#include "lib/events.h"
#include "support/temp_dir.h"
#include "support/test_key.h"

namespace {

using namespace kovalo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargeRows = 1'000'000;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "commands_import: %s\n", what.c_str());
    std::exit(1);
}

// --- the files ----------------------------------------------------------------------

// 日付,始値,高値,安値,終値,前日比,前日比率,VWAP,約定回数,出来高 in Shift_JIS.
const std::string kSbiHeader =
    "\x93\xFA\x95\x74,\x8E\x6E\x92\x6C,\x8D\x82\x92\x6C,\x88\xC0\x92\x6C,\x8F\x49\x92\x6C,\x91\x4F\x93\xFA\x94\xE4,"
    "\x91\x4F\x93\xFA\x94\xE4\x97\xA6,VWAP,\x96\xF1\x92\xE8\x89\xF1\x90\x94,\x8F\x6F\x97\x88\x8D\x82\r\n";

// Weekdays from Monday 2004-01-05 on, one row each:
// 2004/01/05,995.5,1015,980,1000,+5,+0.50%,1001.25,1234,"123,400"
std::vector<std::uint8_t> sbi_file(std::size_t rows) {
    std::string text = kSbiHeader;
    text.reserve(rows * 70);
    std::chrono::sys_days day{std::chrono::year{2004} / 1 / 5};
    char buf[160];
    for (std::size_t i = 0; i < rows; ++i) {
        const std::chrono::year_month_day d{day};
        day += std::chrono::days{std::chrono::weekday{day} == std::chrono::Friday ? 3 : 1};
        const int close = 1000 + static_cast<int>((i * 7919) % 2000);
        const int volume = 100000 + static_cast<int>(i % 5000) * 37;
        const int n = std::snprintf(buf, sizeof buf, "%d/%02u/%02u,%d.5,%d,%d,%d,+5,+0.50%%,%d.25,%zu,\"%d,%03d\"\r\n",
                                    static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                                    static_cast<unsigned>(d.day()), close - 5, close + 15, close - 20, close,
                                    close + 1, 1000 + i % 900, volume / 1000, volume % 1000);
        text.append(buf, static_cast<std::size_t>(n));
    }
    return {text.begin(), text.end()};
}

// --- one keyed database with the real dispatcher ---------------------------------------

const std::filesystem::path& work_dir() {
    static const test::TempDir dir;
    return dir.path();
}

db::Connection open_keyed(const std::filesystem::path& path) {
    for (const char* ext : {"", "-wal", "-shm"}) {
        std::error_code ec;
        std::filesystem::remove(path.string() + ext, ec);
    }
    auto conn = db::open_encrypted_database(path, test::test_db_key());
    if (!conn.ok()) die("open: " + db::format_app_error(conn.error()));
    if (auto m = db::run_migrations(*conn); !m.ok()) die("migrations: " + db::format_app_error(m.error()));
    return std::move(conn).value();
}

struct App {
    std::shared_ptr<db::DbState> state;
    commands::StateRegistry registry;
    lib::NullEventSink events;
    std::unique_ptr<lib::Dispatcher> dispatcher;

    explicit App(const std::string& name) {
        state = std::make_shared<db::DbState>(open_keyed(work_dir() / name));
        registry.manage(state);
        dispatcher = std::make_unique<lib::Dispatcher>(registry, events, 1);
    }
};

void answer_or_die(const lib::Answer& a) {
    if (!a.ok) die("import_csv_file refused: " + a.text);
}

// --- the 20-year file -----------------------------------------------------------------

const std::vector<std::uint8_t>& file_20_years() {
    static const auto f = sbi_file(5000);
    return f;
}

// Each call imports the file under a code of its own, as a user importing
// instrument after instrument does; the table grows by 5,000 rows a call.
void BM_ImportCsvFile20YearsFromJsonText(benchmark::State& state) {
    static App app("twenty-text.db");
    const auto& file = file_20_years();
    int code = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string args =
            nlohmann::json{{"fileBytes", file}, {"instrumentCode", std::to_string(++code)}, {"instrumentName", "bench"}}
                .dump();
        state.ResumeTiming();
        app.dispatcher->dispatch_text("import_csv_file", args, answer_or_die);
    }
    state.counters["file_kB"] = static_cast<double>(file.size()) / 1000.0;
    state.counters["rows"] = 5000;
}

double g_small_raw_ms = 0;  // the raw writes of the 5,000 rows, best call

void BM_ImportCsvFile20YearsFromDecodedArgs(benchmark::State& state) {
    static App app("twenty-args.db");
    const auto& file = file_20_years();
    int code = 1000;
    double best = 1e300;
    for (auto _ : state) {
        state.PauseTiming();
        auto args = lib::CallArgs::from_json(
            nlohmann::json{{"instrumentCode", std::to_string(++code)}, {"instrumentName", "bench"}});
        args.set_bytes("fileBytes", file);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        app.dispatcher->dispatch("import_csv_file", std::move(args), answer_or_die);
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    state.counters["rows"] = 5000;
    state.counters["best_ms"] = best;
    state.counters["best_x_raw_writes"] = g_small_raw_ms > 0 ? best / g_small_raw_ms : 0;
}

// --- the 1,000,000-row file next to raw SQLCipher -------------------------------------------

constexpr const char* kRawUpsertSql =
    "INSERT INTO daily_prices_raw (instrument_id, date, open, high, low, close, volume, source_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(instrument_id, date) DO UPDATE SET open = excluded.open, high = excluded.high, "
    "low = excluded.low, close = excluded.close, volume = excluded.volume, source_id = excluded.source_id, "
    "imported_at = datetime('now')";
constexpr const char* kAdjustedInsertSql =
    "INSERT INTO daily_prices_adjusted (instrument_id, date, adj_open, adj_high, adj_low, adj_close, adj_volume) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT(instrument_id, date) DO UPDATE SET adj_open = excluded.adj_open, adj_high = excluded.adj_high, "
    "adj_low = excluded.adj_low, adj_close = excluded.adj_close, adj_volume = excluded.adj_volume";

// The large file's rows as the texts a raw caller binds, formatted beforehand.
struct RowTexts {
    std::string date, open, high, low, close;
    int64_t volume;
};

const std::vector<RowTexts>& large_texts() {
    static const std::vector<RowTexts> rows = [] {
        std::vector<RowTexts> out;
        out.reserve(kLargeRows);
        std::chrono::sys_days day{std::chrono::year{2004} / 1 / 5};
        char date[16];
        for (std::size_t i = 0; i < kLargeRows; ++i) {
            const std::chrono::year_month_day d{day};
            day += std::chrono::days{std::chrono::weekday{day} == std::chrono::Friday ? 3 : 1};
            std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(d.year()),
                          static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
            const int close = 1000 + static_cast<int>((i * 7919) % 2000);
            out.push_back({date, std::to_string(close - 5) + ".5", std::to_string(close + 15),
                           std::to_string(close - 20), std::to_string(close),
                           100000 + static_cast<int64_t>(i % 5000) * 37});
        }
        return out;
    }();
    return rows;
}

void check(sqlite3* db, int rc, int want, const char* what) {
    if (rc != want) die(std::string(what) + ": " + sqlite3_errmsg(db));
}

void bind_texts(sqlite3_stmt* st, int first, const RowTexts& r) {
    const std::string* texts[] = {&r.date, &r.open, &r.high, &r.low, &r.close};
    for (int i = 0; i < 5; ++i)
        sqlite3_bind_text(st, first + i, texts[i]->data(), static_cast<int>(texts[i]->size()), SQLITE_STATIC);
}

// One statement over every row inside one savepoint, as the repository runs it.
void raw_write(sqlite3* db, const char* sql, bool adjusted, const std::vector<RowTexts>& rows,
               int64_t instrument = 1) {
    check(db, sqlite3_exec(db, "SAVEPOINT raw", nullptr, nullptr, nullptr), SQLITE_OK, "savepoint");
    sqlite3_stmt* st = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK, "prepare");
    for (const RowTexts& r : rows) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, instrument);
        bind_texts(st, 2, r);
        sqlite3_bind_int64(st, 7, r.volume);
        if (!adjusted) sqlite3_bind_int64(st, 8, 1);
        check(db, sqlite3_step(st), SQLITE_DONE, "step");
    }
    sqlite3_finalize(st);
    check(db, sqlite3_exec(db, "RELEASE raw", nullptr, nullptr, nullptr), SQLITE_OK, "release");
}

double g_raw_rate = 0;   // raw-price upsert alone, rows/s
double g_both_rate = 0;  // raw-price upsert plus adjusted insert, rows/s

void BM_RawSqlcipherInsert1M(benchmark::State& state, bool both) {
    const auto& rows = large_texts();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db::Connection conn = open_keyed(work_dir() / "raw.db");
        if (!conn.exec("INSERT INTO instruments (code, name) VALUES ('1301', 'bench');"
                       "INSERT INTO data_sources (source_type, source_name) VALUES ('sbi_hyper_sbi2', 'bench')")
                 .ok())
            die("parents");
        state.ResumeTiming();
        const auto t0 = Clock::now();
        raw_write(conn.handle(), kRawUpsertSql, false, rows);
        if (both) raw_write(conn.handle(), kAdjustedInsertSql, true, rows);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double rate = static_cast<double>(kLargeRows * state.iterations()) / seconds;
    (both ? g_both_rate : g_raw_rate) = rate;
    state.counters["rows/s"] = rate;
}
BENCHMARK_CAPTURE(BM_RawSqlcipherInsert1M, raw_prices_only, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_RawSqlcipherInsert1M, raw_and_adjusted, true)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first 5,000 of those rows, raw and adjusted, under a new instrument
// each call into one file, as the 20-year imports below write them.
void BM_RawSqlcipherInsert5000(benchmark::State& state) {
    static db::Connection conn = open_keyed(work_dir() / "raw-small.db");
    static const std::vector<RowTexts> rows(large_texts().begin(), large_texts().begin() + 5000);
    static bool parents = conn.exec("INSERT INTO data_sources (source_type, source_name) VALUES ('sbi_hyper_sbi2', 'bench')").ok();
    if (!parents) die("parents");
    int64_t instrument = 0;
    double best = 1e300;
    for (auto _ : state) {
        state.PauseTiming();
        ++instrument;
        if (!conn.exec("INSERT INTO instruments (code, name) VALUES ('" + std::to_string(1000 + instrument) + "', 'bench')").ok())
            die("instrument");
        state.ResumeTiming();
        const auto t0 = Clock::now();
        raw_write(conn.handle(), kRawUpsertSql, false, rows, instrument);
        raw_write(conn.handle(), kAdjustedInsertSql, true, rows, instrument);
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    g_small_raw_ms = best;
    state.counters["best_ms"] = best;
}
BENCHMARK(BM_RawSqlcipherInsert5000)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_ImportCsvFile20YearsFromJsonText)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_ImportCsvFile20YearsFromDecodedArgs)->Unit(benchmark::kMillisecond)->Iterations(40);

// kB from a "Vm...:   123 kB" line of /proc/self/status.
double status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size()));
    }
    return 0;
}

void reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

const std::vector<std::uint8_t>& large_file() {
    static const auto f = sbi_file(kLargeRows);
    return f;
}

// The database the large import left, for the measurements of its parts.
std::unique_ptr<App>& large_app() {
    static std::unique_ptr<App> app;
    return app;
}

void BM_ImportCsvFile1M(benchmark::State& state) {
    const auto& file = large_file();
    double seconds = 0, peak_mb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        large_app().reset();
        auto& app = large_app();
        app = std::make_unique<App>("large.db");
        auto args = lib::CallArgs::from_json(nlohmann::json{{"instrumentCode", "1301"}});
        args.set_bytes("fileBytes", file);
        reset_peak_rss();
        const double before_kb = status_kb("VmRSS:");
        state.ResumeTiming();
        const auto t0 = Clock::now();
        app->dispatcher->dispatch("import_csv_file", std::move(args), answer_or_die);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        peak_mb = std::max(peak_mb, (status_kb("VmHWM:") - before_kb) / 1000.0);
        state.ResumeTiming();
    }
    const double rate = static_cast<double>(kLargeRows * state.iterations()) / seconds;
    const double file_mb = static_cast<double>(file.size()) / 1e6;
    state.counters["rows/s"] = rate;
    state.counters["of_raw_prices_only"] = g_raw_rate > 0 ? rate / g_raw_rate : 0;
    state.counters["of_raw_and_adjusted"] = g_both_rate > 0 ? rate / g_both_rate : 0;
    state.counters["file_MB"] = file_mb;
    state.counters["peak_MB"] = peak_mb;
    state.counters["peak_x_file"] = peak_mb / file_mb;
}
BENCHMARK(BM_ImportCsvFile1M)->Unit(benchmark::kMillisecond)->Iterations(1);

// Two parts of the import alone, to read the whole against: reading the
// file (decoding, detection, parsing), and the rebuild of the adjusted
// prices from the stored rows (reading them back, computing, replacing).
void BM_Parts1M_ParseFile(benchmark::State& state) {
    const auto& file = large_file();
    for (auto _ : state) {
        auto parsed = adapters::parse_broker_csv(file, "1301");
        if (!parsed.ok() || parsed->rows.size() != kLargeRows) die("parse");
        benchmark::DoNotOptimize(parsed->rows.data());
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(kLargeRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Parts1M_ParseFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Parts1M_RebuildAdjusted(benchmark::State& state) {
    if (!large_app()) die("the large import did not run");
    const std::string args = R"({"instrumentId":1})";
    for (auto _ : state) large_app()->dispatcher->dispatch_text("rebuild_adjusted_prices", args, answer_or_die);
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(kLargeRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Parts1M_RebuildAdjusted)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
