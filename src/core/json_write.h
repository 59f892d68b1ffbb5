// Writing JSON texts: compact (no white space), members in the order they were
// added, which is why the writers build nlohmann::ordered_json values.
//
// Answers too large to build as a tree first (a run's detail holds thousands
// of values) are appended straight to one text instead, with the writers
// below; each gives exactly the bytes compact_json_text gives for the same
// value, so a reader cannot tell which way a text was made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/decimal.h"

namespace kovalo {

using OrderedJson = nlohmann::ordered_json;

// Compact text. Never throws: a string that is not valid UTF-8 (only possible
// for text built in code) has its bad bytes replaced instead.
inline std::string compact_json_text(const OrderedJson& v) {
    return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// A decimal travels as a JSON string holding its text, scale kept ("0.0010").
inline OrderedJson decimal_json(const Decimal& d) { return OrderedJson(d.to_string()); }

// A compact JSON text already written, answered as it stands.
struct JsonText {
    std::string text;
};

// The JSON string of `text`, quotes included.
void append_json_string(std::string& out, std::string_view text);
void append_json_integer(std::string& out, int64_t value);
// Decimal::to_string's text, without building a string of its own.
inline void append_decimal_text(std::string& out, const Decimal& d) { d.append_to(out); }
// format_date's "%Y-%m-%d", without building a string of its own.
void append_date_text(std::string& out, const Date& d);
inline void append_json_decimal(std::string& out, const Decimal& d) {
    out += '"';
    append_decimal_text(out, d);
    out += '"';
}

// One object, member by member. Names are the writer's own literals, which
// hold nothing JSON escapes. Absent optionals are written as null.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    JsonObjectWriter(const JsonObjectWriter&) = delete;
    JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

    // The member's name and colon; its value is then appended to the text.
    std::string& key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += name;
        out_ += "\":";
        return out_;
    }
    void integer(std::string_view name, int64_t v) { append_json_integer(key(name), v); }
    void boolean(std::string_view name, bool v) { key(name) += v ? "true" : "false"; }
    void null(std::string_view name) { key(name) += "null"; }
    void text(std::string_view name, std::string_view v) { append_json_string(key(name), v); }
    void text(std::string_view name, const std::string& v) { text(name, std::string_view(v)); }
    void text(std::string_view name, const char* v) { text(name, std::string_view(v)); }
    void text(std::string_view name, const std::optional<std::string>& v) {
        if (v)
            text(name, std::string_view(*v));
        else
            null(name);
    }
    void decimal(std::string_view name, const Decimal& v) { append_json_decimal(key(name), v); }
    void decimal(std::string_view name, const std::optional<Decimal>& v) {
        if (v)
            decimal(name, *v);
        else
            null(name);
    }
    void close() { out_ += '}'; }

private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace kovalo
