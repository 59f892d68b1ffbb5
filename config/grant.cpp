/*
 * Decides which platform calls a window may make and which URLs the opener may take.
 * build_capability_grant fills the lists, and the two allows methods only read them. Both rest on
 * glob_match, for window labels and for whole URLs. Whatever no entry matches is refused, so an
 * empty list grants nothing.
 */
#include "config/grant.h"

#include <algorithm>
#include <cctype>

namespace kovalo::config {

bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy match with one backtrack point: enough for '*' alone.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // The last '*' takes one more character and matching restarts behind it. With "a*bc"
            // on "abbc", 'c' fails against the second 'b', so '*' takes the first 'b' and the rest
            // fits.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Text is used up here, so leftover pattern means failure: "main" does not match "mai".
    return p == pattern.size();
}

// The pointer leads into `commands` and is invalidated when that vector reallocates.
const GrantedCommand* CapabilityGrant::find(std::string_view invoke_name) const {
    auto it = std::find_if(commands.begin(), commands.end(),
                           [&](const GrantedCommand& c) { return c.invoke_name == invoke_name; });
    return it == commands.end() ? nullptr : &*it;
}

bool CapabilityGrant::allows(std::string_view invoke_name, std::string_view window_label, bool from_own_origin) const {
    const GrantedCommand* c = find(invoke_name);
    if (c == nullptr) return false;
    if (c->local_origin_only && !from_own_origin) return false;
    return std::any_of(c->window_patterns.begin(), c->window_patterns.end(),
                       [&](const std::string& p) { return glob_match(p, window_label); });
}

bool UrlScope::allows(std::string_view url) const {
    std::string normalized(url);
    const auto colon = normalized.find(':');
    if (colon == std::string::npos) return false;
    // Only the part before the first colon is lowered; the rest keeps its case and is matched
    // case-sensitively. The unsigned char parameter matters because tolower is undefined for
    // negative values.
    std::transform(normalized.begin(), normalized.begin() + static_cast<std::ptrdiff_t>(colon), normalized.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto matches = [&](const std::vector<std::string>& patterns) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return glob_match(p, normalized); });
    };
    // A deny match wins over any allow match.
    return matches(allow) && !matches(deny);
}

CapabilityGrant build_capability_grant() {
    CapabilityGrant grant;
    for (std::string_view name : {
             "plugin:app|version",
             "plugin:dialog|open",
             "plugin:event|listen",
             "plugin:event|unlisten",
             "plugin:opener|open_url",
             "plugin:process|restart",
             "plugin:updater|check",
             "plugin:updater|download_and_install",
         }) {
        // "main" holds no '*', so only that exact label matches.
        grant.commands.push_back(GrantedCommand{std::string(name), {"main"}, true});
    }
    grant.opener_scope.allow = {"mailto:*", "tel:*", "http://*", "https://*"};
    return grant;
}

}  // namespace kovalo::config
