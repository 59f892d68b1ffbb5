// The application's real start-up on a temporary data folder, with the
// in-memory credential store, and its real dispatcher: how tests reach a
// command the way the page does.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/state_registry.h"
#include "db/state.h"
#include "lib/dispatcher.h"
#include "lib/events.h"
#include "lib/setup.h"
#include "platform/crash_reporter.h"
#include "platform/credential_store.h"
#include "platform/random.h"
#include "support/temp_dir.h"

namespace kovalo::test {

class StartedApp {
public:
    // Starts up unless told not to; then the state registry stays empty.
    explicit StartedApp(bool run_setup = true) {
        if (!run_setup) return;
        lib::SetupServices services{credentials_, random_, crash_reporter_};
        services.app_data_dir = [this]() -> Result<std::filesystem::path, std::string> { return dir_.path(); };
        services.before_send = [](platform::CrashEvent e) { return e; };
        auto started = lib::setup_app(services, states_);
        EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
    }

    // One call through the dispatcher (unknown names as the shell answers
    // them), waiting for the answer of an asynchronous command.
    lib::Answer call_text(std::string_view name, std::string_view args_json) {
        std::mutex m;
        std::condition_variable cv;
        std::optional<lib::Answer> answer;
        const auto respond = [&](lib::Answer a) {
            std::lock_guard lock(m);
            answer = std::move(a);
            cv.notify_all();
        };
        if (!dispatcher_.dispatch_text(name, args_json, respond))
            return lib::Answer::reject(lib::command_not_found_message(name));
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return answer.has_value(); });
        return *answer;
    }
    lib::Answer call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        return call_text(name, args.dump());
    }

    db::DbState& db() { return *states_.get<db::DbState>(); }
    const std::filesystem::path& dir() const { return dir_.path(); }
    commands::StateRegistry& states() { return states_; }
    lib::RecordingEventSink& events() { return events_; }
    lib::Dispatcher& dispatcher() { return dispatcher_; }

private:
    TempDir dir_;
    platform::MemoryCredentialStore credentials_;
    platform::SystemRandom random_;
    platform::DisabledCrashReporter crash_reporter_;
    commands::StateRegistry states_;
    lib::RecordingEventSink events_;
    lib::Dispatcher dispatcher_{states_, events_, 2};
};

// Matchers' friends: the answer as the page would see it.
inline std::string ok_text(const lib::Answer& a) { return a.ok ? a.text : "<rejected: " + a.text + ">"; }
inline std::string err_text(const lib::Answer& a) { return a.ok ? "<resolved: " + a.text + ">" : a.text; }

}  // namespace kovalo::test
