// Argument readers and the one-pass parse of an argument object.
#include "lib/args.h"

#include <algorithm>

#include "core/base64.h"

namespace kovalo::lib {

// --- messages ------------------------------------------------------------------

std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += reason;
    return out;
}

std::string missing_key_message(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_message(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

std::string state_not_managed_message(std::string_view key, std::string_view command) {
    return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

// --- the one-pass parse ------------------------------------------------------------

// Builds the tree of the argument object, except that the members named as
// byte keys, when they are arrays, go element by element into a byte vector.
class ArgsSax {
public:
    using string_t = Json::string_t;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using binary_t = Json::binary_t;

    ArgsSax(CallArgs& out, std::span<const std::string_view> byte_keys, std::size_t text_size)
        : out_(out), byte_keys_(byte_keys), text_size_(text_size) {}

    const std::string& error() const { return error_; }

    bool null() { return bytes_depth_ > 0 ? byte_element(Json()) : place(Json()); }
    bool boolean(bool v) { return bytes_depth_ > 0 ? byte_element(Json(v)) : place(Json(v)); }
    bool number_integer(number_integer_t v) {
        if (bytes_depth_ > 0) {
            if (v >= 0 && v <= 255) return push_byte(static_cast<uint8_t>(v));
            return byte_element(Json(v));
        }
        return place(Json(v));
    }
    bool number_unsigned(number_unsigned_t v) {
        if (bytes_depth_ > 0) {
            if (v <= 255) return push_byte(static_cast<uint8_t>(v));
            return byte_element(Json(v));
        }
        return place(Json(v));
    }
    bool number_float(number_float_t v, const string_t&) {
        return bytes_depth_ > 0 ? byte_element(Json(v)) : place(Json(v));
    }
    bool string(string_t& v) { return bytes_depth_ > 0 ? byte_element(Json(std::move(v))) : place(Json(std::move(v))); }
    bool binary(binary_t&) { return place(Json()); }  // JSON text holds no binary values

    bool start_object(std::size_t) {
        if (bytes_depth_ > 0) return open_in_bytes(Json::object());
        Json* o = place_container(Json::object());
        stack_.push_back(o);
        return true;
    }
    bool key(string_t& k) {
        if (bytes_depth_ > 0) return true;
        key_ = std::move(k);
        // A later member of the same name replaces an earlier one, whichever
        // way either was read.
        if (stack_.size() == 1 && stack_.back()->is_object()) out_.forget(key_);
        return true;
    }
    bool end_object() {
        if (bytes_depth_ > 0) return close_in_bytes();
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (bytes_depth_ > 0) return open_in_bytes(Json::array());
        if (stack_.size() == 1 && stack_.back()->is_object() && is_byte_key(key_)) {
            bytes_depth_ = 1;
            current_ = CallArgs::ByteMember{std::move(key_), {}, {}};
            // Every element takes at least two characters ("7,"), so half the
            // text is room enough: the vector never grows by copying, and the
            // pages beyond the bytes actually read are never touched.
            current_.bytes.reserve(text_size_ / 2 + 1);
            return true;
        }
        Json* a = place_container(Json::array());
        stack_.push_back(a);
        return true;
    }
    bool end_array() {
        if (bytes_depth_ > 0) {
            if (bytes_depth_ == 1) {
                bytes_depth_ = 0;
                out_.byte_members_.push_back(std::move(current_));
                current_ = {};
                return true;
            }
            return close_in_bytes();
        }
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = ex.what();
        return false;
    }

private:
    bool is_byte_key(std::string_view k) const {
        return std::find(byte_keys_.begin(), byte_keys_.end(), k) != byte_keys_.end();
    }

    // Puts a finished value where the parse stands: the root, the next
    // element of an array or the member under the last key.
    Json* place_container(Json&& v) {
        if (stack_.empty()) {
            out_.object_ = std::move(v);
            return &out_.object_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        Json& slot = top[key_];
        slot = std::move(v);
        return &slot;
    }
    bool place(Json&& v) {
        place_container(std::move(v));
        return true;
    }

    bool push_byte(uint8_t b) {
        if (bytes_depth_ == 1 && current_.error.empty()) current_.bytes.push_back(b);
        return true;
    }
    // An element that is no byte: only the first one is reported, the rest
    // of the array is still parsed but kept nowhere.
    bool byte_element(const Json& v) {
        if (bytes_depth_ != 1 || !current_.error.empty()) return true;
        const bool wrong_type = !(v.is_number_integer() || v.is_number_unsigned());
        current_.error = wrong_type ? invalid_type_error(v, "u8") : invalid_value_error(v, "u8");
        current_.bytes = {};
        return true;
    }
    bool open_in_bytes(const Json& container) {
        byte_element(container);
        ++bytes_depth_;
        return true;
    }
    bool close_in_bytes() {
        --bytes_depth_;
        return true;
    }

    CallArgs& out_;
    std::span<const std::string_view> byte_keys_;
    std::size_t text_size_;
    std::vector<Json*> stack_;
    std::string key_;
    // 0 outside a byte member; 1 directly inside its array; deeper inside a
    // nested value of it.
    int bytes_depth_ = 0;
    CallArgs::ByteMember current_;
    std::string error_;
};

CallArgs CallArgs::from_json(Json value) {
    CallArgs args;
    args.object_ = std::move(value);
    return args;
}

CallArgs CallArgs::raw_bytes_payload() {
    CallArgs args;
    args.raw_payload_ = true;
    return args;
}

ArgResult<CallArgs> CallArgs::parse(std::string_view text, std::span<const std::string_view> byte_keys,
                                   const UploadSource& uploads) {
    CallArgs args;
    args.object_ = Json();
    ArgsSax sax(args, byte_keys, text.size());
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text.begin(), text.end(), &sax);
    } catch (const Json::exception& e) {
        return fail(std::string(e.what()));
    }
    if (!parsed) return fail(sax.error().empty() ? std::string("malformed argument text") : sax.error());
    // A byte array may also come as {"$base64": "..."}, a third of the size
    // of the array of numbers, decoded here straight into the bytes, or as
    // {"$upload": "ID"}, bytes the window's shell received in chunks before
    // this call: that vector moves into the member as it is.
    for (std::string_view key : byte_keys) {
        const Json* v = args.find(key);
        if (v == nullptr || !v->is_object() || v->size() != 1) continue;
        ByteMember member{std::string(key), {}, {}};
        if (auto b64 = v->find("$base64"); b64 != v->end() && b64->is_string()) {
            if (!append_base64(b64->get_ref<const std::string&>(), member.bytes)) member.error = "invalid Base64 text";
        } else if (auto id = v->find("$upload"); id != v->end() && id->is_string()) {
            const std::string& name = id->get_ref<const std::string&>();
            if (!uploads) {
                member.error = unknown_upload_message(name);
            } else if (auto taken = uploads(name); taken.ok()) {
                member.bytes = std::move(taken).value();
            } else {
                member.error = std::move(taken).error();
            }
        } else {
            continue;
        }
        args.forget(key);
        args.byte_members_.push_back(std::move(member));
    }
    return args;
}

std::string unknown_upload_message(std::string_view id) {
    return "unknown or already used upload " + Json(std::string(id)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void CallArgs::forget(std::string_view key) {
    if (object_.is_object()) {
        if (auto it = object_.find(key); it != object_.end()) object_.erase(it);
    }
    std::erase_if(byte_members_, [&](const ByteMember& m) { return m.key == key; });
}

void CallArgs::set_bytes(std::string_view key, std::vector<uint8_t> bytes) {
    forget(key);
    if (!object_.is_object()) object_ = Json::object();
    byte_members_.push_back(ByteMember{std::string(key), std::move(bytes), {}});
}

const Json* CallArgs::find(std::string_view key) const {
    if (raw_payload_ || !object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

bool CallArgs::has_bytes(std::string_view key) const {
    return std::any_of(byte_members_.begin(), byte_members_.end(), [&](const ByteMember& m) { return m.key == key; });
}

// --- readers -------------------------------------------------------------------------

namespace {

// The member's value for a required argument, or the refusal for a raw
// payload or a missing key.
ArgResult<const Json*> required_value(std::string_view command, std::string_view key, const CallArgs& args) {
    if (args.is_raw_bytes_payload()) return fail(invalid_args_message(key, command, bytes_payload_message(command, key)));
    const Json* v = args.find(key);
    if (v == nullptr) return fail(invalid_args_message(key, command, missing_key_message(command, key)));
    return v;
}

// The member's value for an optional argument; null when absent.
ArgResult<const Json*> optional_value(std::string_view command, std::string_view key, const CallArgs& args) {
    if (args.is_raw_bytes_payload()) return fail(invalid_args_message(key, command, bytes_payload_message(command, key)));
    return args.find(key);
}

template <class T>
ArgResult<T> with_context(std::string_view command, std::string_view key, ReadResult<T>&& r) {
    if (!r.ok()) return fail(invalid_args_message(key, command, r.error()));
    return std::move(r).value();
}

}  // namespace

ArgResult<std::string> read_text_arg(std::string_view command, std::string_view key, const CallArgs& args) {
    KV_TRY(const Json* v, required_value(command, key, args));
    return with_context(command, key, read_string(*v));
}

ArgResult<std::optional<std::string>> read_optional_text_arg(std::string_view command, std::string_view key,
                                                             const CallArgs& args) {
    KV_TRY(const Json* v, optional_value(command, key, args));
    if (v == nullptr) return std::optional<std::string>();
    return with_context(command, key, read_optional_string(*v));
}

ArgResult<int64_t> read_i64_arg(std::string_view command, std::string_view key, const CallArgs& args) {
    KV_TRY(const Json* v, required_value(command, key, args));
    return with_context(command, key, read_i64(*v));
}

ArgResult<std::optional<uint64_t>> read_optional_u64_arg(std::string_view command, std::string_view key,
                                                         const CallArgs& args) {
    KV_TRY(const Json* v, optional_value(command, key, args));
    if (v == nullptr) return std::optional<uint64_t>();
    return with_context(command, key, read_optional_u64(*v));
}

ArgResult<bool> read_bool_arg(std::string_view command, std::string_view key, const CallArgs& args) {
    KV_TRY(const Json* v, required_value(command, key, args));
    return with_context(command, key, read_bool(*v));
}

ArgResult<std::vector<uint8_t>> read_bytes_arg(std::string_view command, std::string_view key, CallArgs& args) {
    if (args.is_raw_bytes_payload()) return fail(invalid_args_message(key, command, bytes_payload_message(command, key)));
    auto member = std::find_if(args.byte_members_.begin(), args.byte_members_.end(),
                               [&](const CallArgs::ByteMember& m) { return m.key == key; });
    if (member != args.byte_members_.end()) {
        if (!member->error.empty()) return fail(invalid_args_message(key, command, member->error));
        return std::move(member->bytes);
    }
    KV_TRY(const Json* v, required_value(command, key, args));
    return with_context(command, key, read_sequence(*v, read_u8));
}

}  // namespace kovalo::lib
