/*
 * Builds the plug-in that answers the version call and acknowledges event listeners. Both listener
 * calls check the event name first; listen then hands out a number, while unlisten keeps no record
 * and just answers null.
 */
#include "shell/core_plugin.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>

namespace kovalo::shell {

bool valid_event_name(const std::string& name) {
    // The unsigned char parameter matters: std::isalnum is undefined for negative values, which
    // bytes above 127 can be as plain char.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

Plugin core_plugin(std::string version) {
    // Shared, so copies of the handler draw from one counter; the first listener gets 1, the next
    // 2.
    auto next_listener = std::make_shared<std::atomic<uint64_t>>(1);
    // Encoded once, as answers are JSON text: 1.2.0 becomes "1.2.0" with quotes.
    const std::string version_json = nlohmann::json(version).dump();
    return Plugin{
        "core",
        {
            {"plugin:app|version", [version_json](PluginCall& call) { call.respond(Answer::resolve(version_json)); }},
            {"plugin:event|listen",
             [next_listener](PluginCall& call) {
                 auto event = call.args.find("event");
                 if (event == call.args.end() || !event->is_string() || !valid_event_name(event->get<std::string>()))
                     return call.respond(Answer::reject("invalid event name"));
                 call.respond(Answer::resolve(std::to_string(next_listener->fetch_add(1))));
             }},
            {"plugin:event|unlisten",
             [](PluginCall& call) {
                 auto event = call.args.find("event");
                 if (event == call.args.end() || !event->is_string() || !valid_event_name(event->get<std::string>()))
                     return call.respond(Answer::reject("invalid event name"));
                 call.respond(Answer::resolve("null"));
             }},
        },
    };
}

}  // namespace kovalo::shell
