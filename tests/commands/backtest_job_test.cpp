// Background runs through the real dispatcher on a real database file:
// start_backtest's answers and refusals, the one event that ends every
// started run, cancellation, and the supervisor that answers for a job that
// breaks down.
#include "commands/backtest_job.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backtest_fixture_test.h"
#include "commands/cancel_registry.h"
#include "lib/dispatcher.h"
#include "lib/events.h"

namespace kovalo::commands {
namespace {

using test::json;

// Each test starts runs and then compares the places where a run leaves traces: the events sent,
// the row in backtests with its results, and the cancel registry. A run goes on after its start
// has been answered, so a test has to wait for the pool or for an event before it looks at any of
// them.
class BackgroundBacktest : public test::BacktestCommandsTest {
protected:
    // An instrument with `n` swinging bars from 2023-01-02.
    int64_t instrument_with_bars(const std::string& code, int n = 260) {
        // 260 weekdays from 2023-01-02 end on 2023-12-29, which fills the default request's range.
        // With 400 the rest lie past its to_date, and 20 are too few for the 26 bars that request
        // needs.
        const int64_t id = add_instrument(code);
        add_prices(id, test::swinging_closes(n));
        return id;
    }

    // Kept apart from start so that tests with a dispatcher of their own can send the same text.
    static std::string start_args(const json& request) { return json{{"request", request}}.dump(); }

    // The answer says only whether the run was accepted; how it ended comes later, as an event.
    lib::Answer start(const json& request) { return app.call_text("start_backtest", start_args(request)); }

    // The id of a start that must be accepted.
    int64_t start_ok(const json& request) {
        const lib::Answer a = start(request);
        EXPECT_TRUE(a.ok) << a.text;
        // An accepted start answers with the bare id as JSON, not with an object around it.
        return a.ok ? json::parse(a.text).get<int64_t>() : 0;
    }

    // Every event of the app's dispatcher once its work, jobs included, is done.
    std::vector<lib::SentEvent> events_when_idle() {
        app.dispatcher().wait_idle();
        return app.events().events();
    }

    // The registry belongs to the app's states, so dispatchers built here on app.states() share it
    // and these checks hold for their runs too.
    CancelRegistry& registry() { return *app.states().get<CancelRegistry>(); }

    std::string status_of(int64_t id) {
        // A missing row gives a text that cannot be mistaken for a status, so a deleted run can be
        // checked with the same helper.
        return query_text("SELECT status FROM backtests WHERE id = " + std::to_string(id)).value_or("<no row>");
    }
    bool completed_at_set(int64_t id) {
        // A missing row gives nullopt, which is not equal to 1. False can therefore mean no row as
        // well as no time, so pair this with status_of.
        return query_int("SELECT completed_at IS NOT NULL FROM backtests WHERE id = " + std::to_string(id)) == 1;
    }
    int64_t results_of(int64_t id) {
        // A deleted run counts 0 as well; -1 means that the query failed.
        return query_int("SELECT COUNT(*) FROM backtest_results WHERE backtest_id = " + std::to_string(id)).value_or(-1);
    }

    // Events are compared byte by byte, so the key order and the absence of spaces matter here.
    static std::string id_payload(int64_t id) { return "{\"backtest_id\":" + std::to_string(id) + "}"; }
    static std::string error_payload(int64_t id, const std::string& error) {
        // dump puts the quotes and escapes around the error and leaves non-ASCII characters as
        // UTF-8.
        return "{\"backtest_id\":" + std::to_string(id) + ",\"error\":" + json(error).dump() + "}";
    }
};

// An event sink that lets a test wait for a number of events, and may fail
// while sending, as a shell's emission can.
class WaitingSink final : public EventSink {
public:
    // A plain bool that emit reads on other threads: set it before the dispatcher gets any work.
    bool throw_after_recording = false;

    void emit(std::string_view event, const OrderedJson& payload) override {
        {
            // Pool threads emit while the test thread waits, so events_ is touched only under the
            // mutex. The payload is turned into text at once, and the record does not refer to it
            // after the call.
            std::lock_guard lock(mutex_);
            events_.push_back(lib::SentEvent{std::string(event), compact_json_text(payload)});
        }
        // The lock is released first, so a woken waiter can take it at once. The throw comes last:
        // by then the event is recorded and announced, and a test can still count it.
        changed_.notify_all();
        if (throw_after_recording) throw std::runtime_error("the page is gone");
    }

