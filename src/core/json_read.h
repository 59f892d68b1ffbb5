// Typed readers over parsed JSON values: the one place that turns a JSON value
// into a field of a request, an argument or a stored settings text, and that
// words the refusals users see ("missing field `rate`", "invalid type: string
// \"5\", expected u32").
//
// The readers work on nlohmann::json, whose objects keep their members in
// ascending order of their names; reading a struct therefore visits members
// in that order, which decides which of several bad members is reported.
// Expectation names of integer types are short primitive names ("u8",
// "u32", "u64", "i32", "i64"): the page and saved texts compare against these
// exact refusals, so they must not change.
//
// Nothing here throws: every failure is a Result whose error is the message.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.h"
#include "core/result.h"

namespace kovalo {

using Json = nlohmann::json;

template <class T>
using ReadResult = Result<T, std::string>;

// --- messages --------------------------------------------------------------

// "missing field `{name}`"
std::string missing_field_error(std::string_view name);
// "duplicate field `{name}`" (only a JSON text can repeat a member)
std::string duplicate_field_error(std::string_view name);
// "unknown variant `{name}`, expected {list}"; the list is "`A`" for one name,
// "`A` or `B`" for two and "one of `A`, `B`, `C`" for more.
std::string unknown_variant_error(std::string_view name, std::span<const std::string_view> expected);
// "invalid type: {value}, expected {expected}"
std::string invalid_type_error(const Json& value, std::string_view expected);
// "invalid value: {value}, expected {expected}"
std::string invalid_value_error(const Json& value, std::string_view expected);
// "invalid length {n}, expected {expected}"
std::string invalid_length_error(uint64_t length, std::string_view expected);

// The list part of the unknown-variant message.
std::string expected_one_of(std::span<const std::string_view> names);
// "{base} with 1 element" / "{base} with {n} elements"
std::string with_elements(std::string_view base, size_t n);

// How an offending value is named inside a message: integer `5`, integer
// `-5`, floating point `5.5` (always with a decimal point: `5.0`), boolean
// `true`, string "a\"b" (quoted and escaped), null, sequence, map.
std::string describe_json_value(const Json& value);

// The shortest plain decimal text (never an exponent) that reads back as the
// same double: 0.1 → "0.1", 5.0 → "5", 1e20 → "100000000000000000000".
std::string shortest_plain_double_text(double v);

// --- expectation texts -------------------------------------------------------

inline constexpr std::string_view kExpectDecimal = "a Decimal type representing a fixed-point number";
inline constexpr std::string_view kExpectBool = "a boolean";
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectVariantIdentifier = "variant identifier";
inline constexpr std::string_view kExpectUnitVariant = "unit variant";
inline constexpr std::string_view kExpectSingleKeyMap = "map with a single key";
inline constexpr std::string_view kExpectStringOrMap = "string or map";
inline constexpr std::string_view kExpectFewerInArray = "fewer elements in array";

// --- scalar readers ----------------------------------------------------------

// A JSON integer within the type's range. A negative or too large integer is
// an invalid value; a number with a fraction or an exponent (5.0, 5e0), a
// string, a boolean, null, an array or an object is an invalid type.
ReadResult<uint8_t> read_u8(const Json& v);
ReadResult<uint32_t> read_u32(const Json& v);
ReadResult<uint64_t> read_u64(const Json& v);
ReadResult<int32_t> read_i32(const Json& v);
ReadResult<int64_t> read_i64(const Json& v);

// true or false ("a boolean").
ReadResult<bool> read_bool(const Json& v);
// A JSON string ("a string"); an empty string is a value.
ReadResult<std::string> read_string(const Json& v);

// A decimal field: a JSON string read as plain, then scientific decimal text
// (keeping its scale: "30.0" has one fraction digit); a JSON integer exactly,
// scale 0; a JSON number with a fraction or an exponent through its shortest
// round-trip text (0.0010 → 0.001). Text that does not parse, or a number
// beyond the decimal's range, is an invalid value; null, booleans, arrays and
// objects are an invalid type.
ReadResult<Decimal> read_decimal(const Json& v);

// null gives none; anything else is read by `reader`. (An absent member is the
// struct reader's business: optional_field below.)
template <class Reader>
auto read_optional(const Json& v, Reader&& reader)
    -> ReadResult<std::optional<typename std::invoke_result_t<Reader, const Json&>::value_type>> {
    using T = typename std::invoke_result_t<Reader, const Json&>::value_type;
    if (v.is_null()) return std::optional<T>{};
    auto r = std::forward<Reader>(reader)(v);
    if (!r.ok()) return fail(std::move(r).error());
    return std::optional<T>{std::move(r).value()};
}

ReadResult<std::optional<uint32_t>> read_optional_u32(const Json& v);
ReadResult<std::optional<uint64_t>> read_optional_u64(const Json& v);
ReadResult<std::optional<int64_t>> read_optional_i64(const Json& v);
ReadResult<std::optional<std::string>> read_optional_string(const Json& v);
ReadResult<std::optional<Decimal>> read_optional_decimal(const Json& v);

// A JSON array ("a sequence") whose elements are read in order; the first
// element that fails ends the reading with its error.
template <class Reader>
auto read_sequence(const Json& v, Reader&& reader)
    -> ReadResult<std::vector<typename std::invoke_result_t<Reader, const Json&>::value_type>> {
    using T = typename std::invoke_result_t<Reader, const Json&>::value_type;
    if (!v.is_array()) return fail(invalid_type_error(v, kExpectSequence));
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json& e : v) {
        auto r = reader(e);
        if (!r.ok()) return fail(std::move(r).error());
        out.push_back(std::move(r).value());
    }
    return out;
}

