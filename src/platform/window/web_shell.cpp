/*
 * Runs the GTK main loop with one window and one web view, and carries calls between the page and
 * the command handlers. build() stores the context and makes the invoker, run() starts the loop,
 * and its first turn creates the window and then calls the setup hook. A message from the page
 * goes through receive() to the invoker, and its reply is brought back to the main thread, where
 * the web view is used. Events take the opposite path, from emit() through the main-thread queue
 * to deliver(). Plug-ins, hook and handler must be set before build(), and build() must succeed
 * before run().
 */
#include "platform/window/web_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/crash_reporter.h"
#include "platform/random.h"
#include "platform/window/main_thread.h"
#include "shell/core_plugin.h"
#include "shell/invoke_key.h"
#include "shell/page_scripts.h"

namespace kovalo::platform {

namespace window_detail {

namespace {
// Set by build(). Until then it is the id of no thread, so on_main_thread() is false everywhere.
std::thread::id g_main_thread;
// Borrowed, not owned: the pointer is stored without taking a reference.
GtkWindow* g_main_window = nullptr;
}  // namespace

// The work is moved to the heap because it runs after this call returns. GLib calls the last
// lambda when the source is removed, and that frees it. All work is queued at one priority, which
// is what keeps it in order.
void post_to_main(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Runs once; returning G_SOURCE_CONTINUE would repeat the same work on every turn of
            // the loop.
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }
GtkWindow* main_window() { return g_main_window; }
void set_main_window(GtkWindow* window) { g_main_window = window; }

}  // namespace window_detail

using window_detail::on_main_thread;
using window_detail::post_to_main;

namespace {

constexpr const char* kScheme = "kovalo";
constexpr std::string_view kOrigin = "kovalo://localhost";

// Exactly this origin: "kovalo://localhost.example" is another one.
bool has_origin(std::string_view uri, std::string_view origin) {
    if (origin.empty() || !uri.starts_with(origin)) return false;
    const std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest[0] == '/';
}

bool is_own_origin(std::string_view uri) { return has_origin(uri, kOrigin); }

// The first of the locale names GLib reads (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG) as a language tag.
std::string preferred_language() {
    // The array belongs to GLib and is not freed here. "C" stands in when there is no name at all.
    const gchar* const* names = g_get_language_names();
    return shell::web_language_from_locale(names != nullptr && names[0] != nullptr ? names[0] : "C");
}

// The string member `name`; nothing when it is absent or not a string.
std::optional<std::string> optional_string_property(JSCValue* object, const char* name) {
    // An absent member comes back as a JavaScript undefined value, which fails the string test
    // below. The returned reference is ours and is dropped on every path.
    JSCValue* v = jsc_value_object_get_property(object, name);
    std::optional<std::string> out;
    if (v != nullptr && jsc_value_is_string(v)) {
        gchar* s = jsc_value_to_string(v);
        out = s;
        g_free(s);
    }
    if (v != nullptr) g_object_unref(v);
    return out;
}

// Turns a missing member into an empty string. Where missing and empty must be told apart, as for
// the upload chunk, the optional form is used instead.
std::string string_property(JSCValue* object, const char* name) {
    return optional_string_property(object, name).value_or(std::string());
}

}  // namespace

// The state behind WebShell. GTK and WebKit callbacks receive a plain pointer to it, so it must
// stay at one address and outlive the loop and the work queued on it.
struct WebShell::Impl {
    // Given both to the invoker and to the bridge script, so that the key the page sends can be
    // compared with the one expected.
    std::string invoke_key;
    std::vector<shell::Plugin> plugins;
    SetupHook setup;
    shell::CommandHandler commands;

    // Filled by build() and dereferenced unchecked afterwards. The assets and the icon pixels are
    // read from it for as long as the window lives.
    std::optional<config::AppContext> context;
    ShellOptions options;
    std::unique_ptr<shell::Invoker> invoker;
    std::string policy;

    GMainLoop* loop = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    GdkPixbuf* icon = nullptr;
    int exit_code = 0;
    // When set, run() returns this text as an error and the exit code is not used.
    std::optional<std::string> failure;

