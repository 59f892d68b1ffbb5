// Typed JSON readers and their messages. The wording and the order in which
// problems are found are fixed: the front end and the stored texts compare
// against them. json_read.h states the rules.
#include "core/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

namespace kovalo {

namespace {

std::string backticked(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '`';
    out += s;
    out += '`';
    return out;
}

void append_hex_escape(std::string& out, uint32_t cp) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[cp & 0xF]);
        cp >>= 4;
    } while (cp != 0);
    out += "\\u{";
    out += digits;
    out += '}';
}

// Code points that are written as \u{..} inside a quoted string because they
// would be invisible or confusing in a message: controls, and the format
// characters that reorder or hide text.
bool is_unprintable(uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

// A string in double quotes with backslash escapes, the way the messages
// quote an offending string.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length of the UTF-8 sequence: 0xC3 starts two
        // bytes, 0xE2 three, 0xF0 four.
        const size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
        uint32_t cp = b0;
        // A sequence cut short by the end of the text is caught here, which keeps the loop below
        // from reading past s.
        bool well_formed = len <= s.size() - i;
        if (len > 1 && well_formed) {
            // Drops the length prefix from the lead byte; each following byte then adds six bits.
            // E2 80 8B goes 0x2, 0x80, 0x200B, which is_unprintable turns into an escape.
            cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
            for (size_t k = 1; k < len && well_formed; ++k) {
                const auto b = static_cast<unsigned char>(s[i + k]);
                well_formed = (b >> 6) == 0x2;
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        if (!well_formed) {
            // Only strings built in code can get here; the JSON parser rejects them.
            append_hex_escape(out, b0);
            // Moves on by one byte, not len, so an intact character right after a broken lead byte
            // is still decoded.
            ++i;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (is_unprintable(cp)) {
                    append_hex_escape(out, cp);
                } else {
                    // Copies the original bytes of the whole sequence, so printable text outside
                    // ASCII appears unchanged.
                    out.append(s.substr(i, len));
                }
        }
        i += len;
    }
    out += '"';
    return out;
}

bool is_float(const Json& v) { return v.is_number_float(); }

// A number of the right kind but out of range is an invalid value; any other kind, floats
// included, is an invalid type. For u8, 300 gives "invalid value: integer `300`, expected u8",
// while 5.0 gives "invalid type: floating point `5.0`, expected u8".
template <class T>
ReadResult<T> read_integer(const Json& v, std::string_view type_name) {
    // Unsigned has to be tested first: is_number_integer is also true for unsigned numbers, and
    // reading one above the int64 maximum as int64_t would change its value.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (!std::in_range<T>(u)) return fail(invalid_value_error(v, type_name));
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<int64_t>();
        // std::in_range compares the mathematical values, so -1 is refused for u32 instead of
        // converting to a large unsigned number.
        if (!std::in_range<T>(i)) return fail(invalid_value_error(v, type_name));
        return static_cast<T>(i);
    }
    return fail(invalid_type_error(v, type_name));
}

// The result points into the caller's list, or is null when no name matches. read_object_fields
// relies on that to turn the pointer back into an index. If a name is listed twice, the first
// entry wins.
const Field* find_field(std::initializer_list<Field> fields, std::string_view name) {
    for (const Field& f : fields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

}  // namespace

// --- messages ----------------------------------------------------------------

std::string missing_field_error(std::string_view name) { return "missing field " + backticked(name); }

std::string duplicate_field_error(std::string_view name) { return "duplicate field " + backticked(name); }

// One name stands alone, two are joined by "or", and three or more read "one of `a`, `b`, `c`". An
// empty list would leave "one of " with nothing after it, so unknown_variant_error handles that
// case before calling here.
std::string expected_one_of(std::span<const std::string_view> names) {
    if (names.size() == 1) return backticked(names[0]);
    if (names.size() == 2) return backticked(names[0]) + " or " + backticked(names[1]);
    std::string out = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += backticked(names[i]);
    }
    return out;
}

