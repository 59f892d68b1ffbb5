/*
 * Holds byte arrays that arrive in chunks until a command takes them. begin hands out an id and
 * reserves the space, append decodes each chunk onto the end, and take moves the finished vector
 * out. Each store method holds the one mutex for its whole run, so calls from several threads go
 * one after another.
 */
#include "shell/uploads.h"

#include <nlohmann/json.hpp>

#include "core/base64.h"

namespace kovalo::shell {

namespace {

// The id comes from the caller, so invalid UTF-8 is replaced; a plain dump would throw on it.
std::string quoted(std::string_view id) {
    return nlohmann::json(std::string(id)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool is_upload_call(std::string_view name) { return name.starts_with("plugin:__upload|"); }

std::string unknown_upload_text(std::string_view id) { return "unknown or already used upload " + quoted(id); }

Result<std::string, std::string> UploadStore::begin(uint64_t size) {
    std::lock_guard lock(mutex_);
    if (size > max_bytes_)
        return fail("an upload of " + std::to_string(size) + " bytes is over the limit of " +
                    std::to_string(max_bytes_) + " bytes");
    if (uploads_.size() >= max_pending_)
        return fail("too many uploads are pending (at most " + std::to_string(max_pending_) + ")");
    // Ids count up and are not reused by this store, so a late call with an old id cannot hit a
    // newer upload.
    std::string id = std::to_string(next_id_++);
    Upload& upload = uploads_[id];
    upload.size = size;
    // Reserved once: the chunks never make the vector move, and pages the
    // chunks have not reached yet are not touched.
    upload.bytes.reserve(static_cast<std::size_t>(size));
    return id;
}

Result<void, std::string> UploadStore::append(std::string_view id, uint64_t offset, std::string_view base64) {
    std::lock_guard lock(mutex_);
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return fail(unknown_upload_text(id));
    Upload& upload = it->second;
    // Erasing ends the life of `upload`, so `why` is a finished string before the call and nothing
    // reads the upload afterwards.
    auto refuse = [&](std::string why) -> Result<void, std::string> {
        uploads_.erase(it);
        return fail("upload " + quoted(id) + ": " + why);
    };
    if (offset != upload.bytes.size())
        return refuse("a chunk for byte " + std::to_string(offset) + " arrived where byte " +
                      std::to_string(upload.bytes.size()) + " was due");
    const auto size = base64_decoded_size(base64);
    if (!size) return refuse("invalid Base64 text");
    // The subtraction cannot wrap, as this check keeps the stored bytes at or below the announced
    // size. With 10 announced and 8 stored, a chunk of 3 is refused before it is decoded.
    if (*size > upload.size - upload.bytes.size())
        return refuse("more bytes arrived than the " + std::to_string(upload.size) + " announced");
    if (!append_base64(base64, upload.bytes)) return refuse("invalid Base64 text");
    return {};
}

Result<std::vector<uint8_t>, std::string> UploadStore::take(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return fail(unknown_upload_text(id));
    // Moved out and erased before the size check, so an incomplete upload is gone too.
    Upload upload = std::move(it->second);
    uploads_.erase(it);
    if (upload.bytes.size() != upload.size)
        return fail("upload " + quoted(id) + " is incomplete: " + std::to_string(upload.bytes.size()) + " of " +
                    std::to_string(upload.size) + " bytes arrived");
    return std::move(upload.bytes);
}

void UploadStore::discard(std::string_view id) {
    std::lock_guard lock(mutex_);
    if (auto it = uploads_.find(id); it != uploads_.end()) uploads_.erase(it);
}

void UploadStore::clear() {
    std::lock_guard lock(mutex_);
    uploads_.clear();
}

std::size_t UploadStore::pending() const {
    std::lock_guard lock(mutex_);
    return uploads_.size();
}

}  // namespace kovalo::shell
