// Decoding speed of price files: a Shift_JIS daily file of about 5,000 rows
// (twenty years of trading days, the usual size of a broker's export) and a
// 100 MB file, the largest a user is likely to feed the import. Reported as
// bytes_per_second (MB/s) of input.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "adapters/csv_reader.h"
#include "adapters/encoding.h"

namespace {

using kovalo::adapters::CsvReader;
using kovalo::adapters::CsvRecord;
using kovalo::adapters::decode_csv_bytes;

// Shift_JIS bytes of the kanji the generated files use.
const std::string kNen = "\x94\x4E";   // 年
const std::string kGatsu = "\x8C\x8E"; // 月
const std::string kNichi = "\x93\xFA"; // 日
const std::string kHeader =
    "\x93\xFA\x95\x74,\x8E\x6E\x92\x6C,\x8D\x82\x92\x6C,\x88\xC0\x92\x6C,\x8F\x49\x92\x6C,\x8F\x6F\x97\x88\x8D\x82\r\n";

// A daily file in Shift_JIS: the heading 日付,始値,高値,安値,終値,出来高 and
// rows such as 2004年01月05日,"1,234",1250,1220,1240,123400, grown until
// it holds `rows` rows or `bytes` bytes, whichever comes first.
std::vector<std::uint8_t> shift_jis_daily_file(std::size_t rows, std::size_t bytes) {
    std::string text = kHeader;
    char buf[128];
    for (std::size_t i = 0; i < rows && text.size() < bytes; ++i) {
        const int year = 2004 + static_cast<int>(i / 250) % 20;
        const int month = static_cast<int>(i / 21) % 12 + 1;
        const int day = static_cast<int>(i) % 28 + 1;
        const int close = 1000 + static_cast<int>((i * 7919) % 2000);
        std::snprintf(buf, sizeof buf, "%d%s%02d%s%02d%s,\"%d,%03d\",%d,%d,%d,%d\r\n", year, kNen.c_str(), month,
                      kGatsu.c_str(), day, kNichi.c_str(), close / 1000, close % 1000, close + 15, close - 20,
                      close + 5, 100000 + static_cast<int>(i % 5000) * 37);
        text += buf;
    }
    return {text.begin(), text.end()};
}

// The same rows written in UTF-8, which takes the validate-and-copy path.
std::vector<std::uint8_t> utf8_daily_file(std::size_t bytes) {
    auto sjis = shift_jis_daily_file(SIZE_MAX, bytes);
    auto text = decode_csv_bytes(sjis);
    return {text->begin(), text->end()};
}

void run_decode(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    for (auto _ : state) {
        auto text = decode_csv_bytes(file);
        if (!text.ok()) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(text->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

void BM_DecodeShiftJisDaily5000Rows(benchmark::State& state) {
    static const auto file = shift_jis_daily_file(5000, SIZE_MAX);
    run_decode(state, file);
}
BENCHMARK(BM_DecodeShiftJisDaily5000Rows)->Unit(benchmark::kMicrosecond);

constexpr std::size_t k100MB = 100u * 1000 * 1000;

void BM_DecodeShiftJis100MB(benchmark::State& state) {
    static const auto file = shift_jis_daily_file(SIZE_MAX, k100MB);
    run_decode(state, file);
}
BENCHMARK(BM_DecodeShiftJis100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecodeUtf8100MB(benchmark::State& state) {
    static const auto file = utf8_daily_file(k100MB);
    run_decode(state, file);
}
BENCHMARK(BM_DecodeUtf8100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// Splitting the decoded 100 MB text into records, the step every parser
// takes after decoding.
void BM_CsvRead100MB(benchmark::State& state) {
    static const auto text = *decode_csv_bytes(shift_jis_daily_file(SIZE_MAX, k100MB));
    std::size_t fields = 0;
    for (auto _ : state) {
        CsvReader reader(text);
        CsvRecord record;
        while (reader.next(record)) fields += record.fields.size();
    }
    benchmark::DoNotOptimize(fields);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvRead100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
