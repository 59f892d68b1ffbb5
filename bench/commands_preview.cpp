// The preview of a 100 MB price file of no known layout, beside what it
// must cost at least (decoding the whole file) and what it would cost if it
// read every record (the mapped parse of the same text). A preview that
// stops after the rows it shows runs in about the time of one decode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters/column_mapping.h"
#include "adapters/custom_parser.h"
#include "adapters/encoding.h"
#include "commands/custom_import.h"

namespace {

using kovalo::adapters::ColumnMapping;
using kovalo::adapters::DateFormat;
using kovalo::adapters::Delimiter;

constexpr std::size_t k100MB = 100u * 1000 * 1000;

// A Shift_JIS daily file: the heading 日付,銘柄,始値,高値,安値,終値,出来高 and
// rows such as 2004/01/05,銘柄,"1,234",1250,1220,1240,123400, up to `bytes`.
const std::vector<std::uint8_t>& shift_jis_file() {
    static const std::vector<std::uint8_t> file = [] {
        const std::string name = "\x96\xC1\x95\x60";  // 銘柄
        std::string text = "\x93\xFA\x95\x74," + name +
                           ",\x8E\x6E\x92\x6C,\x8D\x82\x92\x6C,\x88\xC0\x92\x6C,\x8F\x49\x92\x6C,"
                           "\x8F\x6F\x97\x88\x8D\x82\r\n";
        char buf[128];
        for (std::size_t i = 0; text.size() < k100MB; ++i) {
            const int year = 2004 + static_cast<int>(i / 250) % 20;
            const int month = static_cast<int>(i / 21) % 12 + 1;
            const int day = static_cast<int>(i) % 28 + 1;
            const int close = 1000 + static_cast<int>((i * 7919) % 2000);
            std::snprintf(buf, sizeof buf, "%d/%02d/%02d,%s,\"%d,%03d\",%d,%d,%d,%d\r\n", year, month, day,
                          name.c_str(), close / 1000, close % 1000, close + 15, close - 20, close + 5,
                          100000 + static_cast<int>(i % 5000) * 37);
            text += buf;
        }
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return file;
}

void report(benchmark::State& state, std::size_t rows_read) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shift_jis_file().size()));
    state.counters["file_MB"] = static_cast<double>(shift_jis_file().size()) / 1e6;
    state.counters["rows_read"] = static_cast<double>(rows_read);
}

void BM_Decode100MB(benchmark::State& state) {
    for (auto _ : state) {
        auto text = kovalo::adapters::decode_csv_bytes(shift_jis_file());
        if (!text.ok()) return state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(text->data());
    }
    report(state, 0);
}
BENCHMARK(BM_Decode100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The preview itself, on the bytes in place.
void BM_Preview100MB(benchmark::State& state) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto preview = kovalo::adapters::custom_parser::preview_csv(shift_jis_file(), 100);
        if (!preview.ok()) return state.SkipWithError("preview failed");
        rows = preview->rows.size();
        benchmark::DoNotOptimize(rows);
    }
    report(state, rows);
}
BENCHMARK(BM_Preview100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The preview as the command runs it. The dispatcher moves the argument's
// bytes into the command; here they are copied, which the time includes.
void BM_PreviewCommand100MB(benchmark::State& state) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto answer = kovalo::commands::preview_csv_file(shift_jis_file(), 100);
        if (!answer.ok()) return state.SkipWithError("preview failed");
        rows = (*answer)["rows"].size();
        benchmark::DoNotOptimize(rows);
    }
    report(state, rows);
}
BENCHMARK(BM_PreviewCommand100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// For comparison only: reading every record of the same file.
void BM_MappedParse100MB(benchmark::State& state) {
    const ColumnMapping mapping{0, 2, 3, 4, 5, 6, DateFormat::SlashYmd, Delimiter::Comma, true};
    std::size_t rows = 0;
    for (auto _ : state) {
        auto parsed = kovalo::adapters::custom_parser::parse_mapped_csv(shift_jis_file(), "7203", mapping);
        if (!parsed.ok()) return state.SkipWithError("parse failed");
        rows = parsed->rows.size();
        benchmark::DoNotOptimize(parsed->rows.data());
    }
    report(state, rows);
}
BENCHMARK(BM_MappedParse100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
