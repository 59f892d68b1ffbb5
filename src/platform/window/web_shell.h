// The application's window on GTK 3 + WebKitGTK 4.1: one window with one web
// view showing the embedded front end from the program's own scheme, the
// command channel (a script message handler with reply), events to the page,
// and the refusal of every navigation away from our own pages.
//
// The shell is assembled like a builder: plug-ins, the setup hook and the
// command handler are given first, then it is built from the application
// context and run. Running creates the window on the loop's first turn and
// only then calls the setup hook, so a command the page sends meanwhile waits
// on the main thread until the shared state exists.
//
// This folder is the only place that includes GTK or WebKit.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_context.h"
#include "core/result.h"
#include "shell/invoke.h"

namespace kovalo::platform {

struct ShellOptions {
    // The web view's storage (local storage, caches); none keeps the web
    // view's own default.
    std::optional<std::filesystem::path> web_data_dir;
    // Lets WebKitWebDriver drive the main window. Never set by the release
    // executable.
    bool automation = false;
    // A development server to load the page from instead of the embedded
    // files. Never set by the release executable.
    std::optional<std::string> dev_url;
};

using SetupHook = std::function<Result<void, std::string>()>;

class WebShell {
public:
    // The defaults: a new per-launch invoke key from the system's random
    // source; fails only when that source fails.
    static Result<std::unique_ptr<WebShell>, std::string> create();
    ~WebShell();
    WebShell(const WebShell&) = delete;
    WebShell& operator=(const WebShell&) = delete;

    void add_plugin(shell::Plugin plugin);
    void set_setup_hook(SetupHook hook);
    void set_command_handler(shell::CommandHandler handler);

    // Takes the context and opens the display; fails when there is none.
    Result<void, std::string> build(config::AppContext context, ShellOptions options);

    // Runs the event loop: the exit code when it ends (0 once the window is
    // closed), or the start-up failure's text.
    Result<int, std::string> run();

    // Sends one event to the page, from any thread; delivered on the main
    // thread in the order sent. Events before the window exists are dropped.
    void emit(std::string_view event, std::string payload_json);

    // The application's own origin, "kovalo://localhost".
    static std::string_view origin();

    struct Impl;

private:
    WebShell();
    std::unique_ptr<Impl> impl_;
};

// The dialog plug-in: "plugin:dialog|open" (a folder chooser; cancelling
// answers null). Its dialogs are children of the shell's main window.
shell::Plugin dialog_plugin();

}  // namespace kovalo::platform
