// The native end of the command channel without a web view: the key, the
// origin, the grant and the plug-in table decide what a message reaches.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/grant.h"
#include "shell/core_plugin.h"
#include "shell/invoke.h"
#include "shell/invoke_key.h"
#include "shell/page_scripts.h"

namespace kovalo::shell {
namespace {

// Sends messages through a real Invoker and compares the JSON envelope that comes back with the
// expected text. Names that start with "plugin:" take the route of grant, window and plug-in
// table, with the upload calls answered by the shell itself, while other names go to the
// application handler. Every Invoke test builds its own Channel, so listener and upload ids start
// again at 1, and later calls in a test rely on the ids that earlier ones used up. The remaining
// tests check the envelope, the key, the language tag and the generated scripts directly, without
// a Channel.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// The handlers capture `this`, so a Channel has to stay where it was built; a copy would still
// record into the first one. The two vectors stand before the invoker so that they exist before it
// and outlive it.
struct Channel {
    std::vector<std::pair<std::string, std::string>> commands_seen;  // name, args
    std::vector<std::string> plugin_args_seen;
    Invoker invoker;

    Channel()
        : invoker(std::string(kKey), config::build_capability_grant(),
                  {core_plugin("1.0.0"),
                   Plugin{"opener",
                          {{"plugin:opener|open_url",
                            [this](PluginCall& c) {
                                // The arguments are already parsed here, so what is recorded is
                                // the JSON written out again, not the text the caller sent.
                                plugin_args_seen.push_back(c.args.dump());
                                c.respond(Answer::resolve("null"));
                            }}}}},
                  [this](std::string_view name, std::string_view args, const TakeUpload& uploads, Respond respond) {
                      if (name == "take_upload") {
                          // Reads {"id": "..."} and answers the bytes' count, as a byte argument would take them.
                          auto id = nlohmann::json::parse(args).at("id").get<std::string>();
                          // Fetching the bytes also uses the upload up, so a second take_upload
                          // with the same id gets the store's error text, which is passed on as
                          // the rejection.
                          auto bytes = uploads(id);
                          if (!bytes.ok()) respond(Answer::reject(bytes.error()));
                          else respond(Answer::resolve(std::to_string(bytes.value().size())));
                          // True means the command was recognised, even when it was answered with
                          // a rejection.
                          return true;
                      }
                      // Returning false without calling respond leaves the reply to the invoker,
                      // which answers "Command ... not found". Responding here as well would break
                      // the rule of one reply per call.
                      if (name != "get_settings" && name != "health_check") return false;
                      commands_seen.emplace_back(std::string(name), std::string(args));
                      respond(Answer::resolve(R"({"ok":true})"));
                      return true;
                  }) {}

