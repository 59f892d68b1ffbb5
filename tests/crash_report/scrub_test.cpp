// The scrubbing hook, one table of events in and events out: what may
// reveal prices, instruments, keys and paths is gone, everything else is
// where and as it was.
#include "crash_report/scrub.h"

#include <gtest/gtest.h>

namespace kovalo::crash_report {
namespace {

using platform::CrashEvent;

// The hook is tested from a table: each row holds an event and the complete event expected back,
// both as JSON text. The first test parses the event, runs the hook, compares the dumps, then runs
// the hook again on its own output. The other two tests call is_sensitive_key and scrub_text_value
// directly, so a failure there points at the key rule or the value rule rather than at how the
// hook walks an event.
struct ScrubCase {
    // Names the rule the row stands for and is printed through SCOPED_TRACE when the row fails.
    const char* shows;
    const char* event;
    // The complete expected event, not just the changed parts, so a field that is dropped or added
    // by mistake fails as well.
    const char* scrubbed;
};

// Two different rules are at work in these rows. A sensitive key replaces its whole value,
// whatever its kind, while a path marker replaces only the string that holds it. The key rule
// starts at different depths: directly under extra, "price":123 stays, but directly under a
// breadcrumb's data, "price":1 becomes "[filtered]". The marker rule does apply directly under
// extra. Parts such as tags, contexts, user and request keep even their paths, so a row that
// touches them must expect them unchanged.
const ScrubCase kScrubCases[] = {
    {"an empty event comes back unchanged", R"({})", R"({})"},
    {"parts the hook does not own pass unchanged, paths and all",
     R"({"event_id":"ab","tags":{"file":"/home/a/k.db"},"contexts":{"os":{"name":"Linux"}},"user":{"id":"/home/a"},
         "request":{"url":"C:\\x"},"exception":{"values":[{"type":"/home/T","stacktrace":{"frames":[{"package":"/home/a/lib.so"}]}}]}})",
     R"({"event_id":"ab","tags":{"file":"/home/a/k.db"},"contexts":{"os":{"name":"Linux"}},"user":{"id":"/home/a"},
         "request":{"url":"C:\\x"},"exception":{"values":[{"type":"/home/T","stacktrace":{"frames":[{"package":"/home/a/lib.so"}]}}]}})"},
    {"an extra Windows path is filtered whatever its key; a text without a marker stays",
     R"({"extra":{"where":"C:\\Users\\taro\\Documents\\prices.csv","note":"import done","mac":"/Users/taro/x","db":"kovalo.db"}})",
     R"({"extra":{"where":"[filtered]","note":"import done","mac":"[filtered]","db":"[filtered]"}})"},
    {"top-level extra keys are not tested: price 123 stays, a nested Price does not",
     R"({"extra":{"price":123,"close":true,"context":{"Price":123,"name":"x"}}})",
     R"({"extra":{"price":123,"close":true,"context":{"Price":"[filtered]","name":"x"}}})"},
    {"nested keys by their lower-case form: allow_short, Opened, user_id; user stays",
     R"({"extra":{"request":{"allow_short":false,"Opened":"2024-01-04","user":"u","user_id":7,"API_KEY":"k","sessionToken":"t",
         "EMAIL":"a@b","name":"x"}}})",
     R"({"extra":{"request":{"allow_short":"[filtered]","Opened":"[filtered]","user":"u","user_id":"[filtered]","API_KEY":"[filtered]",
         "sessionToken":"[filtered]","EMAIL":"[filtered]","name":"x"}}})"},
    {"a sensitive key's value is filtered as a text whatever its kind",
     R"({"extra":{"run":{"equity_curve":[1,2,3],"instrument":{"code":"7203"},"high":null,"volume":1.5}}})",
     R"({"extra":{"run":{"equity_curve":"[filtered]","instrument":"[filtered]","high":"[filtered]","volume":"[filtered]"}}})"},
    {"arrays of objects are walked to any depth",
     R"({"extra":{"runs":[{"close":1,"meta":[[{"api_key":"k","note":"/home/a/x","ok":"fine"}]]},"plain",2]}})",
     R"({"extra":{"runs":[{"close":"[filtered]","meta":[[{"api_key":"[filtered]","note":"[filtered]","ok":"fine"}]]},"plain",2]}})"},
    {"keys are never tested for paths, texts never for key words",
     R"({"extra":{"ctx":{"/home/x":"price of close","C:\\k":1}}})",
     R"({"extra":{"ctx":{"/home/x":"price of close","C:\\k":1}}})"},
    {"markers are compared with case",
     R"({"exception":{"values":[{"type":"E","value":"/users/taro/x"},{"type":"E","value":"/HOME/a"},{"type":"E","value":"x.DB"}]}})",
     R"({"exception":{"values":[{"type":"E","value":"/users/taro/x"},{"type":"E","value":"/HOME/a"},{"type":"E","value":"x.DB"}]}})"},
    {"exception values naming a file are filtered; others and missing values stay",
     R"({"exception":{"values":[{"type":"IoError","value":"open /Users/taro/kovalo.db"},{"type":"DbError","value":"Database error"},
         {"type":"Abort"}]}})",
     R"({"exception":{"values":[{"type":"IoError","value":"[filtered]"},{"type":"DbError","value":"Database error"},{"type":"Abort"}]}})"},
    {"ipc and the shell's breadcrumbs go; IPC, a suffixed shell category and none stay, in order, data scrubbed",
     R"({"breadcrumbs":{"values":[
         {"category":"ipc","message":"run_backtest"},
         {"category":"IPC","message":"a","data":{"close":1,"n":2}},
         {"category":"shell","message":"window created"},
         {"category":"shell.window","message":"b","data":{"file":"D:\\prices.csv"}},
         {"message":"c","data":{"nested":{"open":1},"list":[{"token":"t"}]}},
         {"category":"import","message":"d","level":"info","timestamp":"2026-12-26T00:00:00.000Z"}]}})",
     R"({"breadcrumbs":{"values":[
         {"category":"IPC","message":"a","data":{"close":"[filtered]","n":2}},
         {"category":"shell.window","message":"b","data":{"file":"[filtered]"}},
         {"message":"c","data":{"nested":{"open":"[filtered]"},"list":[{"token":"[filtered]"}]}},
         {"category":"import","message":"d","level":"info","timestamp":"2026-12-26T00:00:00.000Z"}]}})"},
    {"breadcrumbs given as a plain list are scrubbed the same way",
     R"({"breadcrumbs":[{"category":"ipc"},{"category":"x","data":{"price":1}}]})",
     R"({"breadcrumbs":[{"category":"x","data":{"price":"[filtered]"}}]})"},
    {"a breadcrumb's message with a home-folder path is filtered; other messages stay",
     R"({"breadcrumbs":{"values":[{"category":"log","message":"loaded /home/taro/prices.csv"},{"category":"log","message":"loaded 250 rows"}]}})",
     R"({"breadcrumbs":{"values":[{"category":"log","message":"[filtered]"},{"category":"log","message":"loaded 250 rows"}]}})"},
    {"the event's message, plain or structured, is filtered when it names a path",
     R"({"message":"cannot open C:\\data\\kovalo.db","logentry":{"formatted":"read /home/a","message":"read %s","params":["/home/a"]}})",
     R"({"message":"[filtered]","logentry":{"formatted":"[filtered]","message":"read %s","params":["/home/a"]}})"},
    {"a message without a marker stays",
     R"({"message":{"formatted":"import failed: 3 rows"}})",
     R"({"message":{"formatted":"import failed: 3 rows"}})"},
};

