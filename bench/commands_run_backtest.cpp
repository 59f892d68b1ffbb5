// run_backtest end to end through the dispatcher on 5,000 stored daily bars
// with three combined strategies: reading the request, storing the run,
// loading the bars, the engine, storing results and trades, and writing the
// detail JSON. The parts are measured alone as well, so the whole can be
// read as the sum of its steps. Goal: the call with the Bollinger
// composition under 10 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/backtest.h"
#include "commands/backtest_prices.h"
#include "commands/backtest_request.h"
#include "commands/backtest_store.h"
#include "commands/state_registry.h"
#include "db/backtests.h"
#include "db/data_sources.h"
#include "db/instruments.h"
#include "db/migrations.h"
#include "db/open.h"
#include "db/prices.h"
#include "db/state.h"
#include "engine/run.h"
#include "lib/dispatcher.h"
#include "lib/events.h"
#include "lib/setup.h"
#include "platform/random.h"
#include "support/temp_dir.h"
#include "support/test_key.h"

namespace {

using namespace kovalo;
using nlohmann::json;

constexpr int kBars = 5000;
// A Monday, which price_rows relies on to find the weekends by counting. The 5,000 bars make 1,000
// full weeks and end on Friday 2019-03-01.
const Date kFirstDay{std::chrono::year{2000}, std::chrono::month{1}, std::chrono::day{3}};

// Turns a count of hundredths into a decimal: 150375 becomes 1503.75. The value must not be
// negative, since it is cast to unsigned and the sign is passed as false.
Decimal cents(int64_t c) { return Decimal::from_parts(static_cast<uint64_t>(c), 2, false)->normalized(); }

// A fixed-seed random walk on weekdays, prices of up to two decimals.
std::vector<db::NewDailyPriceRaw> price_rows(int64_t instrument_id, int64_t source_id) {
    // The seed is fixed so that runs can be compared; the algorithm of normal_distribution is left
    // to the standard library, so another library can give other prices.
    std::mt19937_64 rng(20240101);
    std::normal_distribution<double> move(0.0, 0.015);
    std::vector<db::NewDailyPriceRaw> rows;
    Date date = kFirstDay;
    int64_t close = 150000;
    for (int i = 0; i < kBars; ++i) {
        // Prices are whole hundredths. The open moves a quarter of a draw from the last close, the
        // close a full draw from the open: with both draws at 0.01, a close of 150000 gives an
        // open of 150375 and a close of 151878. The floor of 100 keeps the walk from reaching
        // zero.
        const int64_t open = std::max<int64_t>(100, close + static_cast<int64_t>(static_cast<double>(close) * move(rng) / 4));
        close = std::max<int64_t>(100, open + static_cast<int64_t>(static_cast<double>(open) * move(rng)));
        // The range reaches 50 hundredths beyond the open and the close, so high and low enclose
        // both on every bar.
        const int64_t high = std::max(open, close) + 50;
        const int64_t low = std::max<int64_t>(1, std::min(open, close) - 50);
        rows.push_back({instrument_id, date, cents(open), cents(high), cents(low), cents(close), 100000 + i, source_id});
        // Every fifth bar is a Friday: i = 4 falls on 2000-01-07 and the next bar on 2000-01-10.
        date = add_days(date, i % 5 == 4 ? 3 : 1);
    }
    return rows;
}

json bench_request(int64_t instrument_id) {
    // The dates enclose all the stored bars, so none is cut off. Amounts and rates are passed as
    // strings, counts and periods as numbers.
    return json{
        {"name", "bench"},
        {"instrument_id", instrument_id},
        {"from_date", "2000-01-01"},
        {"to_date", "2030-12-31"},
        {"strategy_composition",
         {{"strategies",
           json::array({{{"type", "MovingAverageCross"}, {"short_period", 25}, {"long_period", 75}},
                        {{"type", "RsiReversal"}, {"period", 14}, {"oversold", "30"}, {"overbought", "70"}},
                        {{"type", "Macd"}, {"fast_period", 12}, {"slow_period", 26}, {"signal_period", 9}}})},
          {"combining_mode", "Any"}}},
        {"initial_cash", "10000000"},
        {"position_sizing", {{"sizing_type", "AllIn"}, {"fixed_shares", nullptr}, {"fixed_amount", nullptr}}},
        {"commission", {{"rate", "0.001"}, {"minimum", "100"}}},
        {"slippage", {{"rate", "0.0005"}}},
        {"lot_size", 100},
        {"stop_loss_pct", "0.05"}};
}

// One database in a temporary folder, kept for the whole process.
struct BenchStore {
    // Declared first and so destroyed last: the database inside must be let go before its folder.
    test::TempDir dir;
    std::shared_ptr<db::DbState> state;
    commands::StateRegistry registry;
    lib::NullEventSink events;
    std::unique_ptr<lib::Dispatcher> dispatcher;
    int64_t instrument_id = 0;
    std::string args;
    commands::RunBacktestRequest request;