    // The defaults describe a message that passes the channel checks, so a test of a refusal
    // changes just the part it is about.
    std::string call(std::string_view cmd, std::string_view args = "{}", std::string_view key = kKey,
                     CallOrigin origin = {"main", true}, std::optional<std::string_view> chunk = std::nullopt) {
        std::optional<std::string> reply;
        int replies = 0;
        // The callback writes to locals of this function, so the reply has to come before invoke
        // returns. A handler that answered later could not be tested with this helper.
        invoker.invoke(InvokeMessage{cmd, key, args, chunk}, origin, [&](std::string r) {
            reply = std::move(r);
            ++replies;
        });
        // Catches a message that is answered twice as well as one that is never answered.
        EXPECT_EQ(replies, 1) << cmd;
        return reply.value_or("<no reply>");
    }
};

// Expected errors go through the real envelope_json, so quotes in a message are escaped the same
// way on both sides. The envelope's own form is pinned by literal texts in the Envelope test.
std::string err(std::string_view text) { return envelope_json(Answer::reject(std::string(text))); }

TEST(Invoke, ApplicationCommandsGoToTheHandlerWithoutTheGrant) {
    Channel ch;
    // The handler's text is placed under "ok" as JSON, not as a string, so {"ok":true} comes back
    // nested as {"ok":{"ok":true}}.
    EXPECT_EQ(ch.call("get_settings", R"({"a":1})"), R"({"ok":{"ok":true}})");
    ASSERT_EQ(ch.commands_seen.size(), 1u);
    EXPECT_EQ(ch.commands_seen[0].second, R"({"a":1})");
    EXPECT_EQ(ch.call("no_such_command"), err("Command no_such_command not found"));
}

TEST(Invoke, AWrongOrMissingKeyOrAForeignPageReachesNothing) {
    Channel ch;
    // Has the right length, so a check of the length alone would not refuse it.
    const std::string wrong(kKey.size(), '0');
    // The 31-digit prefix shows that a partial match is refused, and the upper-case form that the
    // key is compared as text, not as a hex value.
    for (std::string_view key : {std::string_view(""), std::string_view(wrong), kKey.substr(0, 31),
                                 std::string_view("0123456789ABCDEF0123456789ABCDEF")}) {
        // Both routes are tried with every bad key, since the check has to come before the split
        // into application and plug-in commands.
        EXPECT_EQ(ch.call("health_check", "{}", key), err(kBadKeyMessage)) << key;
        EXPECT_EQ(ch.call("plugin:app|version", "{}", key), err(kBadKeyMessage)) << key;
    }
    EXPECT_EQ(ch.call("health_check", "{}", kKey, {"main", false}), err(kForeignOriginMessage));
    EXPECT_EQ(ch.call("plugin:app|version", "{}", kKey, {"main", false}), err(kForeignOriginMessage));
    EXPECT_TRUE(ch.commands_seen.empty());
}

TEST(Invoke, PlatformCallsNeedTheGrantTheWindowAndARow) {
    Channel ch;
    EXPECT_EQ(ch.call("plugin:app|version"), R"({"ok":"1.0.0"})");
    // The origin is accepted and the command is the one that just worked for "main"; the window's
    // label alone makes the difference.
    EXPECT_EQ(ch.call("plugin:app|version", "{}", kKey, {"other", true}),
              err("plugin:app|version not allowed on window \"other\""));
    // open_path is refused although open_url of the same plug-in is allowed below: the grant works
    // by command, not by plug-in.
    for (const char* name : {"plugin:window|set_title", "plugin:window|close", "plugin:opener|open_path"})
        EXPECT_EQ(ch.call(name), err(std::string(name) + " not allowed on window \"main\"")) << name;
    // Granted, but no plug-in answers it here.
    EXPECT_EQ(ch.call("plugin:process|restart"), err("plugin:process|restart is not available"));
    EXPECT_EQ(ch.call("plugin:opener|open_url", R"({"url":"https://example.com"})"), R"({"ok":null})");
    EXPECT_EQ(ch.plugin_args_seen, std::vector<std::string>{R"({"url":"https://example.com"})"});
    EXPECT_EQ(ch.call("plugin:opener|open_url", "{not json"), err("malformed arguments for plugin:opener|open_url"));
}

TEST(Invoke, APluginAddedLaterReplacesARow) {
    Channel ch;
    // The new plug-in has another name than the one it overrides, so the full command name decides
    // which row is replaced.
    ch.invoker.add_plugin(Plugin{"later", {{"plugin:app|version", [](PluginCall& c) {
                                                 c.respond(Answer::resolve("\"2.0.0\""));
                                             }}}});
    EXPECT_EQ(ch.call("plugin:app|version"), R"({"ok":"2.0.0"})");
}

TEST(Invoke, EventListenersAreAcknowledgedWithFreshIds) {
    Channel ch;
    EXPECT_EQ(ch.call("plugin:event|listen", R"({"event":"backtest:complete","target":{"kind":"Any"},"handler":3})"),
              R"({"ok":1})");
    // Ids are counted over all events, not per event name, so the second listener gets 2.
    EXPECT_EQ(ch.call("plugin:event|listen", R"({"event":"backtest:error","target":{"kind":"Any"},"handler":4})"),
              R"({"ok":2})");
    EXPECT_EQ(ch.call("plugin:event|unlisten", R"({"event":"backtest:error","eventId":2})"), R"({"ok":null})");
    EXPECT_EQ(ch.call("plugin:event|listen", R"({"event":"bad name!"})"), err("invalid event name"));
    EXPECT_EQ(ch.call("plugin:event|listen", "{}"), err("invalid event name"));
}

TEST(Invoke, UploadCallsPassTheChannelChecksAndFeedTheCommandThatNamesThem) {
    Channel ch;
    // Three begin calls, each wrong in one respect: key, origin, window. The pending count after
    // them shows that none reserved a buffer.
    EXPECT_EQ(ch.call("plugin:__upload|begin", R"({"size":6})", "", {"main", true}), err(kBadKeyMessage));
    EXPECT_EQ(ch.call("plugin:__upload|begin", R"({"size":6})", kKey, {"main", false}), err(kForeignOriginMessage));
    EXPECT_EQ(ch.call("plugin:__upload|begin", R"({"size":6})", kKey, {"other", true}),
              err("plugin:__upload|begin not allowed on window \"other\""));
    EXPECT_EQ(ch.invoker.uploads().pending(), 0u);
    // The shell's own: no grant names them, for any window.
    const auto grant = config::build_capability_grant();
    for (std::string_view name : {kUploadBegin, kUploadAppend, kUploadDiscard}) {
        EXPECT_FALSE(grant.allows(name, "main", true)) << name;
        // Without its seven-character "plugin:" prefix the name takes the application route, where
        // the handler does not know it.
        EXPECT_EQ(ch.call(name.substr(std::string_view("plugin:").size()), "{}"),
                  err("Command " + std::string(name.substr(7)) + " not found"));
    }

    // The id is still 1: the refused begin calls above used none up.
    const std::string id = ch.call("plugin:__upload|begin", R"({"size":6})");
    ASSERT_EQ(id, R"({"ok":"1"})");
    // Four Base64 characters without padding carry three bytes, so the second chunk is due at
    // offset 3 and the two together fill the announced 6.
    EXPECT_EQ(ch.call("plugin:__upload|append", R"({"upload":"1","offset":0,"chunk":"YWJj"})"), R"({"ok":null})");
    EXPECT_EQ(ch.call("plugin:__upload|append", R"({"upload":"1","offset":3,"chunk":"ZGVm"})"), R"({"ok":null})");
    EXPECT_EQ(ch.call("take_upload", R"({"id":"1"})"), R"({"ok":6})");
    EXPECT_EQ(ch.call("take_upload", R"({"id":"1"})"), err("unknown or already used upload \"1\""));
    EXPECT_EQ(ch.call("take_upload", R"({"id":"forged"})"), err("unknown or already used upload \"forged\""));

    EXPECT_EQ(ch.call("plugin:__upload|begin", R"({"size":-1})"), err("an upload needs its size in bytes"));
    EXPECT_EQ(ch.call("plugin:__upload|begin", "not json"), err("malformed arguments for plugin:__upload|begin"));
    // Refused on the announced size alone, before a chunk is sent.
    EXPECT_EQ(ch.call("plugin:__upload|begin", R"({"size":200000000})"),
              err("an upload of 200000000 bytes is over the limit of " + std::to_string(kMaxUploadBytes) + " bytes"));
    EXPECT_EQ(ch.call("plugin:__upload|append", R"({"offset":0,"chunk":"YWJj"})"), err("the call names no upload"));
    // The window check lets this name through, and it then fails because the upload calls have no
    // such verb.
    EXPECT_EQ(ch.call("plugin:__upload|rename", R"({"upload":"1"})"), err("plugin:__upload|rename is not available"));

    // A malformed chunk or a discard frees the upload.
    ASSERT_EQ(ch.call("plugin:__upload|begin", R"({"size":3})"), R"({"ok":"2"})");
    // A missing offset is an error and is not read as 0, even for a first chunk.
    EXPECT_EQ(ch.call("plugin:__upload|append", R"({"upload":"2","chunk":"YWJj"})"),
              err("an upload chunk needs its offset and its Base64 text"));
    EXPECT_EQ(ch.invoker.uploads().pending(), 0u);
    ASSERT_EQ(ch.call("plugin:__upload|begin", R"({"size":3})"), R"({"ok":"3"})");
    EXPECT_EQ(ch.call("plugin:__upload|discard", R"({"upload":"3"})"), R"({"ok":null})");
    // Discarding an id that is already gone succeeds too, so a caller may discard without knowing
    // the upload's state.
    EXPECT_EQ(ch.call("plugin:__upload|discard", R"({"upload":"3"})"), R"({"ok":null})");
    EXPECT_EQ(ch.call("take_upload", R"({"id":"3"})"), err("unknown or already used upload \"3\""));
    EXPECT_EQ(ch.invoker.uploads().pending(), 0u);
    // The page carries a chunk's Base64 beside the argument text; it is
    // checked and placed as one inside the arguments is.
    auto beside = [&](std::string_view args, std::string_view chunk) {
        // Here the arguments hold just the id and the offset, and the chunk travels as the
        // message's separate field.
        return ch.call("plugin:__upload|append", args, kKey, {"main", true}, chunk);
    };
    ASSERT_EQ(ch.call("plugin:__upload|begin", R"({"size":6})"), R"({"ok":"4"})");
    EXPECT_EQ(beside(R"({"upload":"4","offset":0})", "YWJj"), R"({"ok":null})");
    EXPECT_EQ(beside(R"({"upload":"4","offset":3})", "ZGVm"), R"({"ok":null})");
    EXPECT_EQ(ch.call("take_upload", R"({"id":"4"})"), R"({"ok":6})");
    ASSERT_EQ(ch.call("plugin:__upload|begin", R"({"size":6})"), R"({"ok":"5"})");
    EXPECT_EQ(beside(R"({"upload":"5","offset":0})", "YW*j"), err("upload \"5\": invalid Base64 text"));
    EXPECT_EQ(ch.invoker.uploads().pending(), 0u);
    ASSERT_EQ(ch.call("plugin:__upload|begin", R"({"size":3})"), R"({"ok":"6"})");
    // Eight characters decode to six bytes, twice the 3 announced.
    EXPECT_EQ(beside(R"({"upload":"6","offset":0})", "YWJjZGVm"),
              err("upload \"6\": more bytes arrived than the 3 announced"));
    // The last begin returned 6, so 7 was never handed out. The refusal must not create an upload
    // either.
    EXPECT_EQ(beside(R"({"upload":"7","offset":0})", "YWJj"), err("unknown or already used upload \"7\""));
    EXPECT_EQ(ch.invoker.uploads().pending(), 0u);
    // Upload calls never reach the application handler, and its take_upload branch returns before
    // anything is recorded.
    EXPECT_TRUE(ch.commands_seen.empty());
}

TEST(Envelope, OkCarriesTheValueErrCarriesTheTextAsAString) {
    EXPECT_EQ(envelope_json(Answer::resolve("[1,2]")), R"({"ok":[1,2]})");
    EXPECT_EQ(envelope_json(Answer::resolve("")), R"({"ok":null})");
    EXPECT_EQ(envelope_json(Answer::reject("a \"quoted\"\nline")), R"({"err":"a \"quoted\"\nline"})");
    EXPECT_EQ(envelope_json(Answer::reject("日本語")), R"({"err":"日本語"})");
}

// A predictable source: the bytes count up from 0xf0, so sixteen of them run exactly to 0xff. The
// counter carries on between calls, and a second fill would start at 0x00.
class CountingRandom final : public platform::RandomSource {
public:
    Result<void, std::string> fill(std::span<unsigned char> out) override {
        for (auto& b : out) b = next_++;
        return {};
    }

private:
    unsigned char next_ = 0xf0;
};

TEST(InvokeKey, ThirtyTwoLowerHexDigitsOfSixteenBytes) {
    CountingRandom random;
    auto key = make_invoke_key(random);
    ASSERT_TRUE(key.ok());
    // Each byte gives two digits, high half first, in the order the source filled them.
    EXPECT_EQ(*key, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    EXPECT_TRUE(invoke_key_matches(*key, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"));
    // Differs in the last digit only, so the comparison has to reach the end.
    EXPECT_FALSE(invoke_key_matches(*key, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfefe"));
    EXPECT_FALSE(invoke_key_matches("", ""));
}

TEST(PageScripts, LanguageTagFromTheLocale) {
    // The encoding after "." and the modifier after "@" are dropped and "_" becomes "-". "C" and
    // "POSIX" name no language and fall back to en-US.
    const std::pair<const char*, const char*> cases[] = {
        {"ja_JP.UTF-8", "ja-JP"}, {"ja_JP", "ja-JP"},   {"en_US.UTF-8", "en-US"}, {"de_DE@euro", "de-DE"},
        {"ja", "ja"},             {"C", "en-US"},       {"C.UTF-8", "en-US"},     {"POSIX", "en-US"},
        {"", "en-US"},            {"sr_RS.UTF-8@latin", "sr-RS"},
    };
    for (const auto& [locale, tag] : cases) EXPECT_EQ(web_language_from_locale(locale), tag) << locale;
}

TEST(PageScripts, EventCallAndBridgeAreQuotedScript) {
    // The && guard makes the script do nothing on a page that has not defined the receiver. The
    // payload goes in as a JSON literal, so the page gets an object, not a string.
    EXPECT_EQ(event_script("backtest:complete", R"({"backtest_id":3})"),
              R"(window.__KOVALO_EVENT__ && window.__KOVALO_EVENT__("backtest:complete", {"backtest_id":3}))");
    // Page code can neither assign to nor redefine the property, and it does not show up when the
    // window's keys are listed.
    EXPECT_EQ(bridge_script("ab12"),
              "Object.defineProperty(window, '__KOVALO_INVOKE_KEY__', {value: \"ab12\", writable: false, "
              "configurable: false, enumerable: false});");
}

}  // namespace
}  // namespace kovalo::shell