std::string unknown_variant_error(std::string_view name, std::span<const std::string_view> expected) {
    if (expected.empty()) return "unknown variant " + backticked(name) + ", there are no variants";
    return "unknown variant " + backticked(name) + ", expected " + expected_one_of(expected);
}

std::string invalid_type_error(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value_error(const Json& value, std::string_view expected) {
    return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_length_error(uint64_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string with_elements(std::string_view base, size_t n) {
    return std::string(base) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string shortest_plain_double_text(double v) {
    // NaN and infinities must leave here: their to_chars text has no exponent, and the search for
    // 'e' below depends on one.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // The shortest round-trip digits come from the scientific form; they are
    // then laid out in plain notation, padding with zeros as needed.
    char buf[64];
    // The longest shortest-form double takes 24 characters (sign, 17 digits, point, and an
    // exponent such as e-308), so the buffer cannot run out and res.ec needs no test.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    // from_chars accepts a leading minus but not a plus, so the plus in "e+03" is stepped over;
    // otherwise the exponent would stay 0.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

    std::string out;
    if (!mantissa.empty() && mantissa[0] == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') digits += c;
    }
    // The value is 0.d1d2d3... × 10^(exponent + 1).
    const int point = exponent + 1;
    const int n = static_cast<int>(digits.size());
    // The point lies before all digits. 1e-7 has digits "1" and point -6, so six zeros follow "0."
    // and the text is 0.0000001.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        // The point lies at or after the last digit. 1500 arrives as 1.5e+03, with digits "15" and
        // point 4, so two zeros are added. No point is written here, which is why
        // describe_json_value adds ".0" itself.
        out += digits;
        out.append(static_cast<size_t>(point - n), '0');
    } else {
        // The point falls inside the digits: 12.5 arrives as 1.25e+01, with digits "125" and point
        // 2.
        out.append(digits, 0, static_cast<size_t>(point));
        out += '.';
        out.append(digits, static_cast<size_t>(point), std::string::npos);
    }
    return out;
}

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer: return "integer " + backticked(std::to_string(value.get<int64_t>()));
        case Json::value_t::number_unsigned: return "integer " + backticked(std::to_string(value.get<uint64_t>()));
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            std::string text = shortest_plain_double_text(d);
            // A floating-point value is always shown with a point, so 5.0 is
            // not mistaken for the integer 5.
            if (std::isfinite(d) && text.find('.') == std::string::npos) text += ".0";
            return "floating point " + backticked(text);
        }
        case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
        // Arrays and objects are named by kind alone; their contents never enter the message.
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: return "null";
    }
    return "null";
}

// --- scalars ---------------------------------------------------------------------

ReadResult<uint8_t> read_u8(const Json& v) { return read_integer<uint8_t>(v, "u8"); }
ReadResult<uint32_t> read_u32(const Json& v) { return read_integer<uint32_t>(v, "u32"); }
ReadResult<uint64_t> read_u64(const Json& v) { return read_integer<uint64_t>(v, "u64"); }
ReadResult<int32_t> read_i32(const Json& v) { return read_integer<int32_t>(v, "i32"); }
ReadResult<int64_t> read_i64(const Json& v) { return read_integer<int64_t>(v, "i64"); }

ReadResult<bool> read_bool(const Json& v) {
    if (!v.is_boolean()) return fail(invalid_type_error(v, kExpectBool));
    return v.get<bool>();
}

ReadResult<std::string> read_string(const Json& v) {
    if (!v.is_string()) return fail(invalid_type_error(v, kExpectString));
    return v.get<std::string>();
}