    std::vector<lib::SentEvent> wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        // Events already there satisfy the predicate without a wait. After 60 seconds the failure
        // is noted and the short list returned, so check the size before indexing. count is a
        // minimum: the returned copy holds whatever has arrived.
        const bool arrived = changed_.wait_for(lock, std::chrono::seconds(60), [&] { return events_.size() >= count; });
        EXPECT_TRUE(arrived) << "only " << events_.size() << " of " << count << " events";
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<lib::SentEvent> events_;
};

TEST_F(BackgroundBacktest, ACompletedRunSendsOneEventWhoseDetailIsTheStoredOne) {
    // Few enough bars for the warm-up warning to travel in the detail too.
    const int64_t instrument = instrument_with_bars("7203", 30);
    json req = test::backtest_request(instrument);
    req["strategy_composition"] = test::composition({test::rsi(14)});
    const int64_t id = start_ok(req);

    const auto events = events_when_idle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "backtest:complete");
    // this-> is needed: inside its own initializer the name detail already means the new variable.
    const lib::Answer detail = this->detail(id);
    ASSERT_TRUE(detail.ok) << detail.text;
    // The same bytes as a later get_backtest_detail, warm-up warning included.
    EXPECT_EQ(events[0].payload, "{\"backtest_id\":" + std::to_string(id) + ",\"detail\":" + detail.text + "}");
    EXPECT_TRUE(json::parse(detail.text).contains("warmup_warning"));
    EXPECT_EQ(status_of(id), "completed");
    // A run leaves the registry when it ends; an id left behind would look like a run still going.
    EXPECT_FALSE(registry().contains(id));
    EXPECT_EQ(registry().size(), 0u);
}

TEST_F(BackgroundBacktest, EachOfSeveralRunsAtOnceGetsItsOwnEvent) {
    const int64_t a = instrument_with_bars("7203");
    const int64_t b = instrument_with_bars("6758", 400);
    json second = test::backtest_request(b);
    second["strategy_composition"] = test::composition({test::macd(12, 26, 9), test::rsi(14)}, "Any");
    json failing = test::backtest_request(a);
    // Accepted at the start and refused by the engine, so one of the four runs ends in an error.
    // It is index 2 in the list below.
    failing["strategy_composition"] = test::composition({test::ma_cross(0, 25)});

    // Started one after the other, running side by side on the pool.
    const std::vector<int64_t> ids = {start_ok(test::backtest_request(a)), start_ok(second), start_ok(failing),
                                      start_ok(test::backtest_request(b))};
    const auto events = events_when_idle();
    ASSERT_EQ(events.size(), ids.size());
    // Runs side by side may end in any order, so each id searches the whole list. Four events in
    // total and one match for each of the four ids rule out a doubled or a stray one. A braced
    // list is evaluated left to right, so ids[i] belongs to the start written in that place.
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        int matching = 0;
        for (const auto& e : events) {
            const json payload = json::parse(e.payload);
            if (payload["backtest_id"] != ids[i]) continue;
            ++matching;
            EXPECT_EQ(e.name, i == 2 ? "backtest:error" : "backtest:complete");
            if (i != 2) {
                EXPECT_EQ(payload["detail"]["backtest"]["id"], ids[i]);
            }
        }
        EXPECT_EQ(matching, 1);
    }
}

TEST_F(BackgroundBacktest, AnEngineErrorFailsTheRunWithItsDisplayText) {
    const int64_t instrument = instrument_with_bars("7203");
    json req = test::backtest_request(instrument);
    // Passes validation; the engine refuses it.
    req["strategy_composition"] = test::composition({test::ma_cross(0, 25)});
    const int64_t id = start_ok(req);

    const auto events = events_when_idle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "backtest:error");
    EXPECT_EQ(events[0].payload, error_payload(id, "Data conversion error: Invalid parameter: MA periods must be > 0"));
    EXPECT_EQ(status_of(id), "failed");
    // A failed run gets its end time, while a cancelled one does not, as the one-thread test below
    // shows.
    EXPECT_TRUE(completed_at_set(id));
    EXPECT_EQ(results_of(id), 0);
    EXPECT_EQ(registry().size(), 0u);
}

