/*
 * Takes a crash-report address apart and builds the request URL and the authentication header from
 * its parts. parse_crash_report_dsn works from left to right and stops with an error at the first
 * part that does not fit. The rule on plain http comes last, because it needs the finished host.
 */
#include "platform/crash_dsn.h"

#include <algorithm>
#include <cctype>

namespace kovalo::platform {

namespace {

// Empty text fails, so a missing key, port or project id is refused by the same test. The cast is
// needed because the character tests are undefined for negative values, which a plain char may
// hold.
bool all_of(std::string_view s, int (*test)(int)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

bool is_host_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
}

// Requires exactly four decimal parts of up to three digits, each at most 255; "127.1" has two and
// fails. first_octet may be set even when the result is false, so it counts only after a true
// result.
bool is_ipv4_literal(std::string_view host, int& first_octet) {
    int parts = 0;
    while (true) {
        auto dot = host.find('.');
        auto part = host.substr(0, dot);
        if (part.empty() || part.size() > 3 || !all_of(part, isdigit)) return false;
        const int value = std::stoi(std::string(part));
        if (value > 255) return false;
        if (parts == 0) first_octet = value;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

}  // namespace

// Only literal addresses count. A name such as "localhost" is refused, since where it leads
// depends on name resolution.
bool is_loopback_literal(std::string_view host) {
    if (host == "[::1]") return true;
    int first = -1;
    return is_ipv4_literal(host, first) && first == 127;
}

std::string CrashReportDsn::envelope_url() const {
    std::string url = scheme + "://" + host;
    if (!port.empty()) url += ":" + port;
    // With path "/sub" and project id "42" the URL ends in "/sub/api/42/envelope/"; an empty path
    // leaves just "/api/42/envelope/".
    return url + path + "/api/" + project_id + "/envelope/";
}

std::string CrashReportDsn::auth_header(std::string_view client) const {
    return "Sentry sentry_version=7, sentry_client=" + std::string(client) + ", sentry_key=" + public_key;
}

Result<CrashReportDsn, std::string> parse_crash_report_dsn(std::string_view dsn) {
    const auto invalid = [](const char* why) { return fail(std::string("invalid crash-report address: ") + why); };
    CrashReportDsn out;

    const auto scheme_end = dsn.find("://");
    if (scheme_end == std::string_view::npos) return invalid("no scheme");
    out.scheme = std::string(dsn.substr(0, scheme_end));
    if (out.scheme != "https" && out.scheme != "http") return invalid("scheme is neither https nor http");
    std::string_view rest = dsn.substr(scheme_end + 3);
    if (rest.find_first_of("?# \t\r\n") != std::string_view::npos) return invalid("unexpected characters");

    const auto at = rest.find('@');
    const auto first_slash = rest.find('/');
    // An '@' behind the first slash belongs to the path and does not end a key.
    if (at == std::string_view::npos || (first_slash != std::string_view::npos && first_slash < at))
        return invalid("no public key");
    // A secret after the colon is an old form; only the public key is ever sent.
    std::string_view key = rest.substr(0, at);
    // Without a colon find gives npos, and the whole text stays the key.
    key = key.substr(0, key.find(':'));
    if (!all_of(key, isalnum)) return invalid("public key is not alphanumeric");
    out.public_key = std::string(key);
    rest.remove_prefix(at + 1);

    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return invalid("no project id");
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = rest.substr(slash);

    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    // An IPv6 address contains colons itself, so the port is looked for only behind the closing
    // bracket. The host keeps its brackets, as the URL and is_loopback_literal need them.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return invalid("unterminated IPv6 address");
        host = authority.substr(0, close + 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return invalid("bad port");
            port = after.substr(1);
            // Tells an empty port from an absent one: a colon with nothing behind it is refused
            // below, while no colon leaves the scheme's default port.
            has_port = true;
        }
        const auto inside = host.substr(1, host.size() - 2);
        if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
            }))
            return invalid("bad IPv6 address");
    } else {
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            has_port = true;
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_name_char)) return invalid("bad host");
    }
    if (has_port) {
        // At most five digits keep std::stoi within range; 99999 still gets through here and fails
        // the limit of 65535.
        if (!all_of(port, isdigit) || port.size() > 5) return invalid("bad port");
        const int number = std::stoi(std::string(port));
        if (number == 0 || number > 65535) return invalid("bad port");
    }
    out.host = std::string(host);
    out.port = std::string(port);

    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // path starts with a slash, so one is always found. "/sub/42/" has lost its last slash by now
    // and splits into path "/sub" and project id "42"; a lone "/" gives an empty id, which is
    // refused.
    const auto last = path.rfind('/');
    const auto project = path.substr(last + 1);
    if (!all_of(project, isdigit)) return invalid("project id is not a number");
    out.project_id = std::string(project);
    out.path = std::string(path.substr(0, last));

    if (out.scheme == "http" && !is_loopback_literal(out.host))
        return fail(std::string("crash reports are sent over https only (plain http only to a loopback address)"));
    return out;
}

}  // namespace kovalo::platform