    // Only asks the loop to stop; run() returns once the current callback is done. The code is
    // stored first, so run() finds it.
    void quit(int code) {
        exit_code = code;
        if (loop != nullptr) g_main_loop_quit(loop);
    }

    void create_window();
    void first_turn();
    void serve(WebKitURISchemeRequest* request);
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);
    gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    // A script is dropped while there is no view. The length -1 means the text is NUL-terminated,
    // and no callback is given, so its result is not looked at.
    void deliver(const std::string& script) {
        if (view != nullptr) webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    std::string page_uri() const {
        const auto& w = *context->window("main");
        if (options.dev_url) return *options.dev_url;
        return std::string(kOrigin) + "/" + w.url;
    }
    // Judges the address the view shows at this moment, so it has to be asked when a message
    // arrives, not when it is answered. No address yet counts as foreign.
    bool from_own_page() const {
        const gchar* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
        if (uri == nullptr) return false;
        return is_own_origin(uri) || (options.dev_url && has_origin(uri, *options.dev_url));
    }
};

WebShell::WebShell() : impl_(std::make_unique<Impl>()) {}
WebShell::~WebShell() = default;

Result<std::unique_ptr<WebShell>, std::string> WebShell::create() {
    SystemRandom random;
    KV_TRY(std::string key, shell::make_invoke_key(random));
    // The constructor is private, which std::make_unique cannot reach, so new is used here.
    std::unique_ptr<WebShell> shell(new WebShell());
    shell->impl_->invoke_key = std::move(key);
    return shell;
}

std::string_view WebShell::origin() { return kOrigin; }

void WebShell::add_plugin(shell::Plugin plugin) { impl_->plugins.push_back(std::move(plugin)); }
void WebShell::set_setup_hook(SetupHook hook) { impl_->setup = std::move(hook); }
void WebShell::set_command_handler(shell::CommandHandler handler) { impl_->commands = std::move(handler); }

Result<void, std::string> WebShell::build(config::AppContext context, ShellOptions options) {
    // This ties the shell to the calling thread: run() must be called on the same one, or replies
    // would be taken to be on the main thread when they are not.
    window_detail::g_main_thread = std::this_thread::get_id();
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (a graphical session is needed)");
    if (context.window("main") == nullptr) return fail("the configuration has no window \"main\"");
    // Policy, version and grant are read from the context before it is moved into impl_ further
    // down.
    impl_->policy = context.policy();
    // The shell's own calls first: a plug-in added later may replace a row.
    std::vector<shell::Plugin> plugins{shell::core_plugin(context.identity.version)};
    // Leaves moved-from entries in impl_->plugins, and the invoker copies the command handler as
    // it is now. A plug-in or handler set after build() therefore has no effect.
    for (auto& p : impl_->plugins) plugins.push_back(std::move(p));
    impl_->invoker = std::make_unique<shell::Invoker>(impl_->invoke_key, context.grant, std::move(plugins),
                                                      impl_->commands);
    impl_->context.emplace(std::move(context));
    impl_->options = std::move(options);
    return {};
}

// The script is built on the calling thread; only its delivery waits for the loop. The queued work
// holds a plain pointer to Impl, so the shell must outlive whatever is still queued.
void WebShell::emit(std::string_view event, std::string payload_json) {
    std::string script = shell::event_script(event, payload_json);
    Impl* impl = impl_.get();
    post_to_main([impl, script = std::move(script)] { impl->deliver(script); });
}

Result<int, std::string> WebShell::run() {
    Impl* impl = impl_.get();
    impl->loop = g_main_loop_new(nullptr, FALSE);
    // High priority puts the first turn ahead of work that post_to_main queued earlier at default
    // priority, so the window is created before that work runs.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            static_cast<Impl*>(data)->first_turn();
            return G_SOURCE_REMOVE;
        },
        impl, nullptr);
    g_main_loop_run(impl->loop);
    // Checked before the exit code: a failed setup hook also stores 101, but the caller gets the
    // text.
    if (impl->failure) return fail(*impl->failure);
    return impl->exit_code;
}

