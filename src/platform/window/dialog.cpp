// The dialog plug-in: the folder chooser the settings page opens for its
// export folder.
#include <gtk/gtk.h>

#include <string>

#include "platform/window/main_thread.h"
#include "platform/window/web_shell.h"

namespace kovalo::platform {

namespace {

// Carries the responder from open_folder_dialog to the "response" handler, which runs after that
// function has returned. The handler deletes it once it has answered.
struct PendingChoice {
    shell::Respond respond;
};

// Reads the options leniently: a missing one, or one of the wrong type, keeps its default. Only an
// explicit multiple=true or directory=false is refused.
void open_folder_dialog(shell::PluginCall& call) {
    const nlohmann::json* options = nullptr;
    if (auto it = call.args.find("options"); it != call.args.end() && it->is_object()) options = &*it;
    std::string title = "Select a folder";
    std::string start;
    bool directory = true;
    if (options != nullptr) {
        if (auto t = options->find("title"); t != options->end() && t->is_string()) title = t->get<std::string>();
        if (auto p = options->find("defaultPath"); p != options->end() && p->is_string()) start = p->get<std::string>();
        if (auto d = options->find("directory"); d != options->end() && d->is_boolean()) directory = d->get<bool>();
        if (auto m = options->find("multiple"); m != options->end() && m->is_boolean() && m->get<bool>())
            return call.respond(shell::Answer::reject("choosing several folders is not supported"));
    }
    if (!directory) return call.respond(shell::Answer::reject("only a folder can be chosen"));

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), window_detail::main_window(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    // Moving the responder out of the call lets the answer outlive the call object, which the
    // invoker keeps on its stack.
    auto* pending = new PendingChoice{std::move(call.respond)};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                         auto* pending = static_cast<PendingChoice*>(data);
                         std::string answer = "null";
                         // Cancel, Escape or closing the chooser leaves the answer at null; so
                         // does an accepted choice that has no local path.
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                 // The answer must be JSON text, so the path is quoted and
                                 // escaped: /home/a becomes "/home/a" with its quotes.
                                 answer = nlohmann::json(std::string(path)).dump();
                                 g_free(path);
                             }
                         }
                         pending->respond(shell::Answer::resolve(std::move(answer)));
                         delete pending;
                         // Drops the reference that gtk_file_chooser_native_new gave us. Nothing
                         // else here owns the dialog, so it has to stay alive until this point.
                         g_object_unref(d);
                     }),
                     pending);
    // Returns at once, without a nested loop; the page gets its answer from the handler above.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

shell::Plugin dialog_plugin() {
    return shell::Plugin{"dialog", {{"plugin:dialog|open", open_folder_dialog}}};
}

}  // namespace kovalo::platform
