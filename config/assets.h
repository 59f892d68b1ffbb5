// The front end's files as the executable carries them: each one compressed
// with Brotli, keyed by its path below the bundler's output folder with a
// leading "/". The table is generated at build time from that folder
// (cmake/embed); nothing here knows the bundler's hashed file names.
//
// The provider decompresses an entry on every lookup and keeps no cache:
// the script bundle, the largest file, is asked for once per page load.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovalo::config {

struct EmbeddedAsset {
    std::string_view path;               // "/index.html", case-sensitive
    std::span<const uint8_t> compressed;  // Brotli
};

struct EmbeddedAssetTable {
    std::vector<EmbeddedAsset> entries;
};

// The table generated from the front end's build output.
const EmbeddedAssetTable& generated_asset_table();

// The content type served for a path, by its extension. Scripts must be
// text/javascript: the web view refuses a module script of another type.
std::string_view content_type_for(std::string_view path);

class AssetProvider {
public:
    explicit AssetProvider(EmbeddedAssetTable table) : table_(std::move(table)) {}

    // The decompressed bytes of exactly this path; none when the path is
    // not in the table or its content does not decompress.
    std::optional<std::vector<uint8_t>> get(std::string_view path) const;
    // Every entry with its stored (compressed) content.
    const std::vector<EmbeddedAsset>& list() const { return table_.entries; }

private:
    EmbeddedAssetTable table_;
};

// What the shell answers to one request of the web view.
struct ServedAsset {
    std::string path;  // the entry that answered
    std::vector<uint8_t> bytes;
    std::string_view content_type;
    bool is_page() const { return content_type == "text/html"; }
};

// The page the shell falls back to, and the one its window opens.
inline constexpr std::string_view kPagePath = "/index.html";

// Tries the path, the path + ".html", the path + "/index.html", then the
// page; none only when even the page is missing.
std::optional<ServedAsset> serve_asset(const AssetProvider& provider, std::string_view path);

}  // namespace kovalo::config
