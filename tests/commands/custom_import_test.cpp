// The preview, the column-mapped import and the saved mappings through the
// real dispatcher into a real SQLCipher file opened by the real start-up,
// on files in Shift_JIS and UTF-8, comma- and tab-separated, with and
// without a header.
#include "commands/custom_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/data_sources.h"
#include "db/instruments.h"
#include "db/prices.h"
#include "support/started_app.h"
#include "support/store_snapshot.h"

namespace kovalo::commands {
namespace {

using nlohmann::json;
using test::err_text;
using test::ok_text;

// The tests pass file bytes, from the data directory or written inline, to the preview and import
// commands, then check the answers and what reached the tables. One JSON shape for the column
// mapping runs through it all: the preview suggests it, the import takes it, and an import under a
// name keeps it in that source's config_json, from which the list of mappings is read. mapping()
// builds that shape for both arguments and expected values. Helpers that fail report it and return
// an empty value, so the test runs on to its own checks.
std::vector<uint8_t> data_file(const std::string& name) {
    std::ifstream in(std::string(KOVALO_TEST_DATA) + "/custom/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// For small files whose contents matter to the test and should be visible in it.
std::vector<uint8_t> bytes_of(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The vector must hold six zero-based columns in the order date, open, high, low, close, volume; a
// shorter one would be read past its end.
json mapping(std::vector<int> cols, const char* format, const char* delimiter = "Comma", bool header = true) {
    return json{{"date_col", cols[0]},  {"open_col", cols[1]},      {"high_col", cols[2]},
                {"low_col", cols[3]},   {"close_col", cols[4]},     {"volume_col", cols[5]},
                {"date_format", format}, {"delimiter", delimiter}, {"has_header", header}};
}

// The mapping the preview suggests for jp_prices_sjis.csv.
json jp_mapping() { return mapping({0, 2, 3, 4, 5, 6}, "JapaneseYmd"); }

class CustomImport : public ::testing::Test {
protected:
    // A byte vector becomes a JSON array of numbers. A null row count leaves previewRows out, so
    // passing nullptr and passing nothing send the same arguments.
    app::Answer preview(const std::vector<uint8_t>& bytes, json rows = json()) {
        json args = {{"fileBytes", bytes}};
        if (!rows.is_null()) args["previewRows"] = std::move(rows);
        return app_.call("preview_csv_file", args);
    }
    json preview_ok(const std::vector<uint8_t>& bytes, json rows = json()) {
        const auto a = preview(bytes, std::move(rows));
        EXPECT_TRUE(a.ok) << a.text;
        return a.ok ? json::parse(a.text) : json();
    }
    // Null optional arguments are left out of the call, but an empty string is not null and is
    // sent. The test of an empty mapping name depends on that.
    app::Answer import(const std::vector<uint8_t>& bytes, std::string_view code, json column_mapping,
                       json save_name = nullptr, json name = nullptr, json market = nullptr) {
        json args = {{"fileBytes", bytes}, {"instrumentCode", code}, {"columnMapping", std::move(column_mapping)}};
        if (!save_name.is_null()) args["saveMappingName"] = std::move(save_name);
        if (!name.is_null()) args["instrumentName"] = std::move(name);
        if (!market.is_null()) args["marketName"] = std::move(market);
        return app_.call("import_csv_custom", args);
    }
    // For imports that should succeed. Tests of refusals use import(), which hands back the answer
    // unchecked.
    json import_ok(const std::vector<uint8_t>& bytes, std::string_view code, json column_mapping,
                   json save_name = nullptr) {
        const auto a = import(bytes, code, std::move(column_mapping), std::move(save_name));
        EXPECT_TRUE(a.ok) << a.text;
        return a.ok ? json::parse(a.text) : json();
    }
    json mappings() {
        const auto a = app_.call("list_custom_mappings");
        EXPECT_TRUE(a.ok) << a.text;
        return a.ok ? json::parse(a.text) : json();
    }

    std::vector<db::DataSource> sources() {
        auto lock = app_.db().lock();
        auto r = db::select_data_sources(lock.conn());
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::vector<db::DataSource>{};
    }
    // The type is checked along with the name because other kinds of source share the table. The
    // table is read anew for each call, so a result held by a test is a snapshot and does not
    // follow later imports.
    std::optional<db::DataSource> source_named(std::string_view name) {
        for (const auto& s : sources())
            if (s.source_type == adapters::SourceType::CustomCsv && s.source_name == name) return s;
        return std::nullopt;
    }
    db::Instrument instrument(int64_t id) {
        auto lock = app_.db().lock();
        auto r = db::select_instrument(lock.conn(), id);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : db::Instrument{};
    }
    std::vector<db::DailyPriceRaw> raw(int64_t id) {
        auto lock = app_.db().lock();
        auto r = db::select_raw_prices(lock.conn(), id);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::vector<db::DailyPriceRaw>{};
    }
    // A table name cannot be a bound parameter, so it is joined into the SQL; pass literals. COUNT
    // yields a row even for an empty table.
    int64_t count(std::string_view table) {
        auto lock = app_.db().lock();
        auto st = lock->prepare("SELECT COUNT(*) FROM " + std::string(table));
        EXPECT_TRUE(st.ok() && st->step().value_or(false));
        return *st->read_i64(0);
    }
    void exec(std::string_view sql) {
        auto lock = app_.db().lock();
        ASSERT_TRUE(lock->exec(sql).ok()) << sql;
    }

    // Made anew for each test, which is why ids can be expected to start at 1 and counts at 0.
    test::StartedApp app_;
};

// --- preview ---------------------------------------------------------------------

struct PreviewCase {
    const char* file;
    // For a file without a header these are the fields of its first record.
    std::vector<std::string> headers;
    std::size_t rows;
    // Null where the first record is not recognised as a header.
    json suggested;
};

TEST_F(CustomImport, PreviewsOfRealFilesSuggestAMappingFromTheirHeader) {
    const PreviewCase cases[] = {
        {"jp_prices_sjis.csv", {"日付", "銘柄", "始値", "高値", "安値", "終値", "出来高"}, 5, jp_mapping()},
        {"us_tab.tsv",
         {"Date", "Open", "High", "Low", "Close", "Adj Close", "Volume"},
         3,
         mapping({0, 1, 2, 3, 4, 6}, "SlashDmy", "Tab")},
        {"no_header.csv", {"2024-02-01", "1500", "1520", "1490", "1510", "30000"}, 3, nullptr},
        {"no_header_sjis.tsv", {"2024/03/01", "東証", "800", "810", "790", "805", "12000"}, 1, nullptr},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.file);
        const json p = preview_ok(data_file(c.file));
        EXPECT_EQ(p["headers"], json(c.headers));
        EXPECT_EQ(p["total_columns"], c.headers.size());
        // The record shown as headers is not repeated among the rows: no_header_sjis.tsv holds two
        // records and previews one row. The count is also held to the default of five, which
        // jp_prices_sjis.csv reaches.
        EXPECT_EQ(p["rows"].size(), c.rows);
        EXPECT_EQ(p["suggested_mapping"], c.suggested);
    }
}

TEST_F(CustomImport, ThePreviewAnswerInFull) {
    // The date format is guessed from the previewed rows. The two shown here, 05/01 and 08/01, fit
    // both slash orders and give SlashMdy; the full preview of this file also sees 15/01, which
    // can only be day first, and gives SlashDmy. Volume is column 6 because "Adj Close" in column
    // 5 is passed over.
    EXPECT_EQ(ok_text(preview(data_file("us_tab.tsv"), 2)),
              R"({"headers":["Date","Open","High","Low","Close","Adj Close","Volume"],)"
              R"("rows":[["05/01/2024","185.50","187.00","184.20","186.10","185.90","5000"],)"
              R"(["08/01/2024","186.10","188.40","185.00","187.90","187.70","6200"]],"total_columns":7,)"
              R"("suggested_mapping":{"date_col":0,"open_col":1,"high_col":2,"low_col":3,"close_col":4,)"
              R"("volume_col":6,"date_format":"SlashMdy","delimiter":"Tab","has_header":true}})");
    // The Shift_JIS rows arrive decoded.
    const json jp = preview_ok(data_file("jp_prices_sjis.csv"), 1);
    // The preview shows fields as text: "2,500" stays one field and keeps its separator, which the
    // import later removes.
    EXPECT_EQ(jp["rows"], json::array({json::array({"2024年1月4日", "トヨタ", "2,500", "2550", "2480", "2530",
                                                    "1,234,500"})}));
}

TEST_F(CustomImport, PreviewRowCountIsFiveByDefaultAndAtMostAHundred) {
    std::string text = "Date,Open,High,Low,Close,Volume\n";
    // 150 rows, so that the limit of 100 shows and not the end of the file.
    for (int i = 0; i < 150; ++i) text += "2024-01-05,1,1,1,1,1\n";
    const auto bytes = bytes_of(text);
    EXPECT_EQ(preview_ok(bytes)["rows"].size(), 5u);
    EXPECT_EQ(preview_ok(bytes, nullptr)["rows"].size(), 5u);
    EXPECT_EQ(preview_ok(bytes, 7)["rows"].size(), 7u);
    // A request above the limit is cut to it, not refused.
    EXPECT_EQ(preview_ok(bytes, 1000)["rows"].size(), 100u);
    const json none = preview_ok(bytes, 0);
    EXPECT_EQ(none["rows"], json::array());
    // With no row to look at, the header still yields a mapping and the date format falls back to
    // SlashMdy. The next check shows that a single row is enough to settle it.
    EXPECT_EQ(none["suggested_mapping"]["date_format"], "SlashMdy");
    EXPECT_EQ(preview_ok(bytes, 1)["suggested_mapping"]["date_format"], "HyphenYmd");
}

TEST_F(CustomImport, PreviewRefusals) {
    EXPECT_EQ(err_text(preview({})), "Empty CSV: no data rows found");
    EXPECT_EQ(err_text(preview(bytes_of(" \r\n  \n"))), "Empty CSV: no data rows found");
    // 0x82 opens a two-byte Shift_JIS character whose second byte is missing, and it cannot start
    // a UTF-8 sequence either.
    EXPECT_EQ(err_text(preview({0x41, 0x82})), "Encoding detection failed: Failed to decode as UTF-8 or Shift_JIS");
    // Refused while the arguments are read, before the file's contents matter.
    EXPECT_EQ(err_text(preview(bytes_of("a"), -1)),
              "invalid args `previewRows` for command `preview_csv_file`: invalid value: integer `-1`, expected u64");
}

// --- the import --------------------------------------------------------------------

TEST_F(CustomImport, BadRowsAreSkippedWithTheirExactWarnings) {
    // A bad row costs that row alone, and its number counts the header as row 1. Row 5 needs 7
    // columns because the highest mapped column is 6. The gap counts the weekdays strictly between
    // its ends: 8 to 12, 15 and 16 January make 7. The suffix of "7203.T" is dropped from the
    // code.
    const json r = import_ok(data_file("jp_prices_sjis.csv"), "7203.T", jp_mapping());
    EXPECT_EQ(r,
              json::parse(R"j({"instrument_id":1,"instrument_code":"7203","source_type":"custom_csv","row_count":3,)j"
                          R"j("warnings":["Row 5: expected at least 7 columns, got 3",)j"
                          R"j("Row 6: Date parse error at row 6: 2024/01/11",)j"
                          R"j("Row 7: OHLC validation error at row 7: )j"
                          R"j(Low (2600) must be <= Open (2570) and Close (2580)",)j"
                          R"j("Row 8: Number parse error at row 8, column close: abc",)j"
                          R"j("Row 9: Number parse error at row 9, column volume: 1.5K"],)j"
                          R"j("detected_format":"Custom CSV","date_range":["2024-01-04","2024-01-17"],)j"
                          R"j("has_adjusted_prices":false,"gap_count":1,)j"
                          R"j("gap_details":["2024-01-05 -> 2024-01-17 (7 business days)"],"ohlc_warnings":[],)j"
                          R"j("estimated_market":null})j"));
    // The members come in the answer's fixed order.
    const auto ordered = nlohmann::ordered_json::parse(
        ok_text(import(data_file("jp_prices_sjis.csv"), "7203", jp_mapping())));
    // This needs ordered_json, since the plain json type sorts its keys and would hide the order.
    EXPECT_EQ(ordered.begin().key(), "instrument_id");
    EXPECT_EQ((--ordered.end()).key(), "estimated_market");

    const db::Instrument in = instrument(1);
    EXPECT_EQ(in.code, "7203");
    // No name was given, so the code stands in for it.
    EXPECT_EQ(in.name, "7203");
    EXPECT_EQ(in.market_code, std::nullopt);
    EXPECT_EQ(in.instrument_type, db::InstrumentType::Stock);

    const auto stored = raw(1);
    // The file has been imported twice by now; three rows show that the second run replaced the
    // dates and did not add to them.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(format_date(stored[0].date), "2024-01-04");
    EXPECT_EQ(stored[0].open.to_string(), "2500");
    EXPECT_EQ(stored[0].volume, 1234500);
    EXPECT_EQ(format_date(stored[2].date), "2024-01-17");  // full-width digits
    // The import also fills the adjusted table, without a separate rebuild command.
    EXPECT_EQ(count("daily_prices_adjusted"), 3);

    // An import without a mapping name is filed under the source called "custom_csv".
    const auto source = source_named("custom_csv");
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(stored[0].source_id, source->id);
    EXPECT_EQ(source->priority, 1);
    EXPECT_TRUE(source->last_synced_at.has_value());
}

TEST_F(CustomImport, RowNumbersStartAtOneWithoutAHeader) {
    const json r =
        import_ok(data_file("no_header.csv"), "1301", mapping({0, 1, 2, 3, 4, 5}, "HyphenYmd", "Comma", false));
    EXPECT_EQ(r["row_count"], 3);
    // The bad record is the third of the file and is reported as row 3; with a header it would
    // have been row 4.
    EXPECT_EQ(r["warnings"], json::array({"Row 3: Number parse error at row 3, column open: bad"}));

    const json tab =
        import_ok(data_file("no_header_sjis.tsv"), "8001", mapping({0, 2, 3, 4, 5, 6}, "SlashYmd", "Tab", false));
    EXPECT_EQ(tab["row_count"], 2);
    EXPECT_EQ(tab["warnings"], json::array());

    // The same dates under the two slash orders.
    const auto us = data_file("us_tab.tsv");
    // 05/01/2024 is 5 January with the day first and 1 May with the month first. Under the wrong
    // order the first two rows are still stored, with false dates, and only 15/01 gives the
    // mistake away, since there is no month 15.
    const json dmy = import_ok(us, "AAPL", mapping({0, 1, 2, 3, 4, 6}, "SlashDmy", "Tab"));
    EXPECT_EQ(dmy["date_range"], json::array({"2024-01-05", "2024-01-15"}));
    const json mdy = import_ok(us, "MSFT", mapping({0, 1, 2, 3, 4, 6}, "SlashMdy", "Tab"));
    EXPECT_EQ(mdy["date_range"], json::array({"2024-05-01", "2024-08-01"}));
    EXPECT_EQ(mdy["warnings"], json::array({"Row 4: Date parse error at row 4: 15/01/2024"}));
}

TEST_F(CustomImport, ARepeatedDateStoresTheLaterRecord) {
    const json r = import_ok(bytes_of("2024-01-04,1,2,1,2,10\n2024-01-04,3,4,3,4,30\n"), "1",
                             mapping({0, 1, 2, 3, 4, 5}, "HyphenYmd", "Comma", false));
    // row_count counts the records accepted, not the rows stored: two records share one date and
    // leave one row, the later one.
    EXPECT_EQ(r["row_count"], 2);
    const auto stored = raw(r["instrument_id"].get<int64_t>());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].close.to_string(), "4");
    EXPECT_EQ(stored[0].volume, 30);
}