TEST_F(BackgroundBacktest, ARefusedStartSendsNoEventAndRegistersNothing) {
    const int64_t priced = instrument_with_bars("7203", 20);
    const int64_t empty = add_instrument("9999");
    struct Case {
        const char* shows;
        json request;
        std::string answer;         // a prefix for the date library's text
        const char* stored_status;  // null: no row stored
    };
    // update replaces whole top-level keys, so a strategy_composition patch swaps the strategies
    // and the combining mode together. req is a copy, which leaves base intact for the next case.
    auto with = [](json req, const json& patch) {
        req.update(patch);
        return req;
    };
    const json base = test::backtest_request(priced);
    // The first five are refused from the request alone and leave no row. The last two fail on the
    // number of bars and leave a failed run behind: MA 5/25 needs 25 + 1 = 26 bars and has 20,
    // buy-and-hold needs 2 and has 0. The first case has two bad dates and shows that from_date is
    // reported first.
    const std::vector<Case> cases = {
        {"a date that does not exist", with(base, {{"from_date", "2024-02-30"}, {"to_date", "nonsense"}}),
         "Invalid date '2024-02-30': ", nullptr},
        {"equal dates", with(base, {{"to_date", "2023-01-01"}}),
         "from_date (2023-01-01) must be before to_date (2023-01-01)", nullptr},
        {"no strategy", with(base, {{"strategy_composition", test::composition({})}}),
         "Strategy composition requires 1-3 strategies, got 0", nullptr},
        {"four strategies",
         with(base, {{"strategy_composition", test::composition({test::rsi(14), test::rsi(14), test::rsi(14),
                                                                 test::rsi(14)})}}),
         "Strategy composition requires 1-3 strategies, got 4", nullptr},
        {"validation", with(base, {{"initial_cash", "0"}}), "initial_cash must be positive", nullptr},
        {"too few bars", base,
         "Insufficient price data: strategy requires at least 26 bars, but only 20 available in the date range",
         "failed"},
        {"no bars for buy-and-hold",
         with(test::backtest_request(empty), {{"strategy_composition", test::composition({{{"type", "BuyAndHold"}}})}}),
         "Insufficient price data: strategy requires at least 2 bars, but only 0 available in the date range",
         "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // Counted anew for each case, since the last two add rows.
        const int64_t rows_before = count("backtests");
        const lib::Answer a = start(c.request);
        ASSERT_FALSE(a.ok) << a.text;
        // substr stops at the end of a shorter answer, which then fails the comparison instead of
        // throwing.
        EXPECT_EQ(a.text.substr(0, c.answer.size()), c.answer);
        if (c.stored_status) {
            ASSERT_EQ(count("backtests"), rows_before + 1);
            // No other run starts in between, so the highest id is the row this case added.
            const int64_t id = query_int("SELECT MAX(id) FROM backtests").value_or(0);
            EXPECT_EQ(status_of(id), c.stored_status);
            EXPECT_TRUE(completed_at_set(id));
        } else {
            EXPECT_EQ(count("backtests"), rows_before);
        }
    }
    // Looked at after the loop with the pool idle, so a job started by mistake has had time to
    // send its event.
    EXPECT_TRUE(events_when_idle().empty());
    EXPECT_EQ(registry().size(), 0u);
}

TEST_F(BackgroundBacktest, CancelAnswersNullForAnyId) {
    const int64_t instrument = instrument_with_bars("7203");
    const int64_t finished = start_ok(test::backtest_request(instrument));
    // Waits for the run to end, so the cancels below come too late to change it.
    ASSERT_EQ(events_when_idle().size(), 1u);

    // A run already over, the same one again, an id not given out and a negative one: each is
    // answered alike and changes nothing.
    for (const int64_t id : {finished, finished, int64_t{424242}, int64_t{-1}}) {
        const lib::Answer a = app.call("cancel_backtest", json{{"backtestId", id}});
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.text, "null");
    }
    EXPECT_EQ(status_of(finished), "completed");
    EXPECT_EQ(registry().size(), 0u);
    EXPECT_EQ(app.events().events().size(), 1u);
}

