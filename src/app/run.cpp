// The start-up sequence, in the order the steps must happen: the window
// exists before the setup hook runs, and the hook runs on the loop's first
// turn, so that a failing store start still shows the window first.
#include "app/run.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/plugins.h"
#include "commands/state_registry.h"
#include "config/build_settings.h"
#include "core/json_write.h"
#include "lib/dispatcher.h"
#include "lib/setup.h"
#include "platform/app_dirs.h"
#include "platform/crash_client.h"
#include "platform/crash_reporter.h"
#include "platform/credential_store.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/window/web_shell.h"

namespace kovalo::app {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void stop_start_up(const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
    platform::exit_immediately(101);
}

// Background work's events go to the page through the shell.
class PageEvents final : public commands::EventSink {
public:
    explicit PageEvents(platform::WebShell& shell) : shell_(shell) {}
    void emit(std::string_view event, const OrderedJson& payload) override {
        shell_.emit(event, compact_json_text(payload));
    }

private:
    platform::WebShell& shell_;
};

}  // namespace

Result<config::AppContext, std::string> run_context_builder_thread(config::EmbeddedAssetTable assets) {
    return config::build_generated_context(std::move(assets));
}

void run(const RunOptions& options, const config::EmbeddedAssetTable& assets) {
    // Everything made here lives until the process ends and is never
    // destroyed: the exit is immediate.
    auto created = platform::WebShell::create();
    if (!created.ok()) stop_start_up("error while running the application: " + created.error());
    platform::WebShell& shell = *std::move(created).value().release();

    auto* shell_ptr = &shell;
    auto updater = std::make_shared<UpdaterSlot>();
    shell.add_plugin(updater_plugin(
        updater, [shell_ptr](std::string_view event, std::string payload) { shell_ptr->emit(event, std::move(payload)); }));
    shell.add_plugin(process_plugin());
    shell.add_plugin(opener_plugin(config::build_capability_grant().opener_scope));
    shell.add_plugin(platform::dialog_plugin());

    auto* states = new commands::StateRegistry();
    auto* credentials = new platform::SecretServiceStore();
    auto* random = new platform::SystemRandom();
    // Starts only with the stored consent and a DSN built in.
    auto* crash_reporter = new platform::HttpCrashReporter();
    auto* services = new lib::SetupServices(*credentials, *random, *crash_reporter);
    services->crash_report_dsn = std::string(config::build::kCrashReportDsn);
    shell.set_setup_hook([services, states]() { return lib::setup_app(*services, *states); });

    auto* events = new PageEvents(shell);
    auto* dispatcher = new lib::Dispatcher(*states, *events);
    shell.set_command_handler([dispatcher](std::string_view name, std::string_view args,
                                           const shell::TakeUpload& uploads, shell::Respond respond) {
        return dispatcher->dispatch_text(
            name, args,
            [respond = std::move(respond)](lib::Answer a) {
                respond(a.ok ? shell::Answer::resolve(std::move(a.text)) : shell::Answer::reject(std::move(a.text)));
            },
            uploads);
    });

    std::optional<Result<config::AppContext, std::string>> built;
    auto joined = platform::run_on_thread_with_stack(kContextThreadStack,
                                                     [&] { built.emplace(run_context_builder_thread(assets)); });
    if (!joined.ok()) stop_start_up(joined.error());
    if (!built || !built->ok())
        stop_start_up("the generated application context panicked during creation" +
                      (built ? ": " + built->error() : std::string()));
    config::AppContext context = std::move(*built).value();
    updater->updater = std::make_unique<platform::Updater>(updater_settings(context));

    platform::ShellOptions shell_options;
    // The web view keeps its storage beside the database. When the folder
    // cannot even be named, the setup hook reports it after the window opens.
    if (auto dir = platform::app_data_dir(); dir.ok()) shell_options.web_data_dir = *dir / "webview";
    shell_options.automation = options.automation;
    if (options.development_server) shell_options.dev_url = context.build.dev_url;
    if (auto b = shell.build(std::move(context), std::move(shell_options)); !b.ok())
        stop_start_up("error while running the application: " + b.error());

    auto code = shell.run();
    if (!code.ok()) stop_start_up(code.error());
    platform::exit_immediately(*code);
}

}  // namespace kovalo::app
