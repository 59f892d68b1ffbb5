// The platform calls the page may make (the "plugin:GROUP|COMMAND" names),
// fixed at build time. The application's own commands are not in it: the
// shell hands them to the dispatcher without looking here.
//
// Only the calls the page actually makes are granted, each for the window
// "main" showing the application's own pages; every other plug-in name is
// refused. The opener carries one URL scope.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovalo::config {

struct GrantedCommand {
    std::string invoke_name;                   // "plugin:app|version"
    std::vector<std::string> window_patterns;  // globs over the window's label
    // Only the application's own origin, never an outside page.
    bool local_origin_only = true;
};

struct UrlScope {
    std::vector<std::string> allow;  // globs over the whole URL
    std::vector<std::string> deny;

    // Matched by an allow pattern and by no deny pattern; the scheme is
    // compared without regard to case ("HTTPS:" is https).
    bool allows(std::string_view url) const;
};

struct CapabilityGrant {
    std::vector<GrantedCommand> commands;
    UrlScope opener_scope;

    const GrantedCommand* find(std::string_view invoke_name) const;
    // Granted, asked for by a window whose label matches, from our origin.
    bool allows(std::string_view invoke_name, std::string_view window_label, bool from_own_origin) const;
};

// '*' stands for any run of characters, everything else for itself.
bool glob_match(std::string_view pattern, std::string_view text);

CapabilityGrant build_capability_grant();

}  // namespace kovalo::config