// Window and setup hook run within one callback. The loop cannot dispatch a page message between
// them, so no command runs before the hook has finished.
void WebShell::Impl::first_turn() {
    create_window();
    if (setup) {
        if (auto done = setup(); !done.ok()) {
            failure = "Failed to setup app: error encountered during setup hook: " + done.error();
            quit(101);
        }
    }
}

void WebShell::Impl::create_window() {
    // Makes a second call harmless: the automation handler below calls this again just to obtain
    // the view.
    if (window != nullptr) return;
    const config::WindowConfig& w = *context->window("main");

    WebKitWebsiteDataManager* data_manager = nullptr;
    if (options.web_data_dir) {
        const std::string base = options.web_data_dir->string();
        const std::string cache = (*options.web_data_dir / "cache").string();
        // Not ephemeral and with a folder of its own: local storage lasts
        // across starts only so.
        data_manager = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                       cache.c_str(), nullptr);
        // The web context takes its own reference to the data manager, so ours is dropped right
        // after.
        web_context = webkit_web_context_new_with_website_data_manager(data_manager);
        g_object_unref(data_manager);
    } else {
        web_context = webkit_web_context_new();
    }

    const std::string language = preferred_language();
    const gchar* languages[] = {language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(web_context, languages);

    // The scheme has to be known to the context before the page is loaded at the end of this
    // function, or the first request would have no handler.
    webkit_web_context_register_uri_scheme(
        web_context, kScheme,
        [](WebKitURISchemeRequest* request, gpointer data) { static_cast<Impl*>(data)->serve(request); }, this,
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Secure: the clipboard and other APIs need a secure context. CORS-enabled:
    // the bundler marks its module script crossorigin.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    if (options.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Kovalo");
                             webkit_application_info_set_version(info, 1, 0, 0);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             // The session signal gets the same Impl pointer as the outer one. The
                             // view handed back must have been created as controlled by
                             // automation, which the construction below takes from the same
                             // option.
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                                  auto* impl = static_cast<Impl*>(d);
                                                  impl->create_window();
                                                  return impl->view;
                                              }),
                                              data);
                         }),
                         this);
    }

    // The manager is filled before the view exists, so the first page already finds the bridge and
    // the message channel.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string bridge = shell::bridge_script(invoke_key);
    // Injected at document start, so the bridge is there before any of the page's scripts run.
    // Only the top frame gets it; frames inside the page do not receive the invoke key.
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so no message can arrive unheard. The detail
    // after "::" must equal the registered name. Returning TRUE tells WebKit that the reply will
    // be given, possibly later.
    g_signal_connect(content, "script-message-with-reply-received::kovalo",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         static_cast<Impl*>(data)->receive(message, reply);
                         return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kovalo", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

    // Built with g_object_new because the web context and the automation flag can only be set at
    // construction. The view holds its own references to settings and content manager, so ours are
    // released next.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                        content, "settings", settings, "is-controlled-by-automation",
                                        options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) -> gboolean { return static_cast<Impl*>(data)->decide(decision, type); }),
                     this);
    // A page that goes (reload, navigation, a crashed web process) leaves its
    // pending uploads behind: nobody can name them any more.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         // Waits for the commit, not the start of a load: a navigation that
                         // decide() refuses never commits, and the page that stays keeps its
                         // uploads.
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(data)->invoker->uploads().clear();
                     }),
                     this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                         static_cast<Impl*>(data)->invoker->uploads().clear();
                     }),
                     this);
    // No new windows: window.open gives null.
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    // WebDriver's Close Window arrives as the view's close; a person's close
    // as the window's delete-event. Either ends the program.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) { static_cast<Impl*>(data)->quit(0); }),
                     this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED) add_shell_breadcrumb("page loaded");
                     }),
                     nullptr);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
    gtk_window_set_resizable(GTK_WINDOW(window), w.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), w.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window), w.closable ? TRUE : FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), w.always_on_top ? TRUE : FALSE);
    const config::Icon& i = context->default_icon;
    // Without pixels the window keeps the default icon. The data is 8-bit RGBA with no padding
    // between rows, so a 32-pixel-wide icon has rows of 32 * 4 = 128 bytes.
    if (!i.rgba.empty()) {
        // The context lives until the process ends, so the pixels need no copy.
        icon = gdk_pixbuf_new_from_data(i.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, i.width, i.height, i.width * 4,
                                        nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(window), icon);
    }
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<Impl*>(data)->quit(0);
                         // TRUE stops GTK from destroying the window itself; it stays valid while
                         // the loop winds down.
                         return TRUE;
                     }),
                     this);
    // The container takes over the view's floating reference, so there is no unref for the view
    // here.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    window_detail::set_main_window(GTK_WINDOW(window));
    if (w.visible) gtk_widget_show_all(window);
    if (w.maximized) gtk_window_maximize(GTK_WINDOW(window));
    add_shell_breadcrumb("window created");

    // Loading comes last, when the scheme, the bridge and the signal handlers are all in place.
    const std::string uri = page_uri();
    webkit_web_view_load_uri(view, uri.c_str());
}

