// The updater: asks the update host whether a newer release exists, downloads
// this platform's program file, checks its minisign signature and only then
// puts it in place of the running program.
//
// The release manifest itself is not signed, so nothing in it is trusted on
// its word: a version that is not newer than the running one is never
// offered, the signature's signed comment must name the very file offered
// (an older signed file under a new version number is refused), and a
// download larger than the cap is cut off. Transfers are HTTPS only, with
// the server's certificate and host name checked.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kovalo::platform {

// A semantic version (major.minor.patch, an optional pre-release after "-",
// build metadata after "+" ignored in the order). A leading "v" is allowed.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);
// The precedence of semantic versioning: numbers compared as numbers, a
// pre-release below its release, pre-release identifiers compared one by
// one (numeric ones as numbers and below alphanumeric ones).
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

struct UpdaterSettings {
    // The release manifest's address ("https://<update host>/.../latest.json");
    // empty when the build names no update host.
    std::string manifest_url;
    // The minisign public key: Base64 of the two-line public-key file (or
    // the key line itself).
    std::string pubkey;
    std::string current_version;
    // The manifest's platform entry that names this program's file.
    std::string target;
    // The file that an installed update replaces.
    std::filesystem::path program_file;
    std::uint64_t max_download_bytes = 256ull << 20;
    std::chrono::milliseconds connect_timeout{10000};
    // Tests only: a PEM file of the certificate authority to trust instead of
    // the system's. The application leaves it empty.
    std::string trusted_ca_file;
};

// The default platform key of this build ("linux-x86_64" and the like).
std::string default_update_target();

// An update that a check found: newer than the running version and with a
// file for this platform.
struct UpdateOffer {
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::string body;
    nlohmann::json raw_json;
    std::string url;
    std::string signature;
};

// Fetches and reads the manifest; nothing when the offered version is not
// newer than the running one.
Result<std::optional<UpdateOffer>, std::string> check_for_update(const UpdaterSettings& settings);

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind;
    std::optional<std::uint64_t> content_length;  // Started, when known
    std::uint64_t chunk_length = 0;               // Progress
};
using DownloadProgress = std::function<void(const DownloadEvent&)>;

// The event as the page's progress channel receives it:
// {"event":"Started","data":{"contentLength":N}}, {"event":"Progress",
// "data":{"chunkLength":N}}, {"event":"Finished"}.
nlohmann::json download_event_json(const DownloadEvent& event);

// Downloads the offered file, verifies it and replaces the program with it.
// On every failure the program file is left as it was.
Result<void, std::string> download_and_install(const UpdaterSettings& settings, const UpdateOffer& offer,
                                               const DownloadProgress& progress);

// Verifies a minisign signature (Base64 of the four-line signature file) of
// `file` against the public key setting: the key id must match, the file's
// signature and the global signature over the trusted comment must hold,
// and the trusted comment must name `file_name` ("file:<name>").
Result<void, std::string> verify_update_signature(std::span<const unsigned char> file, std::string_view signature,
                                                  std::string_view pubkey, std::string_view file_name);

// Puts `bytes` in place of `program`: a new file in the same folder with the
// old file's permissions, flushed to disk, then renamed over the old one.
Result<void, std::string> replace_program_file(const std::filesystem::path& program,
                                               std::span<const unsigned char> bytes);

// The plug-in's state: the offers that checks answered, by resource id, so
// that the page can ask for one of them to be installed.
class Updater {
public:
    explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

    // The update's description for the page ({"rid", "available",
    // "currentVersion", "version", "date", "body", "rawJson"}) or null.
    Result<nlohmann::json, std::string> check();
    Result<void, std::string> download_and_install(std::uint64_t rid, const DownloadProgress& progress);

private:
    UpdaterSettings settings_;
    std::mutex mutex_;
    std::mutex install_mutex_;
    std::uint64_t next_rid_ = 1;
    std::map<std::uint64_t, UpdateOffer> offers_;
};

}  // namespace kovalo::platform
