// Where the events of background work go. The interface lives beside the
// handlers (commands/handler.h) so that commands can send events without
// knowing the shell; the sinks here are the ones the shell side provides
// besides the page itself.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/handler.h"
#include "core/json_write.h"

namespace kovalo::lib {

using commands::EventSink;

// One event as it leaves the back end: its name and its compact payload.
struct SentEvent {
    std::string name;
    std::string payload;
};

// Drops every event: for a start-up that has no page.
class NullEventSink final : public EventSink {
public:
    void emit(std::string_view, const OrderedJson&) override {}
};

// Keeps every event in the order sent, for tests.
class RecordingEventSink final : public EventSink {
public:
    void emit(std::string_view event, const OrderedJson& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back(SentEvent{std::string(event), compact_json_text(payload)});
    }

    std::vector<SentEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SentEvent> events_;
};

}  // namespace kovalo::lib