TEST_F(CustomImport, FileRefusalsStoreNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* code;
        json mapping;
        std::string error;
    };
    // Several cases hold more than one mistake, and the message shows which check comes first: the
    // encoding, then the code, then duplicate columns. "72-03" with a repeated column answers
    // about the code. Column 9 is no mistake in itself, but it makes every record too short, so no
    // data row is left. The last code has 21 characters, one over the limit.
    const auto jp = data_file("jp_prices_sjis.csv");
    const Case cases[] = {
        {"date and open share a field", jp, "7203", mapping({0, 0, 3, 4, 5, 6}, "JapaneseYmd"),
         "Duplicate column assignment: column 0 assigned to multiple fields"},
        {"volume is close", jp, "7203", mapping({0, 2, 3, 4, 5, 5}, "JapaneseYmd"),
         "Duplicate column assignment: column 5 assigned to multiple fields"},
        {"the code before the columns", jp, "72-03", mapping({0, 0, 3, 4, 5, 6}, "JapaneseYmd"),
         "Invalid instrument code: 72-03"},
        {"undecodable bytes", {0x41, 0x82}, "72-03", mapping({0, 0, 3, 4, 5, 6}, "JapaneseYmd"),
         "Encoding detection failed: Failed to decode as UTF-8 or Shift_JIS"},
        {"a field beyond every record", jp, "7203", mapping({0, 2, 3, 4, 5, 9}, "JapaneseYmd"),
         "Empty CSV: no data rows found"},
        {"only a header", bytes_of("Date,Open,High,Low,Close,Volume\n"), "1", mapping({0, 1, 2, 3, 4, 5}, "HyphenYmd"),
         "Empty CSV: no data rows found"},
        {"tab on a comma file", jp, "7203", mapping({0, 0, 0, 0, 0, 0}, "JapaneseYmd", "Tab"),
         "Duplicate column assignment: column 0 assigned to multiple fields"},
        {"a code too long", jp, "123456789012345678901", jp_mapping(), "Instrument code must be 20 characters or less"},
    };
    for (const Case& c : cases) {
        // A mapping name is passed so that a source created too early would show in the count
        // below.
        EXPECT_EQ(err_text(import(c.bytes, c.code, c.mapping, "named")), c.error) << c.what;
    }
    EXPECT_EQ(count("instruments"), 0);
    EXPECT_EQ(count("data_sources"), 0);
}

