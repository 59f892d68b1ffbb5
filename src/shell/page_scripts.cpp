/*
 * Builds script texts for the page and turns a POSIX locale name into a language tag; strings are
 * quoted by the JSON library.
 */
#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

namespace kovalo::shell {

std::string bridge_script(std::string_view invoke_key) {
    return "Object.defineProperty(window, '__KOVALO_INVOKE_KEY__', {value: " + nlohmann::json(invoke_key).dump() +
           ", writable: false, configurable: false, enumerable: false});";
}

std::string event_script(std::string_view event, std::string_view payload_json) {
    // An empty payload would leave the argument blank, so null stands in.
    return "window.__KOVALO_EVENT__ && window.__KOVALO_EVENT__(" + nlohmann::json(event).dump() + ", " +
           std::string(payload_json.empty() ? std::string_view("null") : payload_json) + ")";
}

std::string web_language_from_locale(std::string_view locale) {
    // Cuts first, so "C.UTF-8" is tested as "C".
    std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en-US";
    std::string tag(name);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

}  // namespace kovalo::shell
