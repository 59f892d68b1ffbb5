// Column mappings, saved mappings and their JSON forms. See column_mapping.h.
#include "adapters/column_mapping.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace kovalo::adapters {

namespace {

// Has to name the same members as the field list in read_saved_mapping. A member read there but
// left out here could stand twice without being refused.
constexpr std::array<std::string_view, 2> kSavedMappingMembers = {"name", "mapping"};
// The same tie to the field list in read_column_mapping: a tenth member needs an entry in both
// places.
constexpr std::array<std::string_view, 9> kColumnMappingMembers = {
    "date_col",  "open_col",    "high_col",  "low_col",   "close_col",
    "volume_col", "date_format", "delimiter", "has_header",
};

template <std::size_t N>
bool names(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Which members of an object being parsed may not repeat.
enum class Watch {
    SavedMapping,   // name, mapping
    ColumnMapping,  // the nine members
    EveryMember,    // the single-member object form of an enumeration value
    Nothing,        // a value that is ignored, or one that fails anyway
};

// One per object or array still open, kept as a stack while the text is parsed. `seen` takes in
// just the watched keys, so it stays empty under Watch::Nothing.
struct Frame {
    Watch watch = Watch::Nothing;
    bool is_object = false;
    // The member whose value is being parsed; a nested object learns from it which type it belongs
    // to.
    std::string last_key;
    std::set<std::string, std::less<>> seen;
};

// What to watch in an object or array that opens inside `parent` (none for
// the outermost value).
Watch watch_inside(const Frame* parent) {
    // An array at the top gets this too, but it has no keys to check, and whatever opens inside it
    // falls to Nothing on the next line.
    if (parent == nullptr) return Watch::SavedMapping;
    if (!parent->is_object) return Watch::Nothing;
    // The watch follows the path from the root. In
    // {"mapping":{"delimiter":{"Tab":null,"Tab":null}}} the three objects get SavedMapping,
    // ColumnMapping and EveryMember, so the second "Tab" is refused.
    if (parent->watch == Watch::SavedMapping && parent->last_key == "mapping") return Watch::ColumnMapping;
    if (parent->watch == Watch::ColumnMapping &&
        (parent->last_key == "date_format" || parent->last_key == "delimiter"))
        return Watch::EveryMember;
    return Watch::Nothing;
}

bool must_be_unique(Watch watch, std::string_view key) {
    switch (watch) {
        case Watch::SavedMapping: return names(kSavedMappingMembers, key);
        case Watch::ColumnMapping: return names(kColumnMappingMembers, key);
        case Watch::EveryMember: return true;
        case Watch::Nothing: return false;
    }
    return false;
}

}  // namespace

// The enumerator is the index, so kDateFormatNames must keep the order of the enum; a value
// outside the enum would read past the array.
std::string_view date_format_name(DateFormat format) { return kDateFormatNames[static_cast<std::size_t>(format)]; }

std::string_view date_format_pattern(DateFormat format) {
    switch (format) {
        case DateFormat::SlashYmd: return "%Y/%m/%d";
        case DateFormat::HyphenYmd: return "%Y-%m-%d";
        case DateFormat::JapaneseYmd: return "%Y年%m月%d日";
        case DateFormat::SlashDmy: return "%d/%m/%Y";
        case DateFormat::SlashMdy: return "%m/%d/%Y";
    }
    // Reached just by a value that is none of the enumerators.
    return "%Y/%m/%d";
}

std::string_view delimiter_name(Delimiter delimiter) { return kDelimiterNames[static_cast<std::size_t>(delimiter)]; }

char delimiter_char(Delimiter delimiter) { return delimiter == Delimiter::Tab ? '\t' : ','; }

ReadResult<DateFormat> read_date_format(const Json& v) {
    // The inverse of date_format_name: the position of the name in the array is the value of the
    // enumerator.
    KV_TRY(const std::size_t index, read_unit_variant(v, kDateFormatNames));
    return static_cast<DateFormat>(index);
}

ReadResult<Delimiter> read_delimiter(const Json& v) {
    KV_TRY(const std::size_t index, read_unit_variant(v, kDelimiterNames));
    return static_cast<Delimiter>(index);
}

ReadResult<ColumnMapping> read_column_mapping(const Json& v) {
    ColumnMapping m;
    // Ties each member name to its place in `m` and to the reader that checks its type. An error
    // leaves the function here, so a partly filled `m` is never returned.
    KV_TRY_VOID(read_struct(v, "ColumnMapping",
                            {
                                field("date_col", m.date_col, read_u64),
                                field("open_col", m.open_col, read_u64),
                                field("high_col", m.high_col, read_u64),
                                field("low_col", m.low_col, read_u64),
                                field("close_col", m.close_col, read_u64),
                                field("volume_col", m.volume_col, read_u64),
                                field("date_format", m.date_format, read_date_format),
                                field("delimiter", m.delimiter, read_delimiter),
                                field("has_header", m.has_header, read_bool),
                            }));
    return m;
}

ReadResult<SavedMapping> read_saved_mapping(const Json& v) {
    SavedMapping s;
    KV_TRY_VOID(read_struct(v, "SavedMapping",
                            {
                                field("name", s.name, read_string),
                                field("mapping", s.mapping, read_column_mapping),
                            }));
    return s;
}

ReadResult<SavedMapping> read_saved_mapping_text(std::string_view text) {
    // A parsed tree keeps one value per member name, so a repeated member is
    // caught while parsing; only the members the types read are watched,
    // since the others are ignored whatever they hold.
    struct Duplicate {
        std::string name;
    };
    // The innermost open value is at the back.
    std::vector<Frame> open;
    const Json::parser_callback_t track = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start: {
                Frame f;
                // Worked out before the push, while the back of the stack is still the parent.
                f.watch = watch_inside(open.empty() ? nullptr : &open.back());
                f.is_object = event == Json::parse_event_t::object_start;
                open.push_back(std::move(f));
                break;
            }
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                // Brings the parent back with its own `last_key` and `seen`, so its later members
                // are checked against its earlier ones.
                if (!open.empty()) open.pop_back();
                break;
            case Json::parse_event_t::key: {
                if (open.empty()) break;
                Frame& f = open.back();
                f.last_key = parsed.get_ref<const std::string&>();
                // The watch is asked first, so an ignored key is never stored. For
                // {"name":"a","name":"b"} the second insert reports false and the throw ends the
                // parse, since the callback's return value can only keep or drop a value.
                if (must_be_unique(f.watch, f.last_key) && !f.seen.insert(f.last_key).second)
                    throw Duplicate{f.last_key};
                break;
            }
            default: break;
        }
        // Keeps each value in the tree; the callback observes and filters nothing.
        return true;
    };
    Json value;
    try {
        // Text after the value is a parse error here. Whichever comes first in the text, a
        // repeated member or a syntax error, is the one reported.
        value = Json::parse(text.begin(), text.end(), track);
    } catch (const Duplicate& d) {
        return fail(duplicate_field_error(d.name));
    } catch (const Json::exception& e) {
        return fail(std::string(e.what()));
    }
    // Types and missing members are checked on the finished tree, so a repeated member is reported
    // ahead of a wrong type.
    return read_saved_mapping(value);
}

OrderedJson write_column_mapping(const ColumnMapping& m) {
    // An ordered object keeps the order of insertion, so the order of these assignments is the
    // order of the members in the stored text.
    OrderedJson o = OrderedJson::object();
    o["date_col"] = m.date_col;
    o["open_col"] = m.open_col;
    o["high_col"] = m.high_col;
    o["low_col"] = m.low_col;
    o["close_col"] = m.close_col;
    o["volume_col"] = m.volume_col;
    // Written by name, which read_date_format takes back, and not as a number that would depend on
    // the enum order.
    o["date_format"] = std::string(date_format_name(m.date_format));
    o["delimiter"] = std::string(delimiter_name(m.delimiter));
    o["has_header"] = m.has_header;
    return o;
}

OrderedJson write_saved_mapping(const SavedMapping& s) {
    OrderedJson o = OrderedJson::object();
    o["name"] = s.name;
    o["mapping"] = write_column_mapping(s.mapping);
    return o;
}

std::string saved_mapping_text(const SavedMapping& s) { return compact_json_text(write_saved_mapping(s)); }

}  // namespace kovalo::adapters