TEST_F(CustomImport, TheMappingArgumentIsReadByItsRules) {
    // has_header has no default: leaving it out is refused, not read as true.
    json no_header = jp_mapping();
    no_header.erase("has_header");
    EXPECT_EQ(err_text(import(data_file("jp_prices_sjis.csv"), "7203", no_header)),
              "invalid args `columnMapping` for command `import_csv_custom`: missing field `has_header`");
    // The names of the date formats are matched with their case.
    json lower = jp_mapping();
    lower["date_format"] = "japaneseYmd";
    EXPECT_EQ(err_text(import(data_file("jp_prices_sjis.csv"), "7203", lower)),
              "invalid args `columnMapping` for command `import_csv_custom`: unknown variant `japaneseYmd`, expected "
              "one of `SlashYmd`, `HyphenYmd`, `JapaneseYmd`, `SlashDmy`, `SlashMdy`");
    EXPECT_EQ(count("instruments"), 0);

    json extra = jp_mapping();
    extra["comment"] = json::array({1, "x"});
    EXPECT_TRUE(import(data_file("jp_prices_sjis.csv"), "7203", extra, "with extra").ok);
    // The saved text is that of the mapping as read, without the extra member.
    EXPECT_EQ(mappings(), json::array({{{"name", "with extra"}, {"mapping", jp_mapping()}}}));
}

