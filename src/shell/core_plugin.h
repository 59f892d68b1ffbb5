// The shell's own platform calls, present whatever plug-ins are added: the
// application's version and the acknowledgement of event listeners (the
// page keeps its listener registry itself; events reach it through
// window.__KOVALO_EVENT__).
#pragma once

#include <string>

#include "shell/invoke.h"

namespace kovalo::shell {

Plugin core_plugin(std::string version);

// Event names the page may listen to: letters, digits, '-', '/', ':', '_'.
bool valid_event_name(const std::string& name);

}  // namespace kovalo::shell
