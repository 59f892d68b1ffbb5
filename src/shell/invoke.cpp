/*
 * Decides whether a call from the page may run and passes it to its handler. invoke() checks key
 * and origin first, then splits calls three ways: application commands, the upload calls of the
 * channel itself, and plug-in commands, which need a grant. Whatever the path, the answer is
 * wrapped by envelope_json before it reaches the page. Handlers may answer later, through the
 * Respond they are given.
 */
#include "shell/invoke.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/crash_reporter.h"
#include "shell/invoke_key.h"

namespace kovalo::shell {

namespace {
constexpr std::size_t kBreadcrumbNameLimit = 64;
}  // namespace

// The text of a good answer is already JSON and is inserted as it is, so "3" gives {"ok":3} and
// empty text gives null. Error text is plain and gets quoted; invalid UTF-8 in it is replaced,
// where the default would throw.
std::string envelope_json(const Answer& answer) {
    if (answer.ok) return "{\"ok\":" + (answer.text.empty() ? std::string("null") : answer.text) + "}";
    return "{\"err\":" + nlohmann::json(answer.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

std::string not_granted_message(std::string_view name, std::string_view window_label) {
    return std::string(name) + " not allowed on window \"" + std::string(window_label) + "\"";
}

std::string command_not_found_message(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Invoker::Invoker(std::string key, config::CapabilityGrant grant, std::vector<Plugin> plugins, CommandHandler commands)
    : key_(std::move(key)), grant_(std::move(grant)), plugins_(std::move(plugins)), commands_(std::move(commands)) {}

void Invoker::add_plugin(Plugin plugin) { plugins_.push_back(std::move(plugin)); }

// The result points into plugins_, so it must not be kept across add_plugin().
const PluginCommand* Invoker::find_plugin_command(std::string_view name) const {
    // Later plug-ins win, so a plug-in added afterwards can replace a row.
    for (auto p = plugins_.rbegin(); p != plugins_.rend(); ++p)
        for (const auto& c : p->commands)
            if (c.name == name) return &c;
    return nullptr;
}

void Invoker::upload_call(const InvokeMessage& message, const Respond& respond) const {
    const std::string_view name = message.cmd;
    const nlohmann::json args = nlohmann::json::parse(message.args, nullptr, false);
    // Parsing does not throw here; broken JSON gives a discarded value, which is not an object and
    // is refused too.
    if (!args.is_object()) return respond(Answer::reject("malformed arguments for " + std::string(name)));
    auto unsigned_member = [&](const char* key) -> std::optional<uint64_t> {
        auto it = args.find(key);
        // Whole numbers from 0 up count as unsigned; -1, 1.0 and "1" give no value.
        if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
        return it->get<uint64_t>();
    };
    // The pointer refers to the string inside args and is valid only while args lives.
    auto text_member = [&](const char* key) -> const std::string* {
        auto it = args.find(key);
        return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };

    if (name == kUploadBegin) {
        auto size = unsigned_member("size");
        if (!size) return respond(Answer::reject("an upload needs its size in bytes"));
        auto id = uploads_.begin(*size);
        if (!id.ok()) return respond(Answer::reject(std::move(id).error()));
        return respond(Answer::resolve(nlohmann::json(id.value()).dump()));
    }
    const std::string* id = text_member("upload");
    if (id == nullptr) return respond(Answer::reject("the call names no upload"));
    if (name == kUploadDiscard) {
        uploads_.discard(*id);
        return respond(Answer::resolve("null"));
    }
    if (name == kUploadAppend) {
        auto offset = unsigned_member("offset");
        // The chunk comes beside the arguments, or (an older page) inside.
        const std::string* inside = text_member("chunk");
        const std::optional<std::string_view> chunk =
            inside != nullptr ? std::optional<std::string_view>(*inside) : message.chunk;
        if (!offset || !chunk) {
            // A chunk that cannot be placed leaves the upload useless.
            uploads_.discard(*id);
            return respond(Answer::reject("an upload chunk needs its offset and its Base64 text"));
        }
        auto appended = uploads_.append(*id, *offset, *chunk);
        return respond(appended.ok() ? Answer::resolve("null") : Answer::reject(std::move(appended).error()));
    }
    respond(Answer::reject(std::string(name) + " is not available"));
}

void Invoker::invoke(const InvokeMessage& message, const CallOrigin& origin,
                     std::function<void(std::string)> reply) const {
    // Uses reply directly, so it may be called only before reply is moved into respond below.
    auto answer_now = [&](Answer a) { reply(envelope_json(a)); };
    // Key and origin are checked before the breadcrumb, so calls refused here leave no entry.
    if (!invoke_key_matches(key_, message.key)) return answer_now(Answer::reject(std::string(kBadKeyMessage)));
    if (!origin.own_origin) return answer_now(Answer::reject(std::string(kForeignOriginMessage)));
    // The name only: a call's arguments may hold prices and paths.
    platform::add_shell_breadcrumb(std::string("command ").append(message.cmd.substr(0, kBreadcrumbNameLimit)));

    Respond respond = [reply = std::move(reply)](Answer a) { reply(envelope_json(a)); };
    if (!message.cmd.starts_with("plugin:")) {
        // The application's own commands are outside the grant.
        const TakeUpload take = [this](std::string_view id) { return uploads_.take(id); };
        // False means the name is unknown and nothing has been answered, so the refusal is sent
        // here. After true the handler has to answer through respond itself.
        if (!commands_(message.cmd, message.args, take, respond))
            respond(Answer::reject(command_not_found_message(message.cmd)));
        return;
    }
    if (is_upload_call(message.cmd)) {
        // The channel's own calls: no grant names them, only the main window
        // makes them.
        if (origin.window_label != "main")
            return respond(Answer::reject(not_granted_message(message.cmd, origin.window_label)));
        return upload_call(message, respond);
    }

    // The grant comes before the lookup, so a name that is not granted gets the same refusal
    // whether or not a plug-in has it.
    if (!grant_.allows(message.cmd, origin.window_label, origin.own_origin))
        return respond(Answer::reject(not_granted_message(message.cmd, origin.window_label)));
    const PluginCommand* row = find_plugin_command(message.cmd);
    if (row == nullptr) return respond(Answer::reject(std::string(message.cmd) + " is not available"));

    nlohmann::json args = nlohmann::json::parse(message.args.empty() ? std::string_view("{}") : message.args, nullptr,
                                                false);
    if (args.is_discarded()) return respond(Answer::reject("malformed arguments for " + std::string(message.cmd)));
    // Valid JSON of another kind, such as 3 or null, counts as no arguments; only broken JSON is
    // refused above.
    if (!args.is_object()) args = nlohmann::json::object();
    // The call lives until run() returns. A handler that answers later must move respond out, as
    // the folder chooser does.
    PluginCall call{message.cmd, args, std::move(respond)};
    row->run(call);
}

}  // namespace kovalo::shell