// --- saved mappings ------------------------------------------------------------------------

TEST_F(CustomImport, NamedImportsSaveAndReplaceTheirMappingUnnamedOnesLeaveIt) {
    EXPECT_EQ(mappings(), json::array());
    const auto jp = data_file("jp_prices_sjis.csv");
    const auto us = data_file("us_tab.tsv");
    const json us_mapping = mapping({0, 1, 2, 3, 4, 6}, "SlashDmy", "Tab");

    // An unnamed import: the source "custom_csv" without a mapping.
    import_ok(jp, "7203", jp_mapping());
    // The source exists but its config_json is NULL, which keeps it out of the list of mappings.
    ASSERT_TRUE(source_named("custom_csv").has_value());
    EXPECT_EQ(source_named("custom_csv")->config_json, std::nullopt);
    EXPECT_EQ(mappings(), json::array());

    import_ok(jp, "7203", jp_mapping(), "SBI 日足");
    import_ok(us, "AAPL", us_mapping, "US tab");
    // Kept to compare its id after the same name has been imported again.
    const auto named = source_named("SBI 日足");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->priority, 1);
    // Compared as exact text, with its key order and unescaped characters. The name is held here
    // as well as in source_name.
    EXPECT_EQ(named->config_json,
              R"({"name":"SBI 日足","mapping":{"date_col":0,"open_col":2,"high_col":3,"low_col":4,"close_col":5,)"
              R"("volume_col":6,"date_format":"JapaneseYmd","delimiter":"Comma","has_header":true}})");
    EXPECT_EQ(mappings(), json::array({{{"name", "SBI 日足"}, {"mapping", jp_mapping()}},
                                       {{"name", "US tab"}, {"mapping", us_mapping}}}));

    // The same name again with other columns: the same source, the new
    // mapping. The unnamed source keeps its NULL; a named one unnamed later
    // keeps its text.
    const json moved = mapping({0, 2, 3, 4, 5, 6}, "SlashYmd", "Comma", true);
    import_ok(bytes_of("d,x,o,h,l,c,v\n2024/02/01,a,1,2,1,2,5\n"), "7203", moved, "SBI 日足");
    import_ok(us, "AAPL", us_mapping);
    // The source is updated in place. Stored prices refer to it by source_id, so a new id would
    // part them from it.
    EXPECT_EQ(source_named("SBI 日足")->id, named->id);
    EXPECT_EQ(source_named("custom_csv")->config_json, std::nullopt);
    EXPECT_EQ(mappings(), json::array({{{"name", "SBI 日足"}, {"mapping", moved}},
                                       {{"name", "US tab"}, {"mapping", us_mapping}}}));
    // Five imports, three sources: the unnamed one and the two names.
    EXPECT_EQ(count("data_sources"), 3);

    // An empty name is a name.
    import_ok(jp, "7203", jp_mapping(), "");
    // An empty name makes a source of its own, apart from the unnamed "custom_csv". It is listed
    // last, so the list is not sorted by name.
    ASSERT_TRUE(source_named("").has_value());
    EXPECT_EQ(mappings().size(), 3u);
    EXPECT_EQ(mappings()[2]["name"], "");
}