TEST(ScrubCrashEvent, RemovesWhatCouldRevealPricesKeysAndPaths) {
    // The checks inside are EXPECT, so one failing row does not hide the results of the rows after
    // it.
    for (const auto& c : kScrubCases) {
        SCOPED_TRACE(c.shows);
        const CrashEvent event = CrashEvent::parse(c.event);
        const CrashEvent scrubbed = scrub_crash_event_hook(event);
        // The expected text is parsed and dumped as well, so line breaks and spacing inside the
        // table's raw strings do not count.
        EXPECT_EQ(scrubbed.dump(), CrashEvent::parse(c.scrubbed).dump());
        // Scrubbing what is already scrubbed changes nothing.
        EXPECT_EQ(scrub_crash_event_hook(scrubbed).dump(), scrubbed.dump());
    }
}

// A word may stand anywhere in the key. "flow" is sensitive because it contains "low", and
// "ClosePrice" is once its capitals are folded. Widening the word list can therefore catch
// harmless keys, which the false rows guard against.
TEST(ScrubCrashEvent, KeyWordsMatchTheAsciiLowerCaseFormOnly) {
    struct Case {
        const char* key;
        bool sensitive;
    };
    // Near misses sit beside the hits: "key" and "keyboard" must pass while "apikey" and "db_key"
    // must not, "user" passes while "USER_ID" does not, and the hyphen keeps "e-mail" from
    // matching. The empty key is not sensitive.
    const Case cases[] = {
        {"price", true},       {"ClosePrice", true},  {"OPEN", true},       {"flow", true},
        {"instrument_id", true}, {"apiKey", true},    {"apikey", true},     {"db_key", true},
        {"key", false},        {"keyboard", false},   {"user", false},      {"USER_ID", true},
        {"passwordHash", true}, {"e-mail", false},    {"name", false},      {"", false},
        // Only A-Z fold: fullwidth or accented capitals are other characters.
        {"\xEF\xBC\xB0RICE", false},  // "Ｐ" + "RICE"
        {"CLÖSE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(is_sensitive_key(c.key), c.sensitive);
    }
}

// The value may be any JSON kind, and the kind is kept unless a rule applies. In the last row the
// number under "b" stays, the array under "low" is replaced as a whole because of its key, and
// under "c" the array remains while its one string, "/home/", is replaced. Empty arrays and
// objects come back empty, not as null or filtered text.
TEST(ScrubCrashEvent, TextValuesOfEveryKind) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {R"(null)", R"(null)"},
        {R"(true)", R"(true)"},
        {R"(-1.25)", R"(-1.25)"},
        {R"("plain")", R"("plain")"},
        {R"("E:\\")", R"("[filtered]")"},
        {R"([])", R"([])"},
        {R"({})", R"({})"},
        {R"({"b":1,"a":{"low":[1]},"c":["/home/"]})", R"({"b":1,"a":{"low":"[filtered]"},"c":["[filtered]"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Each input is a bare JSON value with no event around it, so even a string at the very
        // top must be tested for markers, as "E:\\" is.
        EXPECT_EQ(scrub_text_value(CrashEvent::parse(c.in)).dump(), CrashEvent::parse(c.out).dump());
    }
}

}  // namespace
}  // namespace kovalo::crash_report
