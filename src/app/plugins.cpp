/*
 * Builds the tables that tie the page's updater, restart and open-URL calls to platform functions.
 * A handler checks its arguments first and answers a bad call with a reject; otherwise it does the
 * work and passes the outcome to `respond` as JSON text or an error. The updater's handlers share
 * one slot, which must be filled before they can do anything but reject, and they finish on
 * detached threads, while the other two answer before they return.
 */
#include "app/plugins.h"

#include <string>
#include <thread>

#include "platform/opener.h"
#include "platform/process.h"

namespace kovalo::app {

using shell::Answer;
using shell::PluginCall;

platform::UpdaterSettings updater_settings(const config::AppContext& context) {
    platform::UpdaterSettings settings;
    // Only the first endpoint is used; with none, manifest_url keeps its default.
    if (!context.updater.endpoints.empty()) settings.manifest_url = context.updater.endpoints.front();
    settings.pubkey = context.updater.pubkey;
    settings.current_version = context.identity.version;
    settings.target = platform::default_update_target();
    settings.program_file = platform::program_file();
    return settings;
}

shell::Plugin updater_plugin(std::shared_ptr<UpdaterSlot> slot, EmitEvent emit) {
    auto check = [slot](PluginCall& call) {
        // The slot is looked at on each call, not when the plug-in is built, because it is still
        // empty then.
        if (!slot->updater) return call.respond(Answer::reject("The updater is not ready"));
        // `call` is only a reference, so the thread takes its own copy of respond; its copy of
        // slot keeps the updater alive.
        std::thread([slot, respond = call.respond] {
            auto found = slot->updater->check();
            respond(found.ok() ? Answer::resolve(found->dump()) : Answer::reject(found.error()));
        }).detach();
    };
    auto download_and_install = [slot, emit](PluginCall& call) {
        if (!slot->updater) return call.respond(Answer::reject("The updater is not ready"));
        const auto rid = call.args.find("rid");
        // A negative or fractional rid is turned away here, so the conversion to uint64 below
        // cannot change its value.
        if (rid == call.args.end() || !rid->is_number_unsigned())
            return call.respond(Answer::reject("download_and_install needs the update's rid"));
        // The page's progress channel, when it gave one.
        std::string channel;
        // An onEvent of 7 gives the event name "__channel:7"; without a number the name stays
        // empty and no progress is sent.
        if (const auto on_event = call.args.find("onEvent"); on_event != call.args.end() && on_event->is_number())
            channel = "__channel:" + std::to_string(on_event->get<std::int64_t>());
        std::thread([slot, emit, channel, id = rid->get<std::uint64_t>(), respond = call.respond] {
            platform::DownloadProgress progress;
            if (!channel.empty())
                progress = [&](const platform::DownloadEvent& e) {
                    emit(channel, platform::download_event_json(e).dump());
                };
            auto installed = slot->updater->download_and_install(id, progress);
            respond(installed.ok() ? Answer::resolve("null") : Answer::reject(installed.error()));
        }).detach();
    };
    return shell::Plugin{"updater",
                         {
                             {"plugin:updater|check", check},
                             {"plugin:updater|download_and_install", download_and_install},
                         }};
}

shell::Plugin process_plugin() {
    return shell::Plugin{"process",
                         {
                             {"plugin:process|restart",
                              [](PluginCall& call) {
                                  // Returns only when the new start could not be made.
                                  auto restarted = platform::restart_self();
                                  // There is no success branch: a restart that works never gets
                                  // back to this line.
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
                 // An explicit null counts as no chosen program, the same as leaving `with` out.
                 if (auto with = call.args.find("with"); with != call.args.end() && !with->is_null())
                     return call.respond(Answer::reject("opening with a chosen program is not supported"));
                 const std::string u = url->get<std::string>();
                 // The scope is tested on the same string that is opened below, so the two cannot
                 // differ.
                 if (!scope.allows(u))
                     return call.respond(Answer::reject("Not allowed to open url " + u));
                 auto opened = platform::open_with_default_handler(u);
                 call.respond(opened.ok() ? Answer::resolve("null") : Answer::reject(opened.error()));
             }},
        }};
}

}  // namespace kovalo::app