// With a one-thread pool the start's answer is given on the only pool thread,
// before the job can begin: what the responder does then happens, for sure,
// before the engine's first bar.
class BackgroundBacktestOnOneThread : public BackgroundBacktest {
protected:
    // Starts `request` and calls `on_answer` with the new id while the job
    // is still queued.
    void start_then(const json& request, const std::function<void(int64_t)>& on_answer) {
        // on_answer is copied into the responder, which may run after start_then has returned. It
        // runs on the pool thread, so the locals a test's callback writes must outlive that work;
        // the tests wait for the events before they read them.
        ASSERT_TRUE(pool.dispatch_text("start_backtest", start_args(request), [&, on_answer](lib::Answer a) {
            ASSERT_TRUE(a.ok) << a.text;
            on_answer(json::parse(a.text).get<int64_t>());
        }));
    }
    void call_sync(std::string_view name, const json& args) {
        // Called from inside on_answer, so the command has to take effect ahead of the queued job.
        // name is captured as a view and must outlive the answer; the tests pass literals.
        ASSERT_TRUE(pool.dispatch_text(name, args.dump(), [name](lib::Answer a) { EXPECT_TRUE(a.ok) << name << ": " << a.text; }));
    }

    // Declared before pool: members are destroyed in reverse order, so the pool goes while the
    // sink it sends to still exists.
    WaitingSink sink;
    // Shares the app's states, so status_of and registry() also see the runs started here.
    lib::Dispatcher pool{app.states(), sink, 1};
};

TEST_F(BackgroundBacktestOnOneThread, ACancelledRunEndsCancelledWithoutResults) {
    const int64_t instrument = instrument_with_bars("7203", 2000);
    int64_t id = 0;
    start_then(test::backtest_request(instrument), [&](int64_t started) {
        id = started;
        // The id is registered before the start is answered, so a cancel sent the moment the id is
        // known finds its run.
        EXPECT_TRUE(registry().contains(started));
        // Twice: still one event.
        call_sync("cancel_backtest", {{"backtestId", started}});
        call_sync("cancel_backtest", {{"backtestId", started}});
    });
    const auto events = sink.wait_for(1);
    // The first event ends the wait above, but a second one from the repeated cancel could still
    // follow. With the pool idle, asking again for at least one event returns everything sent, and
    // a size of 1 settles it.
    pool.wait_idle();
    ASSERT_EQ(sink.wait_for(1).size(), 1u);
    EXPECT_EQ(events[0].name, "backtest:cancelled");
    EXPECT_EQ(events[0].payload, id_payload(id));
    EXPECT_EQ(status_of(id), "cancelled");
    EXPECT_FALSE(completed_at_set(id));
    EXPECT_EQ(results_of(id), 0);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM backtest_trades WHERE backtest_id = " + std::to_string(id)), 0);
    EXPECT_EQ(registry().size(), 0u);
}

TEST_F(BackgroundBacktestOnOneThread, ARunWhoseRowIsGoneReportsItByItsDisplayText) {
    const int64_t instrument = instrument_with_bars("7203");
    int64_t cancelled = 0;
    // Cancelled and then deleted before the job begins, so there is no row left to mark as
    // cancelled and the run ends with an error event instead.
    start_then(test::backtest_request(instrument), [&](int64_t id) {
        cancelled = id;
        call_sync("cancel_backtest", {{"backtestId", id}});
        call_sync("delete_backtest", {{"backtestId", id}});
    });
    int64_t completed = 0;
    // Deleted but not cancelled, so the engine runs to its end and the missing row shows only when
    // the result is stored.
    start_then(test::backtest_request(instrument), [&](int64_t id) {
        completed = id;
        call_sync("delete_backtest", {{"backtestId", id}});
    });

    const auto events = sink.wait_for(2);
    pool.wait_idle();
    ASSERT_EQ(events.size(), 2u);
    // The events can be checked by position because one thread runs the two jobs in the order they
    // were started.
    EXPECT_EQ(events[0].name, "backtest:error");
    EXPECT_EQ(events[0].payload,
              error_payload(cancelled, "Not found: Backtest with id " + std::to_string(cancelled) + " not found"));
    // Storing the finished run fails on the missing row; no status is written.
    EXPECT_EQ(events[1].name, "backtest:error");
    // The error text is left open here; the id is enough to tie the event to the second run.
    EXPECT_EQ(json::parse(events[1].payload)["backtest_id"], completed);
    EXPECT_EQ(status_of(cancelled), "<no row>");
    EXPECT_EQ(status_of(completed), "<no row>");
    EXPECT_EQ(results_of(completed), 0);
    EXPECT_EQ(registry().size(), 0u);
}

