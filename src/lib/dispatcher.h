// The command dispatcher: the one handler of the page's application
// commands. It selects a command by its exact name, obtains the state the
// command declares and decodes its arguments in declared order, then runs
// it, on the caller's thread for a synchronous command and as a task on the
// dispatcher's pool for an asynchronous one, and answers the call exactly
// once with one compact JSON value or one rejection text.
//
// The command table itself, with every command's state, arguments and mode,
// is in dispatcher.cpp; commands/handler.h says how a handler is added.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/handler.h"
#include "commands/state_registry.h"
#include "lib/args.h"
#include "lib/task_pool.h"

namespace kovalo::lib {

enum class CommandMode { Sync, Async };
enum class StateKind { Db, Registry, AppHandle };
enum class ArgKind { Text, OptionalText, Integer, OptionalUnsigned, Boolean, Bytes, Object };

// The state key a command sees ("db", "registry"; "app" for the handle).
std::string_view state_key(StateKind kind);

struct ArgumentInfo {
    std::string_view key;
    ArgKind kind;
};

// One row of the command table, as the outside may see it.
struct CommandInfo {
    std::string_view name;
    CommandMode mode;
    std::vector<StateKind> states;
    std::vector<ArgumentInfo> arguments;
    // The keys of its byte-array arguments, for CallArgs::parse.
    std::vector<std::string_view> byte_keys() const;
};

// The whole table, in its order.
std::span<const CommandInfo> command_table();
// The command of exactly this name (bytes compared, nothing folded or
// trimmed), or null.
const CommandInfo* find_command(std::string_view name);

// "Command {name} not found": what the shell answers for a name the
// dispatcher did not take.
std::string command_not_found_message(std::string_view name);

// How a call is answered: resolved with a compact JSON value, or rejected
// with a message (which the page receives as a JSON string).
struct Answer {
    bool ok = true;
    std::string text;  // the JSON value when ok, otherwise the message itself

    static Answer resolve(std::string json) { return Answer{true, std::move(json)}; }
    static Answer reject(std::string message) { return Answer{false, std::move(message)}; }
    // The JSON text the page receives either way.
    std::string json() const;
};

// Receives the one answer of a call; for an asynchronous command, on a
// thread of the pool.
using Responder = std::function<void(Answer)>;

class Dispatcher {
public:
    // `states` and `events` must outlive the dispatcher. The pool's threads
    // start on the first asynchronous call.
    Dispatcher(commands::StateRegistry& states, commands::EventSink& events,
               std::size_t pool_threads = TaskPool::default_thread_count());
    // Waits for the running and queued tasks, which answer their calls.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // The shell's handler. False when no command has this name: the call is
    // then dropped unanswered and the shell answers it. True otherwise; the
    // call is then answered through `respond`, before this returns for a
    // synchronous command, later from a task for an asynchronous one.
    bool dispatch(std::string_view name, CallArgs args, Responder respond);
    // The same from the argument object's JSON text, whose byte arrays are
    // read without a JSON tree. Malformed text is rejected with the parser's
    // message. Byte members given as {"$upload": "ID"} come from `uploads`.
    bool dispatch_text(std::string_view name, std::string_view args_json, Responder respond,
                       const UploadSource& uploads = {});
    // The shell's whole answer: dispatch, or the not-found rejection.
    void invoke(std::string_view name, CallArgs args, Responder respond);

    // Returns once no asynchronous command or background task is pending.
    void wait_idle();

private:
    class Handle;

    commands::StateRegistry& states_;
    std::unique_ptr<Handle> handle_;
    // Last: its destructor finishes the tasks while everything they use is
    // still there.
    TaskPool pool_;
};

}  // namespace kovalo::lib
