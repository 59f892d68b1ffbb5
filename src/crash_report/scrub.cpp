// The scrubbing steps, in the order they run over an event: extra, the
// breadcrumbs, the event's own message, the exception values. Keys are
// tested against words after lower-casing; texts against path markers with
// case. A key is never tested for a path, a text never for a key word.
#include "crash_report/scrub.h"

#include <array>
#include <string>

namespace kovalo::crash_report {

using platform::CrashEvent;

namespace {

constexpr std::array<std::string_view, 4> kPathMarkers = {"/Users/", "/home/", ":\\", ".db"};

constexpr std::array<std::string_view, 16> kSensitiveKeyWords = {
    "price", "open",    "high",  "low",    "close",    "volume", "equity_curve", "instrument",
    "api_key", "apikey", "_key", "token", "secret", "password", "email",  "user_id"};

// Breadcrumbs of these categories come from the shell itself (window and
// command traffic) and never leave the machine.
bool is_removed_category(const CrashEvent& crumb) {
    if (!crumb.is_object()) return false;
    auto it = crumb.find("category");
    if (it == crumb.end() || !it->is_string()) return false;
    const auto& category = it->get_ref<const std::string&>();
    return category == "ipc" || category == platform::kShellBreadcrumbCategory;
}

void filter_text_member(CrashEvent& object, const char* member) {
    if (!object.is_object()) return;
    auto it = object.find(member);
    if (it != object.end() && it->is_string() && contains_path_marker(it->get_ref<const std::string&>()))
        *it = kFiltered;
}

// The event's message: a plain text, or the structured form with its
// formatted text and its template.
void scrub_message(CrashEvent& event, const char* member) {
    auto it = event.find(member);
    if (it == event.end()) return;
    if (it->is_string()) {
        filter_text_member(event, member);
    } else {
        filter_text_member(*it, "formatted");
        filter_text_member(*it, "message");
    }
}

// Breadcrumbs and exceptions travel either as a list or as {"values": list}.
CrashEvent* value_list(CrashEvent& event, const char* member) {
    auto it = event.find(member);
    if (it == event.end()) return nullptr;
    if (it->is_array()) return &*it;
    if (it->is_object()) {
        auto values = it->find("values");
        if (values != it->end() && values->is_array()) return &*values;
    }
    return nullptr;
}

void scrub_breadcrumbs(CrashEvent& event) {
    CrashEvent* crumbs = value_list(event, "breadcrumbs");
    if (crumbs == nullptr) return;
    CrashEvent kept = CrashEvent::array();
    for (auto& crumb : *crumbs) {
        if (is_removed_category(crumb)) continue;
        if (crumb.is_object()) {
            auto data = crumb.find("data");
            if (data != crumb.end() && data->is_object()) {
                for (auto& [key, value] : data->items())
                    value = is_sensitive_key(key) ? CrashEvent(kFiltered) : scrub_text_value(value);
            }
            // A log line printed into a breadcrumb may carry a home-folder
            // path just as a value does.
            filter_text_member(crumb, "message");
        }
        kept.push_back(std::move(crumb));
    }
    *crumbs = std::move(kept);
}

void scrub_exceptions(CrashEvent& event) {
    CrashEvent* exceptions = value_list(event, "exception");
    if (exceptions == nullptr) return;
    for (auto& exception : *exceptions) filter_text_member(exception, "value");
}

}  // namespace

bool contains_path_marker(std::string_view text) {
    for (auto marker : kPathMarkers)
        if (text.find(marker) != std::string_view::npos) return true;
    return false;
}

bool is_sensitive_key(std::string_view key) {
    // Only A-Z are folded: a locale's idea of case must not decide what leaves.
    std::string lower(key);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (auto word : kSensitiveKeyWords)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

CrashEvent scrub_text_value(const CrashEvent& value) {
    if (value.is_string())
        return contains_path_marker(value.get_ref<const std::string&>()) ? CrashEvent(kFiltered) : value;
    if (value.is_array()) {
        CrashEvent out = CrashEvent::array();
        for (const auto& element : value) out.push_back(scrub_text_value(element));
        return out;
    }
    if (value.is_object()) {
        CrashEvent out = CrashEvent::object();
        for (const auto& [key, member] : value.items())
            out[key] = is_sensitive_key(key) ? CrashEvent(kFiltered) : scrub_text_value(member);
        return out;
    }
    return value;
}

void scrub_crash_event(CrashEvent& event) {
    if (!event.is_object()) return;
    // Top-level extra keys are free-form labels chosen by the program, so
    // only their values are looked at.
    if (auto extra = event.find("extra"); extra != event.end() && extra->is_object()) {
        for (auto& [key, value] : extra->items()) value = scrub_text_value(value);
    }
    scrub_breadcrumbs(event);
    scrub_message(event, "message");
    scrub_message(event, "logentry");
    scrub_exceptions(event);
}

CrashEvent scrub_crash_event_hook(CrashEvent event) {
    scrub_crash_event(event);
    return event;
}

}  // namespace kovalo::crash_report