    BenchStore() {
        auto conn = db::open_encrypted_database(dir / "kovalo.db", test::test_db_key());
        if (!conn.ok() || !db::run_migrations(*conn).ok()) std::abort();
        state = std::make_shared<db::DbState>(std::move(conn).value());
        // The commands reach the database through this registry and the benchmarks through
        // `state`; both share one DbState, so the rows written directly below are there for
        // run_backtest.
        registry.manage(state);
        dispatcher = std::make_unique<lib::Dispatcher>(registry, events, 1);

        auto lock = state->lock();
        db::NewInstrument in;
        in.code = "7203";
        in.name = "Bench";
        in.market_code = "JP";
        // The price rows carry both ids, so the instrument and the data source have to be stored
        // before them.
        instrument_id = db::upsert_instrument(lock.conn(), in)->id;
        db::NewDataSource source;
        source.source_type = db::SourceType::SbiHyperSbi2;
        source.source_name = "SBI";
        const int64_t source_id = db::insert_data_source(lock.conn(), source)->id;
        const auto raw = price_rows(instrument_id, source_id);
        std::vector<db::NewDailyPriceAdjusted> adjusted;
        // The adjusted rows repeat the raw prices unchanged, written directly instead of through a
        // rebuild.
        for (const auto& r : raw) adjusted.push_back({r.instrument_id, r.date, r.open, r.high, r.low, r.close, r.volume});
        if (!db::upsert_raw_prices(lock.conn(), raw).ok()) std::abort();
        if (!db::replace_adjusted_prices(lock.conn(), instrument_id, adjusted).ok()) std::abort();

        const json req = bench_request(instrument_id);
        // The same request in two forms: JSON text for calls through the dispatcher, the read
        // structure for benchmarks that call the steps themselves.
        args = json{{"request", req}}.dump();
        request = *commands::read_run_backtest_request(req);
    }
    ~BenchStore() { dispatcher.reset(); }

