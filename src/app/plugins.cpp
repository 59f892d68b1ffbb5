#include "app/plugins.h"

#include <string>

#include "platform/opener.h"
#include "platform/process.h"

namespace kovalo::app {

using shell::Answer;
using shell::PluginCall;

shell::Plugin updater_plugin() {
    // Until the updater is built, a check answers an error, which the page
    // takes for "no update".
    auto unavailable = [](PluginCall& call) { call.respond(Answer::reject("The updater is not available")); };
    return shell::Plugin{"updater",
                         {
                             {"plugin:updater|check", unavailable},
                             {"plugin:updater|download_and_install", unavailable},
                         }};
}

shell::Plugin process_plugin() {
    return shell::Plugin{"process",
                         {
                             {"plugin:process|restart",
                              [](PluginCall& call) {
                                  // Returns only when the new start could not be made.
                                  auto restarted = platform::restart_self();
                                  call.respond(Answer::reject(restarted.error()));
                              }},
                         }};
}

shell::Plugin opener_plugin(config::UrlScope scope) {
    return shell::Plugin{
        "opener",
        {
            {"plugin:opener|open_url",
             [scope](PluginCall& call) {
                 auto url = call.args.find("url");
                 if (url == call.args.end() || !url->is_string())
                     return call.respond(Answer::reject("open_url needs a url"));
                 if (auto with = call.args.find("with"); with != call.args.end() && !with->is_null())
                     return call.respond(Answer::reject("opening with a chosen program is not supported"));
                 const std::string u = url->get<std::string>();
                 if (!scope.allows(u))
                     return call.respond(Answer::reject("Not allowed to open url " + u));
                 auto opened = platform::open_with_default_handler(u);
                 call.respond(opened.ok() ? Answer::resolve("null") : Answer::reject(opened.error()));
             }},
        }};
}

}  // namespace kovalo::app
