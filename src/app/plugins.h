// The plug-ins the application adds to the shell, in the order it adds them:
// updater, process, URL opener, dialog (the dialog plug-in lives with the
// window, src/platform/window). Each plug-in is a table with one row per
// platform call; a call needs both a row here and an entry in the grant
// (config/grant.cpp).
#pragma once

#include "config/grant.h"
#include "shell/invoke.h"

namespace kovalo::app {

shell::Plugin updater_plugin();
shell::Plugin process_plugin();
// Opens only URLs inside the grant's opener scope.
shell::Plugin opener_plugin(config::UrlScope scope);

}  // namespace kovalo::app
