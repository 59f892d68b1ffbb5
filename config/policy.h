// The content security policy under which the page runs. The shell sends it
// as the page's response header; the page itself carries no policy.
//
// The page reaches the back end only through the script message handler,
// which no policy governs, so `connect-src` names nothing but the front
// end's crash-report ingest host. (A source for an IPC origin would also be
// wrong here: a connect-src without 'self' blocks fetches to our own scheme,
// and this shell uses no such transport.)
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovalo::config {

struct PolicyDirective {
    std::string name;     // "default-src"
    std::string sources;  // "'self'"
};

// "https://host" of a DSN "https://KEY@host/PROJECT"; empty when the DSN is
// empty or not of that shape (no report can then be sent anyway).
std::string crash_report_ingest_source(std::string_view dsn);

// The directives in the order the policy lists them.
std::vector<PolicyDirective> content_security_policy(std::string_view crash_report_dsn);

// "name sources; name sources; ..."
std::string policy_text(const std::vector<PolicyDirective>& directives);

}  // namespace kovalo::config
