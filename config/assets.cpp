/*
 * Turns a request path into the bytes and content type the web view receives. serve_asset builds a
 * short list of candidate paths and asks the provider for each in turn. The provider finds the
 * entry by exact path and unpacks it anew, so the caller owns the bytes it gets. An entry that
 * does not decompress counts as absent, and the next candidate is tried.
 */
#include "config/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kovalo::config {

// The comparison is case-sensitive, and an unlisted ending such as ".js.map" gets the generic
// binary type.
std::string_view content_type_for(std::string_view path) {
    struct Kind {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Kind, 8> kinds{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".woff2", "font/woff2"},
        {".json", "application/json"},
    }};
    for (const auto& k : kinds)
        if (path.ends_with(k.extension)) return k.type;
    return "application/octet-stream";
}

namespace {

std::optional<std::vector<uint8_t>> decompress(std::span<const uint8_t> compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::vector<uint8_t> out;
    std::array<uint8_t, 1 << 16> chunk;
    const uint8_t* next_in = compressed.data();
    std::size_t avail_in = compressed.size();
    BrotliDecoderResult r;
    do {
        uint8_t* next_out = chunk.data();
        // The decoder advances next_out and the input cursor itself. Only the output side is reset
        // each round, so 150 KiB comes out as 64, 64 and 22.
        std::size_t avail_out = chunk.size();
        r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), chunk.data(), next_out);
        // Input used up without the stream's end: truncated, never a file.
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> AssetProvider::get(std::string_view path) const {
    auto it = std::find_if(table_.entries.begin(), table_.entries.end(),
                           [&](const EmbeddedAsset& a) { return a.path == path; });
    if (it == table_.entries.end()) return std::nullopt;
    return decompress(it->compressed);
}

std::optional<ServedAsset> serve_asset(const AssetProvider& provider, std::string_view path) {
    const std::string p(path);
    for (std::string candidate : {p, p + ".html", p + "/index.html", std::string(kPagePath)}) {
        if (auto bytes = provider.get(candidate)) {
            // Typed by the entry that answers, not by the request: "/about" served from
            // "/about.html" is text/html.
            const std::string_view type = content_type_for(candidate);
            return ServedAsset{std::move(candidate), std::move(*bytes), type};
        }
    }
    return std::nullopt;
}

}  // namespace kovalo::config
