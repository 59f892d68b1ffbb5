/*
 * Finds, downloads, verifies and installs a newer release of the running program. A check fetches
 * a JSON manifest over HTTPS, compares versions and yields an offer for this platform, which
 * Updater stores under a number that the install call hands back. Installing downloads the file
 * into memory, verifies its minisign signature with the configured key and then renames it over
 * the program, in that order, so a failure before the rename leaves the old program in place. One
 * mutex guards the stored offers, and another lets one install run at a time.
 */
#include "platform/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace kovalo::platform {

namespace {

using json = nlohmann::json;

// A manifest is a few hundred bytes; anything near this is not one.
constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
// A transfer that moves less than this many bytes a second for the stall time
// is given up, so a dead connection cannot hold the page's dialog forever.
constexpr long kStallBytesPerSecond = 1;
constexpr long kStallSeconds = 30;
// The manifest is small: a check that takes longer than this has failed.
constexpr long kManifestTimeoutSeconds = 60;

// Called at the start of each function that needs curl or libsodium, so no caller has to
// initialise them. Threads arriving together wait in call_once until the first has finished.
void init_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Fails only without a usable random source, which verifying does
        // not need.
        if (sodium_init() < 0) return;
    });
}

std::string system_error_text(int err) { return std::strerror(err); }

// ---- semantic versions ----

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Refuses leading zeros ("0" passes, "01" does not) and more than 19 digits. The largest 19-digit
// number, just under 10^19, still fits in 64 bits (about 1.8 * 10^19), so the loop cannot
// overflow.
std::optional<std::uint64_t> read_number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
    return v;
}

bool valid_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

// Always gives at least one part, and keeps empty ones: "1..2" splits into "1", "" and "2", and
// the version parser then refuses the empty part. The parts are views into the argument, whose
// text must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// ---- HTTPS ----

struct Transfer {
    std::string body;
    std::uint64_t max_bytes = 0;
    // The callback can only tell curl to stop, so it leaves the reason here or in bad_status for
    // https_get to report.
    bool too_large = false;
    long bad_status = 0;
    bool started = false;
    CURL* curl = nullptr;
    const DownloadProgress* progress = nullptr;
};

// Reports the start once per transfer, however often it is called. Curl gives -1 for an unknown
// length, which leaves content_length empty.
void emit_started(Transfer& t) {
    if (t.started) return;
    t.started = true;
    if (!t.progress || !*t.progress) return;
    curl_off_t length = -1;
    DownloadEvent event{DownloadEvent::Kind::Started, std::nullopt, 0};
    if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        event.content_length = static_cast<std::uint64_t>(length);
    (*t.progress)(event);
}

// Curl's write callback: returning anything but the number of bytes offered makes curl abort the
// transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        // An error page is no update file; stop before taking any of it.
        t.bad_status = status;
        return 0;
    }
    // A server may announce no length, so the bytes received are counted as well. With a limit of
    // 1000 and 900 bytes held, a chunk of 200 is refused whole and nothing of it is appended.
    if (t.body.size() + n > t.max_bytes) {
        t.too_large = true;
        return 0;
    }
    emit_started(t);
    t.body.append(data, n);
    if (t.progress && *t.progress) (*t.progress)(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, n});
    return n;
}

// Frees the easy handle on each way out of https_get; the pointer is null when curl could not
// create one.
struct CurlHandle {
    CURL* p = curl_easy_init();
    ~CurlHandle() {
        if (p) curl_easy_cleanup(p);
    }
};