TEST_F(CustomImport, ADisabledNamedSourceRefusesAndStoresNothing) {
    const auto jp = data_file("jp_prices_sjis.csv");
    import_ok(jp, "7203", jp_mapping(), "kept");
    const auto source = source_named("kept");
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE(app_.call("toggle_data_source", json{{"sourceId", source->id}, {"isEnabled", false}}).ok);
    // Taken after the switch-off, so the refused import is the one thing that could make a
    // difference. The lambda gives the lock back before that import is dispatched.
    const test::TableSnapshot before = [&] {
        auto lock = app_.db().lock();
        return test::snapshot_tables(lock.conn());
    }();

    // Under another mapping, which must not be saved.
    EXPECT_EQ(err_text(import(jp, "6758", mapping({0, 2, 3, 4, 5, 6}, "SlashYmd"), "kept")), "data_source_disabled");
    {
        // The whole store is compared, since an import could also leave an instrument, a mapping
        // or a changed time behind. The braces end the lock before the next command.
        auto lock = app_.db().lock();
        EXPECT_EQ(test::snapshot_tables(lock.conn()), before) << "not even the instrument 6758";
    }
    // Its mapping is still offered.
    EXPECT_EQ(mappings(), json::array({{{"name", "kept"}, {"mapping", jp_mapping()}}}));
    // Another name still imports.
    EXPECT_TRUE(import(jp, "6758", jp_mapping(), "other").ok);
}