// Answers one request for the program's own scheme from the embedded assets. Each path through it
// finishes the request once, either with an error or with a response.
void WebShell::Impl::serve(WebKitURISchemeRequest* request) {
    auto refuse = [&](const char* why) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    // Only our own view reads our files.
    if (webkit_uri_scheme_request_get_web_view(request) != view) return refuse("not served to this view");
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    auto served = config::serve_asset(context->assets, path != nullptr ? path : "/");
    if (!served) return refuse("not found");

    // WebKit may read the stream after this function has returned, so the bytes move to a heap
    // vector. The GBytes points into it and deletes it when its last reference goes.
    auto* bytes_owner = new std::vector<uint8_t>(std::move(served->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(bytes_owner->data(), bytes_owner->size(),
                                               [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
                                               bytes_owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // The bundler writes UTF-8; without the charset a frame showing a
    // script as text would read it as Latin-1.
    std::string type(served->content_type);
    // "text/html" becomes "text/html; charset=utf-8", while "image/png" stays as it is.
    if (type.starts_with("text/")) type += "; charset=utf-8";
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (served->is_page()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    // The response takes ownership of the headers, which is why they are not released with the
    // other objects below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// TRUE means the decision was made here; FALSE leaves it to WebKit. Addresses such as
// "about:blank" have neither accepted origin, so navigating to them is refused as well.
gboolean WebShell::Impl::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const bool ours = uri != nullptr && (is_own_origin(uri) || (options.dev_url && has_origin(uri, *options.dev_url)));
            // Links that leave the application go through the opener; a file
            // dropped outside the page's drop zone must not replace the page.
            if (ours) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        // Response decisions end up here and get WebKit's default treatment.
        default:
            return FALSE;
    }
}

void WebShell::Impl::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    std::string cmd, key, args;
    std::optional<std::string> chunk;
    // A message that is not an object leaves all the strings empty and still goes to the invoker,
    // so the page gets an answer from there.
    if (jsc_value_is_object(message)) {
        cmd = string_property(message, "cmd");
        key = string_property(message, "key");
        args = string_property(message, "args");
        chunk = optional_string_property(message, "chunk");
    }
    JSCContext* js = jsc_value_get_context(message);
    // The context is borrowed from the message and the reply from the signal. Both are kept alive
    // for an answer that may come much later, and finish() drops them again, so answer must be
    // called exactly once.
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    auto answer = [js, reply](std::string envelope) {
        auto finish = [js, reply, envelope = std::move(envelope)] {
            JSCValue* value = jsc_value_new_from_json(js, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        };
        // The reply belongs to the main thread; asynchronous commands answer
        // from the pool.
        if (on_main_thread()) finish();
        else post_to_main(std::move(finish));
    };
    // The origin is fixed here, on arrival; a navigation that happens while the command runs does
    // not change it.
    const shell::CallOrigin origin{"main", from_own_page()};
    std::optional<std::string_view> chunk_view;
    // Points into the local chunk, so it is valid only until invoke() returns. A missing chunk
    // stays distinct from an empty one.
    if (chunk) chunk_view = *chunk;
    invoker->invoke(shell::InvokeMessage{cmd, key, args, chunk_view}, origin, std::move(answer));
}

}  // namespace kovalo::platform
