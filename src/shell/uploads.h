// Byte arrays the page sends to the shell in chunks before the command call
// that uses them.
//
// One large array in one message costs the web process many times its size
// (the page's Base64 and argument text, and WebKit's copies of the message),
// so the page sends an array above a few megabytes as a sequence of Base64
// chunks instead:
//   plugin:__upload|begin   {"size": N}                     -> "ID"
//   plugin:__upload|append  {"upload": "ID", "offset": K}, the chunk's Base64
//                           as the message's own "chunk" field (or, as
//                           before, a "chunk" member of the arguments)
//   plugin:__upload|discard {"upload": "ID"}
// and the command then names it as {"$upload": "ID"}. Each chunk is decoded
// straight onto the end of one vector reserved for the announced size, and
// that vector is what the command's byte argument receives.
//
// An upload is taken exactly once and only when complete. Any refused chunk
// frees its upload at once; a page that goes away (reload, close) leaves
// nothing behind, as the shell clears the store then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kovalo::shell {

// The largest byte argument is a price file of 100 MiB; the slack lets the
// command, not the channel, refuse a file just over it with its own text.
inline constexpr std::size_t kMaxUploadBytes = 100 * 1024 * 1024 + 1024 * 1024;
// Uploads begun and not yet taken or discarded, at once.
inline constexpr std::size_t kMaxPendingUploads = 4;

class UploadStore {
public:
    explicit UploadStore(std::size_t max_bytes = kMaxUploadBytes, std::size_t max_pending = kMaxPendingUploads)
        : max_bytes_(max_bytes), max_pending_(max_pending) {}

    // A new upload of exactly `size` bytes; its id.
    Result<std::string, std::string> begin(uint64_t size);
    // Decodes one chunk onto the upload's end. `offset` is the number of
    // bytes the page sent before it, so a lost or reordered chunk is seen.
    // A refused chunk frees the upload.
    Result<void, std::string> append(std::string_view id, uint64_t offset, std::string_view base64);
    // The complete upload's bytes, once; an incomplete one is refused and
    // freed.
    Result<std::vector<uint8_t>, std::string> take(std::string_view id);
    // Frees the upload; nothing when there is none.
    void discard(std::string_view id);
    // Frees every pending upload.
    void clear();

    std::size_t pending() const;

private:
    struct Upload {
        uint64_t size = 0;
        std::vector<uint8_t> bytes;
    };

    const std::size_t max_bytes_;
    const std::size_t max_pending_;
    mutable std::mutex mutex_;
    std::map<std::string, Upload, std::less<>> uploads_;
    uint64_t next_id_ = 1;
};

// The calls' names and texts.
inline constexpr std::string_view kUploadBegin = "plugin:__upload|begin";
inline constexpr std::string_view kUploadAppend = "plugin:__upload|append";
inline constexpr std::string_view kUploadDiscard = "plugin:__upload|discard";
bool is_upload_call(std::string_view name);

// "unknown or already used upload \"{id}\"": the same text as a command's
// byte argument gives for such an id.
std::string unknown_upload_text(std::string_view id);

}  // namespace kovalo::shell