// Runs one blocking GET and answers the body, held in memory up to max_bytes. The progress
// callback, which may be null, is called on the calling thread while the transfer runs; `what`
// only names the file in error texts.
Result<std::string, std::string> https_get(const std::string& url, const UpdaterSettings& settings,
                                           std::uint64_t max_bytes, long timeout_seconds,
                                           const DownloadProgress* progress, std::string_view what) {
    init_libraries();
    CurlHandle curl;
    if (!curl.p) return fail("Could not start a transfer");
    Transfer t;
    t.max_bytes = max_bytes;
    t.curl = curl.p;
    t.progress = progress;
    char error_text[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl.p, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.p, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed, so they need the same limit: one leading to plain HTTP fails instead
    // of being fetched.
    curl_easy_setopt(curl.p, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.p, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.p, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.p, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.p, CURLOPT_SSL_VERIFYHOST, 2L);
    // When set, this file takes the place of curl's default CA bundle; peer and host name are
    // verified either way.
    if (!settings.trusted_ca_file.empty()) curl_easy_setopt(curl.p, CURLOPT_CAINFO, settings.trusted_ca_file.c_str());
    curl_easy_setopt(curl.p, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(curl.p, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(curl.p, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl.p, CURLOPT_TIMEOUT, timeout_seconds);  // 0: none
    curl_easy_setopt(curl.p, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    // Keeps curl from using signals for its timeouts, which would disturb other threads.
    curl_easy_setopt(curl.p, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.p, CURLOPT_USERAGENT, "Kovalo-updater");
    curl_easy_setopt(curl.p, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl.p, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl.p, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(curl.p);
    long status = 0;
    curl_easy_getinfo(curl.p, CURLINFO_RESPONSE_CODE, &status);
    const std::string prefix = "Could not download the " + std::string(what) + ": ";
    // The callback's own reasons come first: after it stops a transfer, curl's code says only that
    // writing failed.
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return fail(prefix + "it is larger than " + std::to_string(max_bytes) + " bytes");
    if (t.bad_status) return fail(prefix + "the server answered HTTP " + std::to_string(t.bad_status));
    if (code != CURLE_OK) return fail(prefix + (error_text[0] ? error_text : curl_easy_strerror(code)));
    // A response without a body never reaches the callback, so its status has to be checked here
    // too.
    if (status != 200) return fail(prefix + "the server answered HTTP " + std::to_string(status));
    // Has an effect only for an empty body, where the callback has not reported the start yet.
    emit_started(t);
    return std::move(t.body);
}

// The last path segment of a URL, which names the file offered.
std::string url_file_name(std::string_view url) {
    // The query goes first because it may hold slashes: "/dl/app.bin?from=a/b" must give
    // "app.bin", not "b". A URL with a host but no path gives an empty name, which names_file
    // refuses.
    const std::size_t end = url.find_first_of("?#");
    std::string_view path = url.substr(0, end);
    const std::size_t scheme = path.find("://");
    if (scheme != std::string_view::npos) {
        const std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    const std::size_t last = path.rfind('/');
    return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

// ---- minisign ----

Result<std::vector<unsigned char>, std::string> base64_decode(std::string_view text) {
    init_libraries();
    // Room for the largest result: 10 characters give 10 / 4 * 3 + 3 = 9 bytes, more than the 7
    // they can hold. The buffer is cut to the real length at the end.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Line breaks, blanks and tabs are skipped. Since an end pointer is passed, libsodium stops at
    // the first foreign character without failing, so the end must also be compared with the end
    // of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n \t", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return fail("not Base64");
    out.resize(length);
    return out;
}

// Copies the lines, so the result may outlive the text; the signature check relies on this by
// passing a temporary string. A trailing newline adds no empty line, and both LF and CRLF endings
// are accepted.
std::vector<std::string> text_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::string_view line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

struct MinisignKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
};

// Accepts the Base64 of a whole public-key file or the bare key line. A bare line is valid Base64
// as well, so the decoded text must begin with the untrusted comment before its second line is
// taken as the key.
Result<MinisignKey, std::string> read_public_key(std::string_view setting) {
    std::string key_line(setting);
    // The setting is normally the whole public-key file in Base64.
    if (auto outer = base64_decode(setting); outer.ok()) {
        const std::string text(outer->begin(), outer->end());
        if (starts_with(text, "untrusted comment:")) {
            const auto lines = text_lines(text);
            if (lines.size() < 2) return fail("The update public key is not a minisign key");
            key_line = lines[1];
        }
    }
    auto raw = base64_decode(key_line);
    // Two algorithm letters, an 8-byte key id and a 32-byte Ed25519 key make 42 bytes; the key
    // therefore starts at offset 10.
    if (!raw.ok() || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' || (*raw)[1] != 'd')
        return fail("The update public key is not a minisign key");
    MinisignKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.public_key.data(), raw->data() + 10, key.public_key.size());
    return key;
}

// Looks for a tab-separated field that equals the name in full: "timestamp:1", tab, "file:a.bin"
// matches "a.bin" but not "a.bi". The comment must have been verified before its answer means
// anything.
bool names_file(std::string_view trusted_comment, std::string_view file_name) {
    if (file_name.empty()) return false;
    for (std::string_view field : split(trusted_comment, '\t'))
        if (starts_with(field, "file:") && field.substr(5) == file_name) return true;
    return false;
}

// ---- program replacement ----

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership, so that the caller can close the descriptor and see the result without
    // the destructor closing it again.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The name lies beside the program and starts with a dot. The random part makes a clash unlikely,
// and O_EXCL in replace_program_file turns one into an error.
std::string temporary_name(const std::string& name) {
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix.push_back(kHex[rd() % 16]);
    return "." + name + ".update-" + suffix;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // Build metadata is cut off before the dash is searched, since it may hold dashes itself:
    // "1.2.3+a-b" has no pre-release part. It is checked for form but not kept, so it plays no
    // part in comparing.
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        for (std::string_view id : split(text.substr(plus + 1), '.'))
            if (!valid_identifier(id)) return std::nullopt;
        text = text.substr(0, plus);
    }
    SemanticVersion v;
    // Only the first dash separates, so "1.0.0-a-b" has the single identifier "a-b".
    const std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        for (std::string_view id : split(text.substr(dash + 1), '.')) {
            // A purely numeric identifier must also pass read_number, so "01" is refused while
            // "0a" is accepted. compare_versions depends on the absence of leading zeros.
            if (!valid_identifier(id) || (all_digits(id) && !read_number(id))) return std::nullopt;
            v.pre_release.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = read_number(core[0]), minor = read_number(core[1]), patch = read_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// Orders by semantic-version precedence. Both arguments must come from parse_semantic_version,
// whose checks the numeric comparison below needs.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // With equal numbers, a release ranks above its pre-releases: 1.0.0 is newer than 1.0.0-rc.1.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        const bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // Comparing text alone would put "10" before "2"; here the lengths 2 and 1 decide, and
            // only numbers of equal length are compared as text.
            if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros: longer is larger
            if (auto c = x.compare(y) <=> 0; c != 0) return c;
        } else if (xn != yn) {
            // A numeric identifier ranks below one with letters, so 1.0.0-1 is older than 1.0.0-a.
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x.compare(y) <=> 0; c != 0) {
            return c;
        }
    }
    // When all shared identifiers are equal the longer list is newer: "rc" comes before "rc.1".
    // Equal lengths mean equal versions.
    return a.pre_release.size() <=> b.pre_release.size();
}

// The result, "linux-x86_64" for example, has to match a key under "platforms" in the manifest.
std::string default_update_target() {
#if defined(__x86_64__)
    const char* arch = "x86_64";
#elif defined(__aarch64__)
    const char* arch = "aarch64";
#elif defined(__i386__)
    const char* arch = "i686";
#else
    const char* arch = "unknown";
#endif
    return std::string("linux-") + arch;
}

// Has three outcomes: an error, success with an empty optional when nothing newer is offered, and
// success with an offer. The signature is only carried along here; download_and_install verifies
// it.
Result<std::optional<UpdateOffer>, std::string> check_for_update(const UpdaterSettings& settings) {
    const auto current = parse_semantic_version(settings.current_version);
    if (!current) return fail("The running version is not a semantic version: " + settings.current_version);
    if (settings.manifest_url.empty()) return fail("No update address is configured");
    auto text = https_get(settings.manifest_url, settings, kMaxManifestBytes, kManifestTimeoutSeconds,
                          nullptr, "release manifest");
    if (!text.ok()) return fail(std::move(text).error());

    // With exceptions switched off, bad JSON gives a discarded value, which is not an object and
    // so fails the next test. Each key is tested with contains first, because reading a missing
    // key of a const object is undefined.
    const json manifest = json::parse(*text, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string())
        return fail("The release manifest is not readable");
    const std::string version = manifest["version"].get<std::string>();
    const auto offered = parse_semantic_version(version);
    if (!offered) return fail("The release manifest names no semantic version: " + version);
    // Only a newer version is an update; an older signed file offered again
    // as the latest is not installed.
    if (compare_versions(*offered, *current) != std::strong_ordering::greater) return std::optional<UpdateOffer>{};

    // Looked up only after the version comparison, so a release that is not newer causes no error
    // when it lacks a file for this platform.
    const json* entry = nullptr;
    if (manifest.contains("platforms") && manifest["platforms"].is_object() &&
        manifest["platforms"].contains(settings.target))
        entry = &manifest["platforms"][settings.target];
    if (!entry || !entry->is_object() || !entry->contains("url") || !(*entry)["url"].is_string() ||
        !entry->contains("signature") || !(*entry)["signature"].is_string())
        return fail("The release has no file for this platform (" + settings.target + ")");

    UpdateOffer offer;
    offer.current_version = settings.current_version;
    offer.version = version;
    // Date and notes are optional: one that is missing or not a string is left out without failing
    // the check.
    if (manifest.contains("pub_date") && manifest["pub_date"].is_string())
        offer.date = manifest["pub_date"].get<std::string>();
    if (manifest.contains("notes") && manifest["notes"].is_string()) offer.body = manifest["notes"].get<std::string>();
    offer.raw_json = manifest;
    offer.url = (*entry)["url"].get<std::string>();
    offer.signature = (*entry)["signature"].get<std::string>();
    return std::optional<UpdateOffer>(std::move(offer));
}

json download_event_json(const DownloadEvent& event) {
    switch (event.kind) {
        case DownloadEvent::Kind::Started:
            // An unknown length is sent as null. The doubled braces make the value of "data" an
            // object; a single pair would build a two-element array.
            return {{"event", "Started"},
                    {"data", {{"contentLength", event.content_length ? json(*event.content_length) : json()}}}};
        case DownloadEvent::Kind::Progress:
            return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
        case DownloadEvent::Kind::Finished:
            break;
    }
    return {{"event", "Finished"}};
}

// Takes the Base64 of a whole minisign signature file. Success requires that the key signed the
// file, that it also signed the trusted comment, and that this comment names file_name.
Result<void, std::string> verify_update_signature(std::span<const unsigned char> file, std::string_view signature,
                                                  std::string_view pubkey, std::string_view file_name) {
    init_libraries();
    auto key = read_public_key(pubkey);
    if (!key.ok()) return fail(std::move(key).error());

    const auto outer = base64_decode(signature);
    if (!outer.ok()) return fail("The update's signature is not readable");
    const auto lines = text_lines(std::string(outer->begin(), outer->end()));
    constexpr std::string_view kTrusted = "trusted comment: ";
    // The four lines are an untrusted comment, the file's signature, the trusted comment and the
    // signature over that comment.
    if (lines.size() < 4 || !starts_with(lines[0], "untrusted comment:") || !starts_with(lines[2], kTrusted))
        return fail("The update's signature is not readable");
    const auto sig = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    // The first blob is 2 + 8 + 64 = 74 bytes: algorithm letters, key id and Ed25519 signature.
    // The second is a bare 64-byte signature.
    if (!sig.ok() || sig->size() != 2 + 8 + crypto_sign_BYTES || !global.ok() || global->size() != crypto_sign_BYTES)
        return fail("The update's signature is not readable");
    const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    if (!prehashed && !((*sig)[0] == 'E' && (*sig)[1] == 'd'))
        return fail("The update's signature uses an unknown algorithm");
    // The id only picks out a key mismatch for a clearer message; the proof is the signature check
    // below.
    if (std::memcmp(sig->data() + 2, key->key_id.data(), 8) != 0)
        return fail("The update is signed with another key than this program trusts");
    const unsigned char* file_signature = sig->data() + 10;

    int file_ok;
    // "ED" signs the 64-byte BLAKE2b digest of the file, "Ed" the file's own bytes, so the letters
    // decide what is verified.
    if (prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
        file_ok = crypto_sign_verify_detached(file_signature, digest.data(), digest.size(), key->public_key.data());
    } else {
        file_ok = crypto_sign_verify_detached(file_signature, file.data(), file.size(), key->public_key.data());
    }
    if (file_ok != 0) return fail("The update's signature does not match the downloaded file");

    const std::string_view trusted_comment = std::string_view(lines[2]).substr(kTrusted.size());
    // The second signature covers the 64 signature bytes followed by the comment without its
    // prefix, so a 30-character comment gives 94 bytes. This ties the comment to this file
    // signature; one taken from another signature fails.
    std::vector<unsigned char> signed_comment(file_signature, file_signature + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                    key->public_key.data()) != 0)
        return fail("The update's trusted comment is not signed by the key");
    // The signature could be that of an older release; its signed comment
    // names the file it was made for.
    if (!names_file(trusted_comment, file_name))
        return fail("The update's signature was made for another file than " + std::string(file_name));
    return {};
}

// Builds the new program in a temporary file beside the old one and renames it into place.
// Everything is done relative to the one opened folder, so renaming that folder meanwhile cannot
// split the steps between two places.
Result<void, std::string> replace_program_file(const std::filesystem::path& program,
                                               std::span<const unsigned char> bytes) {
    const std::filesystem::path folder = program.parent_path().empty() ? "." : program.parent_path();
    const std::string name = program.filename().string();
    const std::string prefix = "Could not install the update into " + folder.string() + ": ";
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return fail(prefix + system_error_text(errno));
    struct stat old {};
    if (::fstatat(dir.get(), name.c_str(), &old, 0) != 0) return fail(prefix + system_error_text(errno));
    if (!S_ISREG(old.st_mode)) return fail(prefix + name + " is not a regular file");

    const std::string temp = temporary_name(name);
    // The mode 0600 keeps the unfinished file private and not executable until its contents are
    // complete.
    Fd out(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return fail(prefix + system_error_text(errno));
    // The error number is passed by value, because the unlink may change errno before the message
    // is made.
    auto discard = [&](int err) -> Result<void, std::string> {
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return fail(prefix + system_error_text(err));
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(out.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return discard(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // The mask keeps the permission bits and drops the file type: 0100755 becomes 0755. Without
    // this step the new program could not be started.
    if (::fchmod(out.get(), old.st_mode & 07777) != 0) return discard(errno);
    // Flushed before the rename, so that a power loss cannot leave the program's name on a file
    // whose contents never reached the disk.
    if (::fsync(out.get()) != 0) return discard(errno);
    // Closed by hand because a late write error can show here, while the old program is still in
    // place.
    if (::close(out.release()) != 0) return discard(errno);
    // Both names are in one folder, so the rename replaces the file in a single step and no reader
    // of the name finds it missing or half written.
    if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) return discard(errno);
    // The rename is durable only once the folder itself is flushed; the new
    // program is in place either way, so a failure here is not reported.
    ::fsync(dir.get());
    return {};
}

Result<void, std::string> download_and_install(const UpdaterSettings& settings, const UpdateOffer& offer,
                                               const DownloadProgress& progress) {
    // The versions are compared again, so the rule that only a newer version is installed holds
    // for an offer from any source.
    const auto current = parse_semantic_version(settings.current_version);
    const auto offered = parse_semantic_version(offer.version);
    if (!current || !offered || compare_versions(*offered, *current) != std::strong_ordering::greater)
        return fail("The offered version " + offer.version + " is not newer than " + settings.current_version);
    // The 0 sets no limit on the total time, as a large file may take long; the stall limit in
    // https_get still applies.
    auto file = https_get(offer.url, settings, settings.max_download_bytes, 0, &progress, "update");
    if (!file.ok()) return fail(std::move(file).error());
    // Finished means only that the download is complete; verifying or replacing can still fail
    // after it.
    if (progress) progress(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});
    // The span borrows the downloaded string. The same bytes in memory are verified and then
    // written, so nothing can change between the two steps.
    const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(file->data()), file->size());
    if (auto verified = verify_update_signature(bytes, offer.signature, settings.pubkey, url_file_name(offer.url));
        !verified.ok())
        return verified;
    return replace_program_file(settings.program_file, bytes);
}

// Answers JSON null when there is no update, otherwise a description whose "rid" is the number to
// pass to download_and_install.
Result<json, std::string> Updater::check() {
    auto found = check_for_update(settings_);
    if (!found.ok()) return fail(std::move(found).error());
    if (!found->has_value()) return json(nullptr);
    const UpdateOffer& offer = **found;
    json description = json::object();
    // Taken only after the network request, so a slow server does not block other calls that need
    // the stored offers.
    std::lock_guard lock(mutex_);
    const std::uint64_t rid = next_rid_++;
    description["rid"] = rid;
    description["available"] = true;
    description["currentVersion"] = offer.current_version;
    description["version"] = offer.version;
    description["date"] = offer.date ? json(*offer.date) : json();
    description["body"] = offer.body;
    description["rawJson"] = offer.raw_json;
    // Must come last: `offer` refers to the object that is moved from here.
    offers_.emplace(rid, std::move(**found));
    return description;
}

Result<void, std::string> Updater::download_and_install(std::uint64_t rid, const DownloadProgress& progress) {
    UpdateOffer offer;
    {
        std::lock_guard lock(mutex_);
        const auto it = offers_.find(rid);
        if (it == offers_.end()) return fail("No update with resource id " + std::to_string(rid));
        // Copied so that the mutex is free during the download. The stored offer stays, which lets
        // a failed install be tried again with the same number.
        offer = it->second;
    }
    // One install at a time: two renames racing over the program would leave
    // whichever finished last.
    std::lock_guard install(install_mutex_);
    // The qualifier is needed because the member function of the same name hides the free one.
    return platform::download_and_install(settings_, offer, progress);
}

}  // namespace kovalo::platform
