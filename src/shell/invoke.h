// The native end of the page's command channel, without the web view: what
// the shell does with one message once it has read it.
//
// A message carries a command name, the per-launch invoke key and the JSON
// text of the argument object. It is answered exactly once with an envelope,
// {"ok": VALUE} or {"err": "TEXT"}, which the page's invoke turns into
// resolve or reject with the plain string. Checks, in order:
//   1. the key, compared in constant time (a page without it is not ours);
//   2. the calling page is the application's own origin in the window "main";
//   3. the shell's own upload calls (shell/uploads.h) are answered only for
//      the window "main" and are in no grant;
//   4. a "plugin:" name must be granted to that window and have a row in the
//      plug-in table; any other name goes to the command handler, which may
//      answer later from another thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/grant.h"
#include "shell/uploads.h"

namespace kovalo::shell {

// One answer: the JSON text of the value when ok, else the message itself.
struct Answer {
    bool ok = true;
    std::string text;

    static Answer resolve(std::string json) { return Answer{true, std::move(json)}; }
    static Answer reject(std::string message) { return Answer{false, std::move(message)}; }
};

// {"ok":VALUE} or {"err":"TEXT"}.
std::string envelope_json(const Answer& answer);

// May be called on any thread, exactly once per call.
using Respond = std::function<void(Answer)>;

// Takes a finished upload for a byte argument {"$upload": "ID"}.
using TakeUpload = std::function<Result<std::vector<uint8_t>, std::string>(std::string_view id)>;

// The application's commands: false when no command has this name. The
// handler reads the arguments, and takes their uploads, before it returns.
using CommandHandler =
    std::function<bool(std::string_view name, std::string_view args_json, const TakeUpload& uploads, Respond respond)>;

// One platform call as a plug-in row receives it.
struct PluginCall {
    std::string_view name;        // "plugin:app|version"
    const nlohmann::json& args;   // the argument object
    Respond respond;
};

// One row of the plug-in table: an invoke name and what answers it.
struct PluginCommand {
    std::string name;
    std::function<void(PluginCall&)> run;
};

struct Plugin {
    std::string name;  // "updater", "process", "opener", "dialog"
    std::vector<PluginCommand> commands;
};

struct InvokeMessage {
    std::string_view cmd;
    std::string_view key;
    std::string_view args;
    // An upload chunk's Base64, carried beside the argument text so that the
    // page does not copy it into a JSON text; absent on every other call.
    std::optional<std::string_view> chunk = std::nullopt;
};

struct CallOrigin {
    std::string window_label;
    bool own_origin = false;
};

class Invoker {
public:
    Invoker(std::string key, config::CapabilityGrant grant, std::vector<Plugin> plugins, CommandHandler commands);

    // Answers through `reply` with the envelope's JSON text.
    void invoke(const InvokeMessage& message, const CallOrigin& origin, std::function<void(std::string)> reply) const;

    // A row added after construction replaces a row of the same name.
    void add_plugin(Plugin plugin);

    // The page's pending uploads; the shell clears them when the page goes.
    UploadStore& uploads() const { return uploads_; }

private:
    const PluginCommand* find_plugin_command(std::string_view name) const;
    void upload_call(const InvokeMessage& message, const Respond& respond) const;

    std::string key_;
    config::CapabilityGrant grant_;
    std::vector<Plugin> plugins_;
    CommandHandler commands_;
    mutable UploadStore uploads_;
};

// Texts of refused calls.
inline constexpr std::string_view kBadKeyMessage = "The call carries no valid invoke key";
inline constexpr std::string_view kForeignOriginMessage = "Calls are accepted only from the application's own page";
std::string not_granted_message(std::string_view name, std::string_view window_label);
std::string command_not_found_message(std::string_view name);

}  // namespace kovalo::shell