ReadResult<Decimal> read_decimal(const Json& v) {
    // A string that does not parse is an invalid value, not an invalid type, because strings are
    // an accepted form for decimals.
    if (v.is_string()) {
        if (auto d = Decimal::parse(v.get_ref<const std::string&>())) return *d;
        return fail(invalid_value_error(v, kExpectDecimal));
    }
    if (v.is_number_unsigned()) return Decimal::from_u64(v.get<uint64_t>());
    if (v.is_number_integer()) return Decimal::from_i64(v.get<int64_t>());
    if (is_float(v)) {
        // from_double goes through the shortest decimal text, so a JSON 0.1 becomes exactly 0.1
        // and not its binary expansion. A magnitude beyond 96 bits, such as 1e30, comes back empty
        // and is reported as an invalid value.
        if (auto d = Decimal::from_double(v.get<double>())) return *d;
        return fail(invalid_value_error(v, kExpectDecimal));
    }
    return fail(invalid_type_error(v, kExpectDecimal));
}

ReadResult<std::optional<uint32_t>> read_optional_u32(const Json& v) { return read_optional(v, read_u32); }
ReadResult<std::optional<uint64_t>> read_optional_u64(const Json& v) { return read_optional(v, read_u64); }
ReadResult<std::optional<int64_t>> read_optional_i64(const Json& v) { return read_optional(v, read_i64); }
ReadResult<std::optional<std::string>> read_optional_string(const Json& v) { return read_optional(v, read_string); }
ReadResult<std::optional<Decimal>> read_optional_decimal(const Json& v) { return read_optional(v, read_decimal); }

// --- enumerations ------------------------------------------------------------------

ReadResult<size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names) {
    // The result is a position in names, so the order of that list must match what the caller maps
    // indexes to. Both accepted forms, "Name" and {"Name": null}, look the name up here.
    const auto index_of = [&](const std::string& name) -> ReadResult<size_t> {
        const auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) return fail(unknown_variant_error(name, names));
        return static_cast<size_t>(it - names.begin());
    };
    if (v.is_string()) return index_of(v.get_ref<const std::string&>());
    if (v.is_object()) {
        if (v.size() != 1) return fail(invalid_value_error(v, kExpectSingleKeyMap));
        const auto member = v.items().begin();
        // The name is checked before its value, so an unknown name with a non-null value is
        // reported as an unknown variant.
        KV_TRY(const size_t index, index_of(member.key()));
        if (!member.value().is_null()) return fail(invalid_type_error(member.value(), kExpectUnitVariant));
        return index;
    }
    return fail(invalid_type_error(v, kExpectStringOrMap));
}

ReadResult<size_t> read_variant_tag(const Json& v, std::string_view enum_expectation,
                                    std::span<const std::string_view> names, std::string_view tag) {
    // Points into v, so the tag is examined without a copy. Only the tag is read here;
    // read_variant_fields reads the rest, skipping the tag's key in an object or element 0 in an
    // array.
    const Json* tag_value = nullptr;
    if (v.is_object()) {
        const auto it = v.find(tag);
        if (it == v.end()) return fail(missing_field_error(tag));
        tag_value = &*it;
    } else if (v.is_array()) {
        // An empty array is reported like an object without the tag, and the check must precede
        // v[0].
        if (v.empty()) return fail(missing_field_error(tag));
        tag_value = &v[0];
    } else {
        return fail(invalid_type_error(v, enum_expectation));
    }
    if (!tag_value->is_string()) return fail(invalid_type_error(*tag_value, kExpectVariantIdentifier));
    const auto& name = tag_value->get_ref<const std::string&>();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return fail(unknown_variant_error(name, names));
    return static_cast<size_t>(it - names.begin());
}

// --- structs ---------------------------------------------------------------------------

