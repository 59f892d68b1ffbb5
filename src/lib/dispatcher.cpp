// The command table and the dispatcher's path for one call:
// select by name → obtain state → decode arguments → run → answer.
#include "lib/dispatcher.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/adjusted_prices.h"
#include "commands/backtest.h"
#include "commands/backtest_detail.h"
#include "commands/backtest_job.h"
#include "commands/backtest_request.h"
#include "commands/cancel_registry.h"
#include "commands/corporate_actions.h"
#include "commands/custom_import.h"
#include "commands/data_sources.h"
#include "commands/export.h"
#include "commands/history.h"
#include "commands/import.h"
#include "commands/instruments.h"
#include "commands/settings.h"
#include "core/json_write.h"
#include "db/state.h"

namespace kovalo::lib {

namespace {

// What a row's decoding and handler see of the call.
struct CallEnv {
    // A view of the table row's own name, not of the caller's string, so it stays valid when an
    // asynchronous call is decoded on a pool thread after the caller has returned.
    std::string_view command;
    commands::StateRegistry& states;
    commands::AppHandle& app;
    // Not const because reading a byte argument moves the bytes out; the other readers only look
    // at it. The env merely borrows the arguments, so whoever builds it must keep them alive until
    // the row has run.
    CallArgs& args;
};

// --- the cells of a row ----------------------------------------------------------
// Each cell says how it is described, how its value is obtained from the call
// (or why not), and how it is handed to the handler.

template <class T>
ArgResult<std::shared_ptr<T>> managed_state(CallEnv& env, std::string_view key) {
    // The registry is asked by the type T alone; `key` serves only the refusal text. The shared
    // pointer is handed on, so the call holds its own share of the state while it runs.
    auto state = env.states.get<T>();
    if (!state) return fail(state_not_managed_message(key, env.command));
    return state;
}

// The decoded value is the shared pointer and the handler gets a plain reference. The pointer
// stays in the slot of run_row until the handler has returned, so the reference cannot outlive the
// state.
struct Db {
    using value_type = std::shared_ptr<db::DbState>;
    void describe(CommandInfo& info) const { info.states.push_back(StateKind::Db); }
    ArgResult<value_type> decode(CallEnv& env) const { return managed_state<db::DbState>(env, "db"); }
    static db::DbState& pass(value_type& v) { return *v; }
};

// The key "registry" given here must stay equal to what state_key answers for StateKind::Registry,
// since one appears in refusals and the other in the described table.
struct Registry {
    using value_type = std::shared_ptr<commands::CancelRegistry>;
    void describe(CommandInfo& info) const { info.states.push_back(StateKind::Registry); }
    ArgResult<value_type> decode(CallEnv& env) const { return managed_state<commands::CancelRegistry>(env, "registry"); }
    static commands::CancelRegistry& pass(value_type& v) { return *v; }
};

// Decoding cannot fail here: the handle comes with the call instead of from the state registry,
// and the cell passes on its address.
struct App {
    using value_type = commands::AppHandle*;
    void describe(CommandInfo& info) const { info.states.push_back(StateKind::AppHandle); }
    ArgResult<value_type> decode(CallEnv& env) const { return &env.app; }
    static commands::AppHandle& pass(value_type& v) { return *v; }
};

// The common part of the argument cells. Being a base class of an aggregate, it takes its own pair
// of braces in a row: in Integer{{"sourceId"}} the inner braces fill this base and so set `key`.
template <class T, ArgKind Kind>
struct Argument {
    using value_type = T;
    std::string_view key;
    void describe(CommandInfo& info) const { info.arguments.push_back(ArgumentInfo{key, Kind}); }
    // Moves the value out of its slot, so a long text or byte array reaches the handler without a
    // copy. Each slot is passed once per call, which makes the emptied slot harmless.
    static T pass(T& v) { return std::move(v); }
};

struct Text : Argument<std::string, ArgKind::Text> {
    ArgResult<value_type> decode(CallEnv& env) const { return read_text_arg(env.command, key, env.args); }
};
struct OptionalText : Argument<std::optional<std::string>, ArgKind::OptionalText> {
    ArgResult<value_type> decode(CallEnv& env) const { return read_optional_text_arg(env.command, key, env.args); }
};
struct Integer : Argument<int64_t, ArgKind::Integer> {
    ArgResult<value_type> decode(CallEnv& env) const { return read_i64_arg(env.command, key, env.args); }
};
struct OptionalUnsigned : Argument<std::optional<uint64_t>, ArgKind::OptionalUnsigned> {
    ArgResult<value_type> decode(CallEnv& env) const { return read_optional_u64_arg(env.command, key, env.args); }
};
struct Boolean : Argument<bool, ArgKind::Boolean> {
    ArgResult<value_type> decode(CallEnv& env) const { return read_bool_arg(env.command, key, env.args); }
};
// The one cell whose decoding changes the call: the bytes leave `args`, so a row must not name the
// same byte key twice.
struct Bytes : Argument<std::vector<uint8_t>, ArgKind::Bytes> {
    ArgResult<value_type> decode(CallEnv& env) const { return read_bytes_arg(env.command, key, env.args); }
};

// An object read by its type's reader.
template <class T>
struct Object : Argument<T, ArgKind::Object> {
    // The second initializer of an Object cell, after the braces for the base:
    // Object<UserSettings>{{"settings"}, read_user_settings}. A plain function pointer keeps the
    // cell cheap to copy into its row.
    ReadResult<T> (*reader)(const Json&);
    ArgResult<T> decode(CallEnv& env) const { return read_object_arg(env.command, this->key, env.args, reader); }
};

// --- rows ---------------------------------------------------------------------------

struct CommandEntry {
    // Descriptive half of the row, filled from the same cells that `run` decodes, so the published
    // table cannot drift from what a call really reads.
    CommandInfo info;
    std::function<Answer(CallEnv&)> run;
};

Answer to_answer(commands::CommandResult&& result) {
    if (result.ok()) return Answer::resolve(compact_json_text(*result));
    return Answer::reject(std::move(result).error().into_message());
}

// The text goes out as it is, without being parsed or written again, so a handler with this result
// type must already have produced the compact JSON value.
Answer to_answer(commands::TextResult&& result) {
    if (result.ok()) return Answer::resolve(std::move(result).value().text);
    return Answer::reject(std::move(result).error().into_message());
}

// Fills one slot or writes `refusal`, and answers whether decoding may go on. On success `refusal`
// is left untouched.
template <class Cell, class Slot>
bool decode_cell(CallEnv& env, const Cell& cell, Slot& slot, std::string& refusal) {
    auto r = cell.decode(env);
    if (!r.ok()) {
        refusal = std::move(r).error();
        return false;
    }
    slot.emplace(std::move(r).value());
    return true;
}

// Runs one call in three steps: decode every cell into its slot, stop at a refusal, then hand the
// slots to Handler by position. For save_settings without its member the state is found first,
// then the answer is "invalid args `settings` for command `save_settings`: command save_settings
// missing required key settings".
template <auto Handler, class... Cells, std::size_t... I>
Answer run_row(CallEnv& env, const std::tuple<Cells...>& cells, std::index_sequence<I...>) {
    // Optionals let the slots exist before their values do, so a value type needs no default
    // constructor. They are local to the call, so parallel calls of one command share nothing
    // here.
    std::tuple<std::optional<typename Cells::value_type>...> values;
    std::string refusal;
    // In declared order; the first refusal ends the call before any lock or
    // any of the command runs.
    const bool decoded = (decode_cell(env, std::get<I>(cells), std::get<I>(values), refusal) && ...);
    if (!decoded) return Answer::reject(std::move(refusal));
    // The order in which the pass calls are evaluated is unspecified, which does no harm because
    // each touches only its own slot. The answer is built before `values` is destroyed, so state
    // references hold until then.
    return to_answer(Handler(Cells::pass(*std::get<I>(values))...));
}

// Builds a row from a handler known at compile time and cells whose types are deduced. The cells
// must stand in the order of the handler's parameters. The compiler checks only their types:
// swapping two Integer cells, as in delete_corporate_action, would still compile and exchange the
// two ids.
template <auto Handler, class... Cells>
CommandEntry command(std::string_view name, CommandMode mode, Cells... cells) {
    CommandEntry entry;
    entry.info.name = name;
    entry.info.mode = mode;
    (cells.describe(entry.info), ...);
    // The closure owns a copy of the cells. They are only read while decoding, so the same row can
    // serve the caller's thread and several pool threads at once.
    entry.run = [row = std::tuple<Cells...>(cells...)](CallEnv& env) {
        return run_row<Handler>(env, row, std::index_sequence_for<Cells...>{});
    };
    return entry;
}

constexpr CommandMode Sync = CommandMode::Sync;
constexpr CommandMode Async = CommandMode::Async;

// The page's 34 commands: state first, then the arguments, each in the order
// in which they are decoded.
const std::vector<CommandEntry>& entries() {
    using namespace commands;
    // Built once, on first use, and never changed afterwards. Pointers to its rows therefore stay
    // valid for queued tasks, and a row's index can be used in command_table as well.
    static const std::vector<CommandEntry> table = {
        command<health_check>("health_check", Sync, Db{}),
        command<list_data_sources>("list_data_sources", Sync, Db{}),
        command<get_data_source_stats>("get_data_source_stats", Sync, Db{}, Integer{{"sourceId"}}),
        command<toggle_data_source>("toggle_data_source", Sync, Db{}, Integer{{"sourceId"}},
                                     Boolean{{"isEnabled"}}),
        command<delete_data_source>("delete_data_source", Sync, Db{}, Integer{{"sourceId"}}),
        command<search_instruments>("search_instruments", Sync, Db{}, Text{{"query"}}, OptionalText{{"marketCode"}},
                                     OptionalText{{"sectorCode"}}),
        command<get_price_summary>("get_price_summary", Sync, Db{}, Integer{{"instrumentId"}}),
        command<update_instrument>("update_instrument", Sync, Db{},
                                    Object<UpdateInstrumentRequest>{{"request"}, read_update_instrument_request}),
        command<import_csv_file>("import_csv_file", Sync, Db{}, Bytes{{"fileBytes"}}, Text{{"instrumentCode"}},
                                 OptionalText{{"instrumentName"}}, OptionalText{{"instrumentType"}},
                                 OptionalText{{"marketName"}}),
        command<preview_csv_file>("preview_csv_file", Sync, Bytes{{"fileBytes"}}, OptionalUnsigned{{"previewRows"}}),
        command<import_csv_custom>("import_csv_custom", Sync, Db{}, Bytes{{"fileBytes"}}, Text{{"instrumentCode"}},
                                   OptionalText{{"instrumentName"}}, OptionalText{{"instrumentType"}},
                                   OptionalText{{"marketName"}},
                                   Object<adapters::ColumnMapping>{{"columnMapping"}, adapters::read_column_mapping},
                                   OptionalText{{"saveMappingName"}}),
        command<list_custom_mappings>("list_custom_mappings", Sync, Db{}),
        command<rebuild_adjusted_prices>("rebuild_adjusted_prices", Sync, Db{}, Integer{{"instrumentId"}}),
        command<list_corporate_actions>("list_corporate_actions", Sync, Db{}, Integer{{"instrumentId"}}),
        command<add_corporate_action>("add_corporate_action", Sync, Db{},
                                      Object<AddCorporateActionRequest>{{"request"},
                                                                        read_add_corporate_action_request}),
        command<delete_corporate_action>("delete_corporate_action", Sync, Db{}, Integer{{"actionId"}},
                                         Integer{{"instrumentId"}}),
        command<run_backtest>("run_backtest", Sync, Db{},
                              Object<RunBacktestRequest>{{"request"}, read_run_backtest_request}),
        command<start_backtest>("start_backtest", Async, Db{}, Registry{}, App{},
                                Object<RunBacktestRequest>{{"request"}, read_run_backtest_request}),
        command<cancel_backtest>("cancel_backtest", Sync, Registry{}, Integer{{"backtestId"}}),
        command<audit_backtest>("audit_backtest", Sync, Db{},
                                Object<RunBacktestRequest>{{"request"}, read_run_backtest_request}),
        command<list_backtests>("list_backtests", Sync, Db{}),
        command<get_backtest_detail>("get_backtest_detail", Sync, Db{}, Integer{{"backtestId"}}),
        command<delete_backtest>("delete_backtest", Sync, Db{}, Integer{{"backtestId"}}),
        command<update_backtest_name>("update_backtest_name", Sync, Db{}, Integer{{"backtestId"}}, Text{{"name"}}),
        command<update_backtest_tags>("update_backtest_tags", Sync, Db{}, Integer{{"backtestId"}}, Text{{"tags"}}),
        command<update_backtest_memo>("update_backtest_memo", Sync, Db{}, Integer{{"backtestId"}}, Text{{"memo"}}),
        command<toggle_backtest_favorite>("toggle_backtest_favorite", Sync, Db{}, Integer{{"backtestId"}}),
        command<get_settings>("get_settings", Sync, Db{}),
        command<save_settings>("save_settings", Sync, Db{}, Object<UserSettings>{{"settings"}, read_user_settings}),
        command<save_export_file>("save_export_file", Async, Db{}, Text{{"filename"}}, Text{{"content"}}),
        command<get_sentry_consent>("get_sentry_consent", Sync, Db{}),
        command<set_sentry_consent>("set_sentry_consent", Sync, Db{}, Boolean{{"enabled"}}),
        command<check_onboarding>("check_onboarding", Sync, Db{}),
        command<complete_onboarding>("complete_onboarding", Sync, Db{}),
    };
    return table;
}

// The result points into the static table and needs no release. Should a name stand twice, the
// earlier row wins.
const CommandEntry* find_entry(std::string_view name) {
    // Exact bytes: no case folding, trimming or prefix match. The length
    // test first keeps most comparisons to one integer.
    for (const CommandEntry& e : entries()) {
        if (e.info.name.size() == name.size() && e.info.name == name) return &e;
    }
    return nullptr;
}

}  // namespace

// --- public surface ------------------------------------------------------------------

std::string_view state_key(StateKind kind) {
    switch (kind) {
        case StateKind::Db: return "db";
        case StateKind::Registry: return "registry";
        case StateKind::AppHandle: return "app";
    }
    // Reached only by a value that is none of the enumerators. With no default case above,
    // compilers can warn when a new StateKind is left out.
    return "";
}

// For import_csv_file this answers just "fileBytes"; for a command without byte arguments the list
// is empty and the parser builds a tree of the whole object.
std::vector<std::string_view> CommandInfo::byte_keys() const {
    std::vector<std::string_view> keys;
    for (const ArgumentInfo& a : arguments) {
        if (a.kind == ArgKind::Bytes) keys.push_back(a.key);
    }
    return keys;
}

std::span<const CommandInfo> command_table() {
    // Copies only the descriptions, row for row, so index i here and in entries() is the same
    // command. find_command depends on that.
    static const std::vector<CommandInfo> infos = [] {
        std::vector<CommandInfo> out;
        for (const CommandEntry& e : entries()) out.push_back(e.info);
        return out;
    }();
    return infos;
}

const CommandInfo* find_command(std::string_view name) {
    const CommandEntry* e = find_entry(name);
    if (e == nullptr) return nullptr;
    // The distance from the first row is the index: toggle_data_source is the fourth row, so e -
    // data() is 3 and infos[3] describes it.
    return &command_table()[static_cast<std::size_t>(e - entries().data())];
}

std::string command_not_found_message(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// A resolved text is JSON already, while a rejection is bare text and becomes a JSON string here,
// with quotes and escapes. Wrapping both would turn a result object into a string.
std::string Answer::json() const { return ok ? text : compact_json_text(OrderedJson(text)); }

// The application as commands that start background work see it.
class Dispatcher::Handle final : public commands::AppHandle {
public:
    Handle(commands::EventSink& events, TaskPool& pool) : events_(events), pool_(pool) {}
    void emit(std::string_view event, const OrderedJson& payload) override { events_.emit(event, payload); }
    // Background work shares the pool with the asynchronous commands, so wait_idle and the
    // destructor wait for it too.
    void spawn(std::function<void()> work) override { pool_.submit(std::move(work)); }

private:
    commands::EventSink& events_;
    TaskPool& pool_;
};

// Members are initialized in declared order, so the handle is made before pool_ exists. That works
// because Handle's constructor only binds the reference; it must not submit anything.
Dispatcher::Dispatcher(commands::StateRegistry& states, commands::EventSink& events, std::size_t pool_threads)
    : states_(states), handle_(std::make_unique<Handle>(events, pool_)), pool_(pool_threads) {}

// Queued tasks hold `this` and use states_ and handle_, so they must finish before any member goes
// away.
Dispatcher::~Dispatcher() { pool_.wait_idle(); }

namespace {

// Holds what an asynchronous call needs after dispatch has returned. It is shared by pointer, so
// copying the task's closure does not copy the file bytes, and the arguments stay modifiable
// inside a const closure.
struct PendingCall {
    CallArgs args;
    Responder respond;
};

}  // namespace

bool Dispatcher::dispatch(std::string_view name, CallArgs args, Responder respond) {
    const CommandEntry* entry = find_entry(name);
    // `respond` is dropped uncalled here; the false result is the only sign that the call still
    // needs an answer.
    if (entry == nullptr) return false;
    if (entry->info.mode == CommandMode::Sync) {
        CallEnv env{entry->info.name, states_, *handle_, args};
        respond(entry->run(env));
        return true;
    }
    // The whole call moves into the task, which decodes it there: the caller
    // gets its thread back at once and the answer comes from the pool.
    auto call = std::make_shared<PendingCall>(PendingCall{std::move(args), std::move(respond)});
    // Captures the row, not `name`, whose characters may be gone by the time the task runs. `this`
    // stays valid because the destructor waits for the pool.
    pool_.submit([this, entry, call] {
        CallEnv env{entry->info.name, states_, *handle_, call->args};
        call->respond(entry->run(env));
    });
    return true;
}

bool Dispatcher::dispatch_text(std::string_view name, std::string_view args_json, Responder respond,
                               const UploadSource& uploads) {
    // Looked up before parsing, because the row says which members are byte arrays, and so that an
    // unknown name costs no parse and takes no upload.
    const CommandEntry* entry = find_entry(name);
    if (entry == nullptr) return false;
    const auto byte_keys = entry->info.byte_keys();
    // Runs on the caller's thread even for an asynchronous command. Uploads are taken here, so a
    // call refused later, say for a missing instrumentCode, has already used up its upload.
    auto parsed = CallArgs::parse(args_json, byte_keys, uploads);
    if (!parsed.ok()) {
        respond(Answer::reject(std::move(parsed).error()));
        // True although the command never ran: the call has been answered, and false would make
        // the shell answer it a second time.
        return true;
    }
    return dispatch(name, std::move(parsed).value(), std::move(respond));
}

void Dispatcher::invoke(std::string_view name, CallArgs args, Responder respond) {
    // Tested first because dispatch takes `respond` by move: after a false result there would be
    // no responder left for the rejection. The table never changes, so the dispatch below finds
    // the name and its result can be ignored.
    if (find_entry(name) == nullptr) {
        respond(Answer::reject(command_not_found_message(name)));
        return;
    }
    dispatch(name, std::move(args), std::move(respond));
}

// Not to be called from a task or from an asynchronous call's responder: that task is itself still
// pending and would wait for its own end.
void Dispatcher::wait_idle() { pool_.wait_idle(); }

}  // namespace kovalo::lib
