// The shape of a command handler, and what a handler may reach besides the
// shared state: the page's events and the pool for blocking work.
//
// A handler is a plain function. Its parameters are the command's declared
// state first, then its decoded arguments, both in the order of its row in
// the command table (src/lib/dispatcher.cpp):
//
//   state `db`         db::DbState&
//   state `registry`   commands::CancelRegistry&
//   application handle commands::AppHandle&
//   text               std::string
//   optional text      std::optional<std::string>
//   integer            int64_t
//   optional unsigned  std::optional<uint64_t>
//   boolean            bool
//   bytes              std::vector<uint8_t>
//   object             the type its reader gives
//
// (by value, or by const reference). It answers a CommandResult: the result
// as a JSON value (null for a command without one), or a CommandError; or a
// TextResult, whose value is the result's compact text already written. By the
// time a handler runs, every argument has been read and found sound, and no
// lock is held; the handler takes the database lock itself, around its
// database steps only.
//
// Adding a command: write the function in src/commands/<theme>.h/.cpp and
// give it a row in the dispatcher's table (src/lib/dispatcher.cpp) with its
// state and its arguments in declared order; an object argument names its
// type's reader (`Object<T>{"key", reader}`). The table's own test checks
// that every row decodes as declared.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json_write.h"
#include "core/result.h"
#include "db/error.h"

namespace kovalo::commands {

// A command's failure: an error of the store, which the page sees as its
// short user text, or a ready text that the page sees unchanged.
class CommandError {
public:
    CommandError(db::AppError error) : v_(std::move(error)) {}
    CommandError(db::SqlError error) : v_(db::AppError(std::move(error))) {}
    CommandError(std::string message) : v_(std::move(message)) {}
    CommandError(const char* message) : v_(std::string(message)) {}

    bool is_store_error() const { return std::holds_alternative<db::AppError>(v_); }
    const db::AppError* store_error() const { return std::get_if<db::AppError>(&v_); }

    // The text the page receives.
    std::string into_message() && {
        if (auto* e = std::get_if<db::AppError>(&v_)) return db::db_error_message(std::move(*e));
        return std::move(std::get<std::string>(v_));
    }

private:
    std::variant<db::AppError, std::string> v_;
};

using CommandResult = Result<OrderedJson, CommandError>;
// The same for a command that writes its answer's text itself.
using TextResult = Result<JsonText, CommandError>;

// Receives the events that background work sends to the page: the page in
// the application, one output line per event in the developer console.
// May be called from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const OrderedJson& payload) = 0;
};

// The application as a command that starts background work sees it.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Sends one event to every page of the application.
    virtual void emit(std::string_view event, const OrderedJson& payload) = 0;
    // Runs blocking work on the application's pool, never on the caller's
    // thread. Work must not wait for other work of the pool: the pool is
    // small, and a task waiting for a queued one could wait for ever.
    virtual void spawn(std::function<void()> work) = 0;
};

}  // namespace kovalo::commands
