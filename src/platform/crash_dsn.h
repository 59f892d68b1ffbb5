// The crash-report address (DSN) built into the program:
// scheme://PUBLIC_KEY@HOST[:PORT][/PATH]/PROJECT_ID. Reports go over HTTPS;
// plain http is accepted only for a loopback address written as an IP
// literal (a test's ingest server), never for a name that a resolver or a
// hosts file could point elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace kovalo::platform {

struct CrashReportDsn {
    std::string scheme;      // "https", or "http" for a loopback host
    std::string public_key;  // the project's public key; never a secret
    std::string host;        // as written, IPv6 in brackets
    std::string port;        // empty for the scheme's default
    std::string path;        // before the project id, without the trailing slash
    std::string project_id;

    // Where envelopes are posted.
    std::string envelope_url() const;
    // The value of the X-Sentry-Auth header.
    std::string auth_header(std::string_view client) const;
};

Result<CrashReportDsn, std::string> parse_crash_report_dsn(std::string_view dsn);

// 127.0.0.0/8 or [::1], as IP literals.
bool is_loopback_literal(std::string_view host);

}  // namespace kovalo::platform
