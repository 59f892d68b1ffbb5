// Reading speed of whole price files, bytes to rows: decoding, detection,
// the CSV reader and the cell readers together. A Shift_JIS SBI export of
// twenty years of trading days (about 5,000 rows, the usual size), the same
// layout grown to 100 MB, and 100 MB of the quoted Investing.com layout with
// thousands separators and K/M volumes, the costliest cells. Reported as
// bytes_per_second (MB/s) of input.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters/broker_csv.h"

namespace {

using kovalo::adapters::parse_broker_csv;

// 日付,始値,高値,安値,終値,前日比,前日比率,VWAP,約定回数,出来高 in Shift_JIS.
const std::string kSbiHeader =
    "\x93\xFA\x95\x74,\x8E\x6E\x92\x6C,\x8D\x82\x92\x6C,\x88\xC0\x92\x6C,\x8F\x49\x92\x6C,\x91\x4F\x93\xFA\x94\xE4,"
    "\x91\x4F\x93\xFA\x94\xE4\x97\xA6,VWAP,\x96\xF1\x92\xE8\x89\xF1\x90\x94,\x8F\x6F\x97\x88\x8D\x82\r\n";
const std::string kInvestingHeader = "\"Date\",\"Price\",\"Open\",\"High\",\"Low\",\"Vol.\",\"Change %\"\r\n";

// Weekdays from Monday 2004-01-05 on, so every row has a date of its own.
class TradingDays {
public:
    // Returns the current day and then moves on, so the first call gives Monday 2004-01-05 itself.
    std::chrono::year_month_day next() {
        std::chrono::year_month_day d{day_};
        // A Friday is followed by a step of three days: 2004-01-09 leads to 2004-01-12.
        day_ += std::chrono::days{std::chrono::weekday{day_} == std::chrono::Friday ? 3 : 1};
        return d;
    }

private:
    std::chrono::sys_days day_ = std::chrono::sys_days{std::chrono::year{2004} / 1 / 5};
};

struct Prices {
    int open, high, low, close;
};

// 7919 and 2000 share no factor, so 2,000 consecutive rows get 2,000 different closes from 1000 to
// 2999: row 0 closes at 1000, row 1 at 2919. The offsets keep low < open < close < high.
Prices prices(std::size_t i) {
    const int close = 1000 + static_cast<int>((i * 7919) % 2000);
    return {close - 5, close + 15, close - 20, close};
}

// Writes the header, then one row at a time until either limit is reached; SIZE_MAX switches a
// limit off. The size is checked before a row is added, so the file ends on a whole row and can
// pass `bytes` by less than one row.
template <class Row>
std::vector<std::uint8_t> build(const std::string& header, std::size_t rows, std::size_t bytes, Row row) {
    std::string text = header;
    TradingDays days;
    char buf[192];
    for (std::size_t i = 0; i < rows && text.size() < bytes; ++i) {
        // The formatter returns snprintf's count, which is the full length even when the text was
        // cut short. Rows must therefore stay shorter than buf; the present ones are about 70
        // characters.
        text.append(buf, row(buf, sizeof buf, days.next(), prices(i), i));
    }
    return {text.begin(), text.end()};
}

int ymd_parts(const std::chrono::year_month_day& d, unsigned& m, unsigned& day) {
    m = static_cast<unsigned>(d.month());
    day = static_cast<unsigned>(d.day());
    return static_cast<int>(d.year());
}

// 2004/01/05,995,1015,980,1000,+5,+0.50%,1001.25,1234,"123,400"
std::vector<std::uint8_t> sbi_file(std::size_t rows, std::size_t bytes) {
    return build(kSbiHeader, rows, bytes,
                 [](char* buf, std::size_t size, std::chrono::year_month_day d, Prices p, std::size_t i) {
                     unsigned m = 0, day = 0;
                     const int y = ymd_parts(d, m, day);
                     // Runs from 100000 to 284963, so the quoted cell has three digits on each
                     // side of its comma: row 1 gives "100,037".
                     const int volume = 100000 + static_cast<int>(i % 5000) * 37;
                     return static_cast<std::size_t>(std::snprintf(
                         buf, size, "%d/%02u/%02u,%d,%d,%d,%d,+5,+0.50%%,%d.25,%zu,\"%d,%03d\"\r\n", y, m, day, p.open,
                         p.high, p.low, p.close, p.close + 1, 1000 + i % 900, volume / 1000, volume % 1000));
                 });
}

// "01/05/2004","1,000.50","995.00","1,015.25","980.75","1.23M","0.45%"
std::vector<std::uint8_t> investing_file(std::size_t bytes) {
    return build(kInvestingHeader, SIZE_MAX, bytes,
                 [](char* buf, std::size_t size, std::chrono::year_month_day d, Prices p, std::size_t i) {
                     unsigned m = 0, day = 0;
                     const int y = ymd_parts(d, m, day);
                     // Closes and highs are 1000 or more and get a separator; opens and lows can
                     // fall below, such as 995, and are printed without one, because the split
                     // would give 0,995. The volume of row 10 is made of 1 + 10 % 9 and 10 % 100,
                     // hence 2.10M.
                     return static_cast<std::size_t>(std::snprintf(
                         buf, size,
                         "\"%02u/%02u/%d\",\"%d,%03d.50\",\"%d.00\",\"%d,%03d.25\",\"%d.75\",\"%zu.%02zuM\",\"0.45%%\"\r\n",
                         m, day, y, p.close / 1000, p.close % 1000, p.open, p.high / 1000, p.high % 1000, p.low,
                         1 + i % 9, i % 100));
                 });
}

void run_parse(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto parsed = parse_broker_csv(file, "7203.T");
        // A warning counts as failure too, so a speed is reported only when the parser had nothing
        // to object to.
        if (!parsed.ok() || !parsed->warnings.empty()) {
            state.SkipWithError("the generated file did not parse cleanly");
            return;
        }
        rows = parsed->rows.size();
        benchmark::DoNotOptimize(parsed->rows.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
    state.counters["rows"] = static_cast<double>(rows);
}

constexpr std::size_t k100MB = 100u * 1000 * 1000;

void BM_ParseSbiShiftJis20Years(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the file is built once, outside the timed loop.
    static const auto file = sbi_file(5000, SIZE_MAX);
    run_parse(state, file);
}
BENCHMARK(BM_ParseSbiShiftJis20Years)->Unit(benchmark::kMicrosecond);

void BM_ParseSbiShiftJis100MB(benchmark::State& state) {
    static const auto file = sbi_file(SIZE_MAX, k100MB);
    run_parse(state, file);
}
// A fixed count of three passes spares the trial runs, which are slow at this size.
BENCHMARK(BM_ParseSbiShiftJis100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseInvestingUtf8100MB(benchmark::State& state) {
    static const auto file = investing_file(k100MB);
    run_parse(state, file);
}
BENCHMARK(BM_ParseInvestingUtf8100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
