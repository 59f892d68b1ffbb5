// The plug-ins the application adds to the shell, in the order it adds them:
// updater, process, URL opener, dialog (the dialog plug-in lives with the
// window, src/platform/window). Each plug-in is a table with one row per
// platform call; a call needs both a row here and an entry in the grant
// (config/grant.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/app_context.h"
#include "config/grant.h"
#include "platform/updater.h"
#include "shell/invoke.h"

namespace kovalo::app {

// Sends one event to the page, from any thread.
using EmitEvent = std::function<void(std::string_view event, std::string payload_json)>;

// The updater the plug-in uses. The plug-in is added before the application
// context exists, so the updater is put in once the context is built; the
// page's calls come only after that.
struct UpdaterSlot {
    std::unique_ptr<platform::Updater> updater;
};

// The updater's settings from the context's updater section and version.
platform::UpdaterSettings updater_settings(const config::AppContext& context);

// "plugin:updater|check" and "plugin:updater|download_and_install", each
// run on a thread of its own (a transfer must not hold the window); the
// download's progress goes to the page's channel `onEvent`.
shell::Plugin updater_plugin(std::shared_ptr<UpdaterSlot> slot, EmitEvent emit);
shell::Plugin process_plugin();
// Opens only URLs inside the grant's opener scope.
shell::Plugin opener_plugin(config::UrlScope scope);

}  // namespace kovalo::app
