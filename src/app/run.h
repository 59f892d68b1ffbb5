// The program's entry after main: assembles the shell (plug-ins in order,
// setup hook, command handler), builds the application context on a thread
// with a large stack, builds and runs the window, and ends the process
// inside: with the loop's exit code, or 101 after a start-up failure's one
// line on standard error. Nothing is torn down on the way out.
#pragma once

#include "config/assets.h"
#include "config/app_context.h"
#include "core/result.h"

namespace kovalo::app {

struct RunOptions {
    // Development executables only (kovalo-e2e): WebDriver automation, and
    // the page from the build section's development server.
    bool automation = false;
    bool development_server = false;
};

[[noreturn]] void run(const RunOptions& options, const config::EmbeddedAssetTable& assets);

// Runs on the context thread only.
Result<config::AppContext, std::string> run_context_builder_thread(config::EmbeddedAssetTable assets);

}  // namespace kovalo::app