    // A stored run in the state run_backtest leaves it before the engine.
    int64_t running_row() {
        // Takes the lock itself, so callers here let go of theirs first. Every call adds a new
        // run, and the table grows as the benchmarks go on.
        auto lock = state->lock();
        auto dates = commands::precheck_backtest_request(request);
        auto row = commands::validate_backtest_request(request, *dates);
        const int64_t id = db::insert_backtest(lock.conn(), *row)->id;
        (void)db::update_backtest_status(lock.conn(), id, db::BacktestStatus::Running);
        return id;
    }
};

// Built on first use, so the setup falls into the first benchmark that runs, ahead of its timed
// loop. Later benchmarks share the database with the runs stored before them.
BenchStore& store() {
    static BenchStore s;
    return s;
}

// The engine benchmark's composition: MovingAverageCross(25, 75),
// BollingerBands(20, "2"), Macd(12, 26, 9) under Majority.
std::string bollinger_args(int64_t instrument_id) {
    json req = bench_request(instrument_id);
    // Only the composition changes; dates, cash, costs and sizing stay the same, so the two
    // timings differ by the strategies and what follows from them.
    req["strategy_composition"] = {
        {"strategies",
         json::array({{{"type", "MovingAverageCross"}, {"short_period", 25}, {"long_period", 75}},
                      {{"type", "BollingerBands"}, {"period", 20}, {"std_dev_multiplier", "2"}},
                      {{"type", "Macd"}, {"fast_period", 12}, {"slow_period", 26}, {"signal_period", 9}}})},
        {"combining_mode", "Majority"}};
    return json{{"request", req}}.dump();
}

// 0: MA + RSI + MACD under Any; 1: the Bollinger composition. Goal for 1:
// under 10 ms.
void BM_RunBacktestCommand(benchmark::State& st) {
    BenchStore& s = store();
    const std::string args = st.range(0) == 0 ? s.args : bollinger_args(s.instrument_id);
    st.SetLabel(st.range(0) == 0 ? "MA+RSI+MACD" : "MA+Bollinger+MACD");
    size_t answer_bytes = 0;
    for (auto _ : st) {
        // The answer has to arrive before dispatch_text returns, as the callback writes to locals
        // by reference; without one, ok stays false and the pass counts as failed.
        bool ok = false;
        s.dispatcher->dispatch_text("run_backtest", args, [&](lib::Answer a) {
            ok = a.ok;
            answer_bytes = a.text.size();
        });
        if (!ok) st.SkipWithError("run_backtest failed");
    }
    st.counters["answer_kB"] = static_cast<double>(answer_bytes) / 1000.0;
}
BENCHMARK(BM_RunBacktestCommand)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The steps ahead of the database: parsing the text, reading the request, checking it and building
// the row. validate_backtest_request takes the dates that precheck_backtest_request returned,
// which fixes their order.
void BM_ReadAndValidateRequest(benchmark::State& st) {
    BenchStore& s = store();
    for (auto _ : st) {
        auto parsed = lib::CallArgs::parse(s.args);
        auto req = commands::read_run_backtest_request(*parsed->find("request"));
        auto dates = commands::precheck_backtest_request(*req);
        auto row = commands::validate_backtest_request(*req, *dates);
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_ReadAndValidateRequest)->Unit(benchmark::kMicrosecond);

void BM_InsertRun(benchmark::State& st) {
    BenchStore& s = store();
    // running_row checks the request again before it writes, so this time includes precheck and
    // validation besides the insert and the status update.
    for (auto _ : st) benchmark::DoNotOptimize(s.running_row());
}
BENCHMARK(BM_InsertRun)->Unit(benchmark::kMicrosecond);

void BM_LoadBacktestPrices(benchmark::State& st) {
    BenchStore& s = store();
    const Date to{std::chrono::year{2030}, std::chrono::month{12}, std::chrono::day{31}};
    for (auto _ : st) {
        auto lock = s.state->lock();
        auto prices = commands::load_backtest_prices(lock.conn(), s.instrument_id, kFirstDay, to);
        // The count shows that the date range missed no bar; a shorter load would make the step
        // look faster than it is.
        if (!prices.ok() || prices->bars.size() != kBars) st.SkipWithError("load failed");
        benchmark::DoNotOptimize(prices);
    }
}
BENCHMARK(BM_LoadBacktestPrices)->Unit(benchmark::kMillisecond);

// The engine alone on the same bars, for both compositions of
// BM_RunBacktestCommand, so that the rest of the call can be read off.
void BM_Engine(benchmark::State& st) {
    BenchStore& s = store();
    const Date to{std::chrono::year{2030}, std::chrono::month{12}, std::chrono::day{31}};
    auto lock = s.state->lock();
    const auto prices = commands::load_backtest_prices(lock.conn(), s.instrument_id, kFirstDay, to);
    const commands::RunBacktestRequest request =
        st.range(0) == 0 ? s.request
                         : *commands::read_run_backtest_request(json::parse(bollinger_args(s.instrument_id))["request"]);
    st.SetLabel(st.range(0) == 0 ? "MA+RSI+MACD" : "MA+Bollinger+MACD");
    // Nothing is stored here, so a fixed id of 1 takes the place of a stored run's id.
    const auto config = commands::make_engine_config(request, 1);
    const engine::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    for (auto _ : st) benchmark::DoNotOptimize(engine::run_backtest_engine(prices->bars, config, cancel));
}
BENCHMARK(BM_Engine)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Storing results and trades, reading the rows back, and the detail JSON.
void BM_StoreAndDetail(benchmark::State& st) {
    BenchStore& s = store();
    const Date to{std::chrono::year{2030}, std::chrono::month{12}, std::chrono::day{31}};
    commands::BacktestPrices prices;
    {
        // The scope ends the lock before the loop, where running_row takes it again.
        auto lock = s.state->lock();
        prices = *commands::load_backtest_prices(lock.conn(), s.instrument_id, kFirstDay, to);
    }
    const engine::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    size_t trades = 0;
    for (auto _ : st) {
        st.PauseTiming();
        // Off the clock: each pass needs a run row and engine output of its own, since
        // store_backtest_run is handed the output by move, together with the new id.
        const int64_t id = s.running_row();
        auto output = *engine::run_backtest_engine(prices.bars, commands::make_engine_config(s.request, id), cancel);
        trades = output.trades.size();
        st.ResumeTiming();
        auto lock = s.state->lock();
        commands::FinishedRun run;
        run.backtest_id = id;
        run.bars = prices.bars;
        run.initial_cash = s.request.initial_cash;
        run.adjustment_method = prices.adjustment_method;
        auto detail = commands::store_backtest_run(lock.conn(), std::move(output), std::move(run));
        if (!detail.ok()) st.SkipWithError("store failed");
        benchmark::DoNotOptimize(commands::backtest_detail_text(*detail));
    }
    st.counters["trades"] = static_cast<double>(trades);
}
BENCHMARK(BM_StoreAndDetail)->Unit(benchmark::kMillisecond);

void BM_DetailJson(benchmark::State& st) {
    BenchStore& s = store();
    // One stored run serves all passes. Its id comes from the answer, and the dispatch is over
    // before the lock below is taken.
    const int64_t id = [&] {
        int64_t stored = 0;
        s.dispatcher->dispatch_text("run_backtest", s.args, [&](lib::Answer a) {
            stored = json::parse(a.text)["backtest"]["id"].get<int64_t>();
        });
        return stored;
    }();
    auto lock = s.state->lock();
    const auto detail = commands::select_backtest_detail(lock.conn(), id);
    // The detail is read once above, so only the writing of the JSON text is timed.
    for (auto _ : st) benchmark::DoNotOptimize(commands::backtest_detail_text(*detail));
}
BENCHMARK(BM_DetailJson)->Unit(benchmark::kMillisecond);

// The whole command for one stored run. Unlike BM_DetailJson, each pass goes through the
// dispatcher with the arguments as text, so the difference between the two is the cost around the
// JSON writing.
void BM_GetBacktestDetailCommand(benchmark::State& st) {
    BenchStore& s = store();
    int64_t id = 0;
    s.dispatcher->dispatch_text("run_backtest", s.args,
                                [&](lib::Answer a) { id = json::parse(a.text)["backtest"]["id"].get<int64_t>(); });
    const std::string args = json{{"backtestId", id}}.dump();
    for (auto _ : st) {
        bool ok = false;
        s.dispatcher->dispatch_text("get_backtest_detail", args, [&](lib::Answer a) { ok = a.ok; });
        if (!ok) st.SkipWithError("detail failed");
    }
}
BENCHMARK(BM_GetBacktestDetailCommand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
