// The arguments of one command call and their readers.
//
// A call carries one JSON object whose top-level members are the command's
// camelCase arguments. Each reader takes the command's name, the argument's
// key and the call's arguments and answers the decoded value or the full
// refusal text, "invalid args `{key}` for command `{command}`: {reason}".
//
// Byte arrays (`fileBytes`) are price files of up to a hundred megabytes,
// sent as a JSON array of numbers, as {"$base64": "..."} or, from the window,
// as {"$upload": "ID"}: bytes that crossed the channel in chunks before the
// call. A JSON tree costs tens of bytes per element, so CallArgs::parse reads
// such members straight into a byte vector in the same pass that builds the
// small tree of the other members.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_read.h"
#include "core/result.h"

namespace kovalo::lib {

template <class T>
using ArgResult = Result<T, std::string>;

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_message(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a
// bytes payload"
std::string bytes_payload_message(std::string_view command, std::string_view key);
// "state not managed for field `{key}` on command `{command}`. You must call
// `.manage()` before using this command"
std::string state_not_managed_message(std::string_view key, std::string_view command);

// Takes the bytes of one finished upload out of its store (each upload is
// taken once), or answers the reason it cannot.
using UploadSource = std::function<Result<std::vector<uint8_t>, std::string>(std::string_view id)>;

// "unknown or already used upload \"{id}\""
std::string unknown_upload_message(std::string_view id);

class CallArgs {
public:
    // An empty argument object.
    CallArgs() : object_(Json::object()) {}

    // An argument value already parsed. Anything but an object stands for
    // an object without members: every required key is then missing.
    static CallArgs from_json(Json value);
    // A call whose body was raw bytes instead of an argument object.
    static CallArgs raw_bytes_payload();
    // Parses the argument object's JSON text in one pass. A member named in
    // `byte_keys` whose value is an array is read into bytes without a tree;
    // its first element that is no integer 0..255 is kept as the reading's
    // error. A member that stands twice keeps its last value, as a parsed
    // object would. A byte member {"$upload": "ID"} takes its bytes from
    // `uploads` (none: every such id is unknown); a refusal becomes the
    // member's error. Fails with the parser's message on malformed text.
    static ArgResult<CallArgs> parse(std::string_view text, std::span<const std::string_view> byte_keys = {},
                                     const UploadSource& uploads = {});

    // Puts a byte array in place of the member `key` (what the page would
    // have sent for those bytes).
    void set_bytes(std::string_view key, std::vector<uint8_t> bytes);

    bool is_raw_bytes_payload() const { return raw_payload_; }
    // The member's JSON value; null when absent or read as bytes.
    const Json* find(std::string_view key) const;
    // True when `key` was read as bytes (with or without an error).
    bool has_bytes(std::string_view key) const;

    // Readers of the argument kinds; see the file comment.
    friend ArgResult<std::vector<uint8_t>> read_bytes_arg(std::string_view command, std::string_view key,
                                                          CallArgs& args);

private:
    struct ByteMember {
        std::string key;
        std::vector<uint8_t> bytes;
        std::string error;  // empty when every element was a byte
    };
    friend class ArgsSax;

    void forget(std::string_view key);

    Json object_;
    std::vector<ByteMember> byte_members_;
    bool raw_payload_ = false;
};

// A JSON string; the empty string is a value.
ArgResult<std::string> read_text_arg(std::string_view command, std::string_view key, const CallArgs& args);
// A string, or none when null or absent.
ArgResult<std::optional<std::string>> read_optional_text_arg(std::string_view command, std::string_view key,
                                                             const CallArgs& args);
// A JSON integer in the signed 64-bit range ("i64"); a number written with a
// fraction or an exponent is no integer.
ArgResult<int64_t> read_i64_arg(std::string_view command, std::string_view key, const CallArgs& args);
// None when null or absent, else a JSON integer 0..2^64-1 ("u64").
ArgResult<std::optional<uint64_t>> read_optional_u64_arg(std::string_view command, std::string_view key,
                                                         const CallArgs& args);
// true or false.
ArgResult<bool> read_bool_arg(std::string_view command, std::string_view key, const CallArgs& args);
// An array of integers 0..255, in order. Moves the bytes out of `args`:
// each byte argument is read once per call.
ArgResult<std::vector<uint8_t>> read_bytes_arg(std::string_view command, std::string_view key, CallArgs& args);

// An object argument read by its type's reader (a function from a JSON value
// to ReadResult<T>), whose message becomes the reason.
template <class Reader>
auto read_object_arg(std::string_view command, std::string_view key, const CallArgs& args, Reader&& reader)
    -> ArgResult<typename std::invoke_result_t<Reader, const Json&>::value_type> {
    if (args.is_raw_bytes_payload()) return fail(invalid_args_message(key, command, bytes_payload_message(command, key)));
    const Json* v = args.find(key);
    if (v == nullptr) return fail(invalid_args_message(key, command, missing_key_message(command, key)));
    auto r = std::forward<Reader>(reader)(*v);
    if (!r.ok()) return fail(invalid_args_message(key, command, r.error()));
    return std::move(r).value();
}

}  // namespace kovalo::lib