// --- enumerations ------------------------------------------------------------

// An enumeration of unit variants: a JSON string equal to one of `names`
// (letter case included), or an object with exactly one member so named whose
// value is null. Gives the index into `names`.
//   other string / member name      → unknown variant
//   non-null value in the one member → invalid type, "unit variant"
//   object with no or several members → invalid value, "map with a single key"
//   any other value                  → invalid type, "string or map"
ReadResult<size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names);

// The tag of an internally tagged union (`{"type": "Limit", ...}`, or the
// positional `["Limit", ...]`). The tag member is sought before anything else
// is read. Gives the index into `names`.
//   object without the tag / empty array → missing field `{tag}`
//   tag not a string                     → invalid type, "variant identifier"
//   unknown name                         → unknown variant
//   neither object nor array             → invalid type, `enum_expectation`
//                                          ("internally tagged enum OrderType")
ReadResult<size_t> read_variant_tag(const Json& v, std::string_view enum_expectation,
                                    std::span<const std::string_view> names, std::string_view tag = "type");

// --- structs -----------------------------------------------------------------

// One field of a struct: its member name and what to do with its value.
struct Field {
    std::string_view name;
    std::function<Status(const Json&)> read;
    bool required = true;
};

// A required field stored into `target` by `reader` (a function from a JSON
// value to ReadResult<T>).
template <class T, class Reader>
Field field(std::string_view name, T& target, Reader reader) {
    return Field{name,
                 [&target, reader](const Json& v) -> Status {
                     auto r = reader(v);
                     if (!r.ok()) return fail(std::move(r).error());
                     target = std::move(r).value();
                     return {};
                 },
                 true};
}

// A field that may be absent, leaving `target` at its default, but that must
// read when present: null goes to `reader` like any other value.
template <class T, class Reader>
Field defaulted_field(std::string_view name, T& target, Reader reader) {
    Field f = field(name, target, std::move(reader));
    f.required = false;
    return f;
}

// An optional field: absent or null leaves `target` empty; any other value is
// read by `reader` (for T, not for the optional).
template <class T, class Reader>
Field optional_field(std::string_view name, std::optional<T>& target, Reader reader) {
    return Field{name,
                 [&target, reader](const Json& v) -> Status {
                     if (v.is_null()) {
                         target.reset();
                         return {};
                     }
                     auto r = reader(v);
                     if (!r.ok()) return fail(std::move(r).error());
                     target = std::move(r).value();
                     return {};
                 },
                 false};
}

// The members of an object as the fields. Members are visited in ascending
// order of their names; members that name no field (and the member `skip`,
// when given) are ignored; the first value that fails ends the reading; a
// missing required field is reported only after every member was read, the
// first in field order. Anything but an object is an invalid type, "a map".
Status read_object_fields(const Json& object, std::initializer_list<Field> fields, std::string_view skip = {});

// Elements `first` .. `first + fields.size() - 1` of an array as the fields in
// order. Too few give "invalid length {read so far}, expected
// {too_few_expectation}"; elements beyond are left for the caller to judge.
Status read_array_fields(const Json& array, size_t first, std::initializer_list<Field> fields,
                         std::string_view too_few_expectation);

// A struct named `name` from an object (read_object_fields) or from its
// positional array form (exactly one element per field: fewer give
// "struct {name} with {n} elements", more "fewer elements in array" with the
// array's length); any other value is an invalid type, "struct {name}".
Status read_struct(const Json& v, std::string_view name, std::initializer_list<Field> fields);

// The fields of one variant of an internally tagged union whose tag was read
// by read_variant_tag. From an object: every member but the tag, as
// read_object_fields. From an array: the elements after the tag; too few give
// "struct variant {enum_name}::{variant_name} with {n} elements", more give
// "invalid length {elements after the tag}, expected {n} elements in sequence".
// A variant without fields ignores every other member of an object.
Status read_variant_fields(const Json& v, std::string_view enum_name, std::string_view variant_name,
                           std::initializer_list<Field> fields, std::string_view tag = "type");

// --- JSON texts --------------------------------------------------------------

// Parses one stored JSON text: one value and nothing after it but white space.
// Unlike a plain parse, a member that stands twice in one object is refused
// ("duplicate field `{}`") instead of silently keeping the last one. A syntax
// error gives the parser's own message.
ReadResult<Json> parse_json_text(std::string_view text);

}  // namespace kovalo
