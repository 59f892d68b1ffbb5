#include "shell/invoke.h"

#include <algorithm>
#include <utility>

#include "platform/crash_reporter.h"
#include "shell/invoke_key.h"

namespace kovalo::shell {

namespace {
constexpr std::size_t kBreadcrumbNameLimit = 64;
}  // namespace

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

const PluginCommand* Invoker::find_plugin_command(std::string_view name) const {
    // Later plug-ins win, so a plug-in added afterwards can replace a row.
    for (auto p = plugins_.rbegin(); p != plugins_.rend(); ++p)
        for (const auto& c : p->commands)
            if (c.name == name) return &c;
    return nullptr;
}

void Invoker::invoke(const InvokeMessage& message, const CallOrigin& origin,
                     std::function<void(std::string)> reply) const {
    auto answer_now = [&](Answer a) { reply(envelope_json(a)); };
    if (!invoke_key_matches(key_, message.key)) return answer_now(Answer::reject(std::string(kBadKeyMessage)));
    if (!origin.own_origin) return answer_now(Answer::reject(std::string(kForeignOriginMessage)));
    // The name only: a call's arguments may hold prices and paths.
    platform::add_shell_breadcrumb(std::string("command ").append(message.cmd.substr(0, kBreadcrumbNameLimit)));

    Respond respond = [reply = std::move(reply)](Answer a) { reply(envelope_json(a)); };
    if (!message.cmd.starts_with("plugin:")) {
        // The application's own commands are outside the grant.
        if (!commands_(message.cmd, message.args, respond))
            respond(Answer::reject(command_not_found_message(message.cmd)));
        return;
    }

    if (!grant_.allows(message.cmd, origin.window_label, origin.own_origin))
        return respond(Answer::reject(not_granted_message(message.cmd, origin.window_label)));
    const PluginCommand* row = find_plugin_command(message.cmd);
    if (row == nullptr) return respond(Answer::reject(std::string(message.cmd) + " is not available"));

    nlohmann::json args = nlohmann::json::parse(message.args.empty() ? std::string_view("{}") : message.args, nullptr,
                                                false);
    if (args.is_discarded()) return respond(Answer::reject("malformed arguments for " + std::string(message.cmd)));
    if (!args.is_object()) args = nlohmann::json::object();
    PluginCall call{message.cmd, args, std::move(respond)};
    row->run(call);
}

}  // namespace kovalo::shell
