/*
 * Builds the page's content security policy in two steps: a list of directives, then the single
 * header text joined from it. The crash-report address is the only variable input. It is reduced
 * to scheme and host before it enters connect-src, so its key and path never reach the policy.
 */
#include "config/policy.h"

#include <algorithm>
#include <cctype>

namespace kovalo::config {

std::string crash_report_ingest_source(std::string_view dsn) {
    constexpr std::string_view scheme = "https://";
    if (!dsn.starts_with(scheme)) return {};
    std::string_view rest = dsn.substr(scheme.size());
    const auto at = rest.find('@');
    const auto slash = rest.find('/');
    if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return {};
    const std::string_view host = rest.substr(at + 1, slash - at - 1);
    // Only a plain host name (and port) may go into the policy: anything
    // else could add sources of its own.
    const bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':';
    });
    if (!plain) return {};
    return std::string(scheme) + std::string(host);
}

std::vector<PolicyDirective> content_security_policy(std::string_view crash_report_dsn) {
    std::string connect = crash_report_ingest_source(crash_report_dsn);
    // Without a crash-report address the page connects nowhere.
    if (connect.empty()) connect = "'none'";
    // The single quotes are part of the keywords: a bare self would be read as a host name.
    return {
        {"default-src", "'self'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"img-src", "'self' data:"},
        {"font-src", "'self'"},
        {"connect-src", std::move(connect)},
    };
}

std::string policy_text(const std::vector<PolicyDirective>& directives) {
    std::string out;
    for (const auto& d : directives) {
        // Nothing is written yet at the first directive, so the text neither starts nor ends with
        // a separator.
        if (!out.empty()) out += "; ";
        out += d.name;
        out += ' ';
        out += d.sources;
    }
    return out;
}

}  // namespace kovalo::config