TEST_F(BackgroundBacktest, AFailureWhileSendingTheEventAddsNoSecondOne) {
    const int64_t instrument = instrument_with_bars("7203");
    WaitingSink failing;
    // Set before the dispatcher exists, so no pool thread can read it while it changes.
    failing.throw_after_recording = true;
    lib::Dispatcher own(app.states(), failing, 2);
    std::mutex m;
    std::condition_variable cv;
    std::optional<lib::Answer> answer;
    ASSERT_TRUE(own.dispatch_text("start_backtest", start_args(test::backtest_request(instrument)), [&](lib::Answer a) {
        std::lock_guard lock(m);
        answer = std::move(a);
        cv.notify_all();
    }));
    // From here on the answer has been given and the job is over, so no further event can come and
    // the count below is final.
    own.wait_idle();
    std::lock_guard lock(m);
    ASSERT_TRUE(answer && answer->ok);
    const auto events = failing.wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    // The exception does not turn a completed run into an error, and the run still leaves the
    // registry.
    EXPECT_EQ(events[0].name, "backtest:complete");
    EXPECT_EQ(registry().size(), 0u);
}

// The shell's side as the supervisor may find it: a pool that drops work or
// refuses it. Events are recorded.
class BrokenPoolApp final : public AppHandle {
public:
    enum class Breaks { Drops, Throws };
    explicit BrokenPoolApp(Breaks how) : how_(how) {}
    void emit(std::string_view event, const OrderedJson& payload) override { sink.emit(event, payload); }
    void spawn(std::function<void()> work) override {
        // Throws fails in the call itself. Drops returns normally, and just the destruction of the
        // callable shows that the job is gone. Both must end in the same error event.
        if (how_ == Breaks::Throws) throw std::runtime_error("no thread");
        work = nullptr;  // dropped before it ran
    }
    WaitingSink sink;

private:
    Breaks how_;
};

TEST_F(BackgroundBacktest, AJobThatNeverRunsIsReportedByItsSupervisor) {
    const int64_t instrument = instrument_with_bars("7203");
    for (const auto how : {BrokenPoolApp::Breaks::Drops, BrokenPoolApp::Breaks::Throws}) {
        // A new shell for each way of breaking, so its sink starts empty and one event is the
        // right count.
        BrokenPoolApp shell(how);
        auto request = read_run_backtest_request(test::backtest_request(instrument));
        ASSERT_TRUE(request.ok());
        // Called directly and not through the dispatcher, because the broken pool goes in as the
        // AppHandle. Reading the request is then up to the test, while the database and the
        // registry are still the app's.
        auto answer = start_backtest(app.db(), registry(), shell, std::move(request).value());
        // The start is accepted and gives an id even though the job will not run; the failure is
        // told by the event.
        ASSERT_TRUE(answer.ok());
        const int64_t id = answer->get<int64_t>();

        const auto events = shell.sink.wait_for(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "backtest:error");
        // The three escaped bytes are an em dash in UTF-8, which the payload carries as it is.
        EXPECT_EQ(events[0].payload,
                  error_payload(id, "An internal error occurred \xE2\x80\x94 please restart the application"));
        // The supervisor sends the event and clears the registry, but writes no status to the row.
        EXPECT_EQ(status_of(id), "running") << "left as the job left it";
        EXPECT_FALSE(registry().contains(id));
    }
}

}  // namespace
}  // namespace kovalo::commands