TEST_F(CustomImport, UnreadableStoredMappingsAreLeftOutOfTheList) {
    import_ok(data_file("jp_prices_sjis.csv"), "7203", jp_mapping(), "good");
    // dump() writes the keys in alphabetical order, unlike the import, so the list must read them
    // in either order. The text has no single quote and can go into an SQL literal as it is.
    const std::string m = jp_mapping().dump();
    // Written straight into the table, as the commands would not store such texts. The first lacks
    // its members, the second is cut off, and the third repeats a key. The fourth is readable in
    // spite of an extra member, and the last is well formed but belongs to another source type.
    exec("INSERT INTO data_sources (source_type, source_name, config_json) VALUES "
         "('custom_csv', 'empty', '{}'), "
         "('custom_csv', 'cut', '{\"name\":\"cut\",\"mapping\":{\"date_col\":0'), "
         "('custom_csv', 'twice', '{\"name\":\"a\",\"name\":\"b\",\"mapping\":" + m + "}'), "
         "('custom_csv', 'third', '{\"name\":\"shown name\",\"note\":1,\"mapping\":" + m + "}'), "
         "('yahoo_finance_us', 'not custom', '{\"name\":\"x\",\"mapping\":" + m + "}')");
    // The shown name comes from the stored text, not from source_name, which is "third" here.
    EXPECT_EQ(mappings(), json::array({{{"name", "good"}, {"mapping", jp_mapping()}},
                                       {{"name", "shown name"}, {"mapping", jp_mapping()}}}));

    // The source of a damaged text still imports, and writes a readable one.
    import_ok(data_file("jp_prices_sjis.csv"), "7203", jp_mapping(), "cut");
    // "good" and "shown name" are joined by "cut", whose damaged text the import has replaced.
    EXPECT_EQ(mappings().size(), 3u);

    // A store failure answers with its user text.
    exec("ALTER TABLE data_sources RENAME TO data_sources_gone");
    // Comes last because the renamed table leaves the store unusable for further imports.
    EXPECT_EQ(err_text(app_.call("list_custom_mappings")), "A database error occurred");
}

}  // namespace
}  // namespace kovalo::commands