Status read_object_fields(const Json& object, std::initializer_list<Field> fields, std::string_view skip) {
    if (!object.is_object()) return fail(invalid_type_error(object, "a map"));
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : object.items()) {
        // An empty skip means no key is passed over, which is how read_struct calls this.
        if (!skip.empty() && key == skip) continue;
        const Field* f = find_field(fields, key);
        // Unknown members are ignored without an error.
        if (f == nullptr) continue;
        // The first failing member ends the read, so a bad value is reported ahead of any missing
        // field.
        KV_TRY_VOID(f->read(value));
        seen[static_cast<size_t>(f - fields.begin())] = true;
    }
    size_t i = 0;
    // Missing fields are reported in the order of the list, whatever the order in the object. An
    // absent optional field is accepted without its reader being called.
    for (const Field& f : fields) {
        if (f.required && !seen[i]) return fail(missing_field_error(f.name));
        ++i;
    }
    return {};
}

Status read_array_fields(const Json& array, size_t first, std::initializer_list<Field> fields,
                         std::string_view too_few_expectation) {
    size_t i = 0;
    for (const Field& f : fields) {
        // Every position must be present, even for a field that is not required. The reported
        // length leaves out the elements before first: with first 1 and two fields, an array of
        // two elements gives "invalid length 1". Surplus elements are left to the callers.
        if (first + i >= array.size()) return fail(invalid_length_error(i, too_few_expectation));
        KV_TRY_VOID(f.read(array[first + i]));
        ++i;
    }
    return {};
}

Status read_struct(const Json& v, std::string_view name, std::initializer_list<Field> fields) {
    const std::string struct_name = "struct " + std::string(name);
    if (v.is_object()) return read_object_fields(v, fields);
    if (v.is_array()) {
        KV_TRY_VOID(read_array_fields(v, 0, fields, with_elements(struct_name, fields.size())));
        // Checked after the fields are read, so a bad element is reported before a surplus one.
        // Three elements for two fields give "invalid length 3".
        if (v.size() > fields.size()) return fail(invalid_length_error(v.size(), kExpectFewerInArray));
        return {};
    }
    return fail(invalid_type_error(v, struct_name));
}

Status read_variant_fields(const Json& v, std::string_view enum_name, std::string_view variant_name,
                           std::initializer_list<Field> fields, std::string_view tag) {
    if (v.is_object()) return read_object_fields(v, fields, tag);
    if (v.is_array()) {
        const std::string base = "struct variant " + std::string(enum_name) + "::" + std::string(variant_name);
        KV_TRY_VOID(read_array_fields(v, 1, fields, with_elements(base, fields.size())));
        // Counts the elements after the tag; the empty test keeps size() - 1 from wrapping around.
        // A tag and three values for two fields give "invalid length 3, expected 2 elements in
        // sequence".
        const size_t rest = v.empty() ? 0 : v.size() - 1;
        if (rest > fields.size()) {
            const size_t n = fields.size();
            return fail(invalid_length_error(rest, std::to_string(n) + (n == 1 ? " element" : " elements") +
                                                       " in sequence"));
        }
        return {};
    }
    return fail(invalid_type_error(v, "internally tagged enum " + std::string(enum_name)));
}

// --- texts -----------------------------------------------------------------------------

ReadResult<Json> parse_json_text(std::string_view text) {
    // Thrown from the callback to stop the parse at once, since returning false there would only
    // discard a value. It does not derive from Json::exception, so the two handlers below stay
    // distinct.
    struct Duplicate {
        std::string name;
    };
    // One set of member names per object being parsed, innermost last.
    std::vector<std::set<std::string, std::less<>>> open_objects;
    const Json::parser_callback_t track = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key: {
                const auto& name = parsed.get_ref<const std::string&>();
                // Only names within the same object clash: {"a":{"a":1}} is accepted,
                // {"a":1,"a":2} is not. The throw comes as the second key is read, so a duplicate
                // is reported ahead of a syntax error later in the text.
                if (!open_objects.empty() && !open_objects.back().insert(name).second) throw Duplicate{name};
                break;
            }
            default: break;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), track);
    } catch (const Duplicate& d) {
        return fail(duplicate_field_error(d.name));
    } catch (const Json::exception& e) {
        return fail(std::string(e.what()));
    }
}

}  // namespace kovalo
