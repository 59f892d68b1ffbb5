// The price import through the real dispatcher into a real SQLCipher file
// opened by the real start-up: realistic files of the five formats end to
// end, re-imports, a disabled source, the argument limits, the adjusted rows
// of files that carry adjusted closes, and refusals that leave every table
// as it was.
#include "commands/import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "adapters/analysis.h"
#include "adapters/broker_csv.h"
#include "db/data_sources.h"
#include "db/instruments.h"
#include "db/prices.h"
#include "support/started_app.h"
#include "support/store_snapshot.h"
#include "support/values.h"

namespace kovalo::commands {
namespace {

using test::dec;

using nlohmann::json;
using test::err_text;
using test::ok_text;

// Reads the file in binary mode, so its encoding and line ends reach the import unchanged. A file
// that cannot be opened is recorded as a failure and gives an empty vector, and the test goes on
// with that.
std::vector<uint8_t> data_file(const std::string& name) {
    std::ifstream in(std::string(KOVALO_TEST_DATA) + "/import/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the characters of the view as they are, without a terminating zero.
std::vector<uint8_t> bytes_of(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Rows under this header hold the close and then the adjusted close, with the volume last. The
// import recognises the format by the header, so a changed column name would change what the tests
// exercise.
constexpr std::string_view kUsHeader = "Date,Open,High,Low,Close,Adj Close,Volume\n";
// Ten columns: the date, open, high, low and close, then the change, its rate, the VWAP, the
// number of trades and the volume. Rows in the tests must fill all ten, since a shorter row
// becomes a warning and is not stored.
constexpr std::string_view kSbiHeader = "日付,始値,高値,安値,終値,前日比,前日比率,VWAP,約定回数,出来高\n";

class ImportCommand : public ::testing::Test {
protected:
    // Sends the bytes as a JSON array of numbers. An optional argument that is null is left out of
    // the request altogether, while a blank text is sent, so tests can tell an absent argument
    // from a blank one.
    lib::Answer import(const std::vector<uint8_t>& bytes, std::string_view code, json name = nullptr,
                       json type = nullptr, json market = nullptr) {
        json args = {{"fileBytes", bytes}, {"instrumentCode", code}};
        if (!name.is_null()) args["instrumentName"] = std::move(name);
        if (!type.is_null()) args["instrumentType"] = std::move(type);
        if (!market.is_null()) args["marketName"] = std::move(market);
        return app_.call("import_csv_file", args);
    }
    // For imports that must succeed. A refusal is recorded with its text and gives a null value,
    // because the text of a refusal is not JSON and parsing it would throw.
    json import_ok(const std::vector<uint8_t>& bytes, std::string_view code, json name = nullptr, json type = nullptr,
                   json market = nullptr) {
        auto a = import(bytes, code, std::move(name), std::move(type), std::move(market));
        EXPECT_TRUE(a.ok) << a.text;
        return a.ok ? json::parse(a.text) : json();
    }

    // The lock ends with the helper, so the next command is not called while the test still holds
    // the database. The other readers below work the same way.
    db::Instrument instrument(int64_t id) {
        auto lock = app_.db().lock();
        auto r = db::select_instrument(lock.conn(), id);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : db::Instrument{};
    }
    std::vector<db::DataSource> sources() {
        auto lock = app_.db().lock();
        auto r = db::select_data_sources(lock.conn());
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::vector<db::DataSource>{};
    }
    std::vector<db::DailyPriceRaw> raw(int64_t id) {
        auto lock = app_.db().lock();
        auto r = db::select_raw_prices(lock.conn(), id);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::vector<db::DailyPriceRaw>{};
    }
    // The column list and the row reader belong together: the reader takes the columns in the
    // order of that list. Sorting by date lets tests pair these rows with the raw ones index by
    // index.
    std::vector<db::DailyPriceAdjusted> adjusted(int64_t id) {
        auto lock = app_.db().lock();
        auto st = lock->prepare("SELECT " + std::string(db::kAdjustedPriceColumns) +
                                " FROM daily_prices_adjusted WHERE instrument_id = ?1 ORDER BY date");
        EXPECT_TRUE(st.ok());
        EXPECT_TRUE(st->bind(1, id).ok());
        auto rows = db::collect_rows(*st, db::read_adjusted_price_row);
        EXPECT_TRUE(rows.ok());
        return rows.ok() ? *rows : std::vector<db::DailyPriceAdjusted>{};
    }
    std::vector<std::string> adjusted_dates(int64_t id) {
        std::vector<std::string> out;
        for (const auto& a : adjusted(id)) out.push_back(format_date(a.date));
        return out;
    }
    // The table name is pasted into the statement because SQL cannot bind a name. COUNT(*) gives
    // one row even for an empty table, so a single step is enough.
    int64_t count(std::string_view table) {
        auto lock = app_.db().lock();
        auto st = lock->prepare("SELECT COUNT(*) FROM " + std::string(table));
        EXPECT_TRUE(st.ok() && st->step().value_or(false));
        return *st->read_i64(0);
    }
    // Changes the store behind the commands' back, to set up states or to plant values an import
    // must overwrite. A failing statement ends this helper only, not the test that called it.
    void exec(std::string_view sql) {
        auto lock = app_.db().lock();
        auto r = lock->exec(sql);
        ASSERT_TRUE(r.ok()) << sql << ": " << r.error().message;
    }
    // Copies the tables under the lock, so that a refused import can be compared with the state
    // before it in one step.
    test::TableSnapshot snapshot() {
        auto lock = app_.db().lock();
        return test::snapshot_tables(lock.conn());
    }

    // GoogleTest builds a new fixture for each test, so each starts with its own store. That is
    // why tests can name the first instrument simply as id 1.
    test::StartedApp app_;
};

// --- the five formats end to end ---------------------------------------------------

struct FormatCase {
    const char* file;
    // The code as a user might type it. Normalizing turns 7203.T into 7203, 06758 into 6758, spx
    // into SPX and aapl.US into AAPL.
    const char* typed_code;
    const char* code;
    adapters::SourceType type;
    const char* source_type;
    // Empty for a format that says nothing about the market. The answer then holds null and the
    // instrument is stored without a market code.
    std::optional<std::string> market;
    int32_t priority;
    std::size_t rows;
    // Rows that cannot be used become warnings beside the stored ones; they do not refuse the
    // file.
    std::size_t warnings;
    // The earliest date after sorting, whatever the order of the rows in the file.
    const char* first_date;
    const char* last_date;
    // Kept as text so that the number of decimals is checked along with the value.
    const char* first_close;
    int64_t first_volume;
};

TEST_F(ImportCommand, EachFormatIsStoredEndToEnd) {
    // The five codes differ after normalizing, so each import into the shared store creates a new
    // instrument and a new source.
    const FormatCase cases[] = {
        {"sbi_hyper_sbi2.csv", "7203.T", "7203", adapters::SourceType::SbiHyperSbi2, "sbi_hyper_sbi2", "JP", 2, 4, 5,
         "2024-01-04", "2024-01-18", "2548.0", 12345600},
        {"rakuten_marketspeed2.csv", "9984", "9984", adapters::SourceType::RakutenMarketSpeed2, "rakuten_marketspeed2",
         "JP", 2, 3, 3, "2024-02-01", "2024-02-09", "3140", 5210300},
        {"yahoo_finance_vip.csv", "06758", "6758", adapters::SourceType::YahooFinanceVip, "yahoo_finance_vip", "JP", 3,
         4, 3, "2024-01-03", "2024-01-12", "1440", 2500000},
        {"investing_com.csv", "spx", "SPX", adapters::SourceType::InvestingCom, "investing_com", std::nullopt, 2, 5, 2,
         "2024-01-03", "2024-01-12", "4704.81", 3950000},
        {"yahoo_finance_us.csv", "aapl.US", "AAPL", adapters::SourceType::YahooFinanceUs, "yahoo_finance_us", "US", 2,
         4, 4, "2024-01-02", "2024-01-11", "185.639999", 82488700},
    };
    // Raised before each comparison, so the first import is expected to give id 1 and the fifth id
    // 5.
    int64_t expected_id = 0;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = data_file(c.file);
        const auto answer = import(bytes, c.typed_code);
        // Stops here on a refusal, since the next line can parse only a JSON answer.
        ASSERT_TRUE(answer.ok) << answer.text;
        const json r = json::parse(answer.text);

        // The answer: twelve keys in order.
        std::vector<std::string> keys;
        // The plain json type sorts its keys by name, so the order of the answer can be seen only
        // through ordered_json.
        const auto ordered = nlohmann::ordered_json::parse(answer.text);
        for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"instrument_id", "instrument_code", "source_type", "row_count",
                                                  "warnings", "detected_format", "date_range", "has_adjusted_prices",
                                                  "gap_count", "gap_details", "ohlc_warnings", "estimated_market"}));
        EXPECT_EQ(r["instrument_id"], ++expected_id);
        EXPECT_EQ(r["instrument_code"], c.code);
        EXPECT_EQ(r["source_type"], c.source_type);
        EXPECT_EQ(r["row_count"], c.rows);
        EXPECT_EQ(r["warnings"].size(), c.warnings);
        // A reverse search from position 0 can match only at the start, which makes this a test
        // for the prefix.
        for (const auto& w : r["warnings"]) EXPECT_EQ(w.get<std::string>().rfind("Row ", 0), 0u) << w;
        EXPECT_EQ(r["detected_format"], adapters::source_display_name(c.type));
        EXPECT_EQ(r["date_range"], json::array({c.first_date, c.last_date}));
        EXPECT_EQ(r["has_adjusted_prices"], c.type == adapters::SourceType::YahooFinanceUs);
        EXPECT_EQ(r["gap_count"], 0);
        EXPECT_EQ(r["gap_details"], json::array());
        EXPECT_EQ(r["ohlc_warnings"], json::array());
        // An unknown market is an explicit null in the answer, not a missing key.
        EXPECT_EQ(r["estimated_market"], c.market ? json(*c.market) : json());

        // The instrument: named by its code, the source's market, a stock.
        const db::Instrument in = instrument(expected_id);
        EXPECT_EQ(in.code, c.code);
        EXPECT_EQ(in.name, c.code);
        EXPECT_EQ(in.market_code, c.market);
        EXPECT_EQ(in.market_name, std::nullopt);
        EXPECT_EQ(in.instrument_type, db::InstrumentType::Stock);
        EXPECT_TRUE(in.is_active);

        // The data source: made on the format's first import, enabled, synced.
        std::optional<db::DataSource> source;
        // Looked up by type, because the list also holds the sources made by the earlier cases.
        for (const auto& s : sources())
            if (s.source_type == c.type) source = s;
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->source_name, c.source_type);
        EXPECT_EQ(source->priority, c.priority);
        EXPECT_EQ(source->config_json, std::nullopt);
        EXPECT_TRUE(source->is_enabled);
        EXPECT_TRUE(source->last_synced_at.has_value());

        // The raw rows: exactly the parsed rows, by date, under the source.
        auto parsed = adapters::parse_broker_csv(bytes, c.typed_code);
        // The same bytes go through the parser a second time, so storage is held against what the
        // parser gives and not against copied numbers.
        ASSERT_TRUE(parsed.ok());
        const auto stored = raw(expected_id);
        ASSERT_EQ(stored.size(), c.rows);
        auto expected_rows = parsed->rows;
        // Sorts a copy, because a file need not run by date while the stored rows are expected to.
        // The parsed rows themselves keep the order of the file.
        std::sort(expected_rows.begin(), expected_rows.end(),
                  [](const auto& a, const auto& b) { return a.date < b.date; });
        for (std::size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(stored[i].date, expected_rows[i].date);
            // Stricter than comparing values: the decimals must come back from the store in the
            // form the parser gave them.
            EXPECT_TRUE(stored[i].open.same_representation(expected_rows[i].open));
            EXPECT_TRUE(stored[i].high.same_representation(expected_rows[i].high));
            EXPECT_TRUE(stored[i].low.same_representation(expected_rows[i].low));
            EXPECT_TRUE(stored[i].close.same_representation(expected_rows[i].close));
            EXPECT_EQ(stored[i].volume, expected_rows[i].volume);
            EXPECT_EQ(stored[i].source_id, source->id);
        }
        EXPECT_EQ(format_date(stored.front().date), c.first_date);
        // The text shows that the scale survives: 2548.0 keeps its trailing zero and 3140 gets
        // none.
        EXPECT_EQ(stored.front().close.to_string(), c.first_close);
        EXPECT_EQ(stored.front().volume, c.first_volume);

        // The adjusted rows: one per raw row; copies without corporate
        // actions, the file's own adjusted closes for the US format.
        const auto adj = adjusted(expected_id);
        ASSERT_EQ(adj.size(), stored.size());
        for (std::size_t i = 0; i < adj.size(); ++i) {
            EXPECT_EQ(adj[i].date, stored[i].date);
            if (c.type == adapters::SourceType::YahooFinanceUs) {
                // The adjusted closes stand in the order of the file, but the index runs by stored
                // date. The two match only while the rows of the US data file run by date, so keep
                // them that way.
                const Decimal adjusted_close = (*parsed->adjusted_closes)[i];
                const Decimal factor = *adjusted_close.div(stored[i].close);
                // Compared with the file's own value and not with the close times the factor,
                // because the division may round and the product need not return to the same
                // number.
                EXPECT_EQ(adj[i].adj_close, adjusted_close);
                EXPECT_EQ(adj[i].adj_open, *stored[i].open.mul(factor));
                EXPECT_EQ(adj[i].adj_low, *stored[i].low.mul(factor));
                // Volume moves against the price, so it is divided by the factor and rounded to a
                // whole number. A factor of 0.5 turns 1000 into 2000.
                EXPECT_EQ(adj[i].adj_volume,
                          *Decimal::from_i64(stored[i].volume).div(factor)->round_to_scale(0).to_i64());
            } else {
                // With no corporate action stored there is nothing to adjust, so even the scale of
                // the raw price must be kept.
                EXPECT_TRUE(adj[i].adj_close.same_representation(stored[i].close));
                EXPECT_TRUE(adj[i].adj_open.same_representation(stored[i].open));
                EXPECT_EQ(adj[i].adj_volume, stored[i].volume);
            }
        }
    }
    // Five formats leave five sources, so no format reused the source of another.
    EXPECT_EQ(sources().size(), 5u);
}

TEST_F(ImportCommand, TheSbiAnswerInFull) {
    const auto a = import(data_file("sbi_hyper_sbi2.csv"), "7203.T");
    // Comparing the whole text also fixes the order of the keys and the wording of the warnings.
    // Five of them stand beside a row count of four. The raw strings need their own delimiter
    // because a warning contains a closing bracket followed by a quote, which would end a plain
    // one early.
    EXPECT_EQ(ok_text(a),
              R"j({"instrument_id":1,"instrument_code":"7203","source_type":"sbi_hyper_sbi2","row_count":4,)j"
              R"j("warnings":["Row 5: OHLC validation error at row 5: High (2550.0) must be >= Open (2560.0) and )j"
              R"j(Close (2558.0)","Row 7: expected at least 10 columns, got 9",)j"
              R"j("Row 8: Date parse error at row 8: 2024/13/15","Row 9: Number parse error at row 9, column high: )j"
              R"j(abc","Row 10: Number parse error at row 10, column volume: -"],)j"
              R"j("detected_format":"SBI HYPER SBI 2","date_range":["2024-01-04","2024-01-18"],)j"
              R"j("has_adjusted_prices":false,"gap_count":0,"gap_details":[],"ohlc_warnings":[],)j"
              R"j("estimated_market":"JP"})j");
}

TEST_F(ImportCommand, GapsOfTheFileAreInTheAnswer) {
    // 5 January 2024 is a Friday and the 15th a Monday. The five weekdays strictly between them,
    // the 8th to the 12th, make the gap. The 15th and 16th follow each other and add none.
    const std::string file = std::string(kSbiHeader) +
                             "2024/01/05,100,110,90,105,+1,+1%,100,10,1000\n"
                             "2024/01/15,100,110,90,105,+1,+1%,100,10,1000\n"
                             "2024/01/16,100,110,90,105,+1,+1%,100,10,1000\n";
    const json r = import_ok(bytes_of(file), "1301");
    EXPECT_EQ(r["gap_count"], 1);
    EXPECT_EQ(r["gap_details"], json::array({"2024-01-05 -> 2024-01-15 (5 business days)"}));
}

TEST_F(ImportCommand, ReimportingTheSameFileUpdatesInPlace) {
    const auto bytes = data_file("rakuten_marketspeed2.csv");
    const json first = import_ok(bytes, "9984");
    const auto before = raw(1);
    // Plants a time and a close that the file does not hold. Unless the second import really
    // writes the rows again, these values remain and the comparisons below fail.
    exec("UPDATE daily_prices_raw SET imported_at = '2000-01-01 00:00:00', close = '1'");
    const json second = import_ok(bytes, "9984");
    EXPECT_EQ(second, first);
    const auto after = raw(1);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // An unchanged id shows that the row was updated where it stood and not deleted and
        // inserted again.
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].close, before[i].close);
        EXPECT_NE(format_timestamp(after[i].imported_at), "2000-01-01 00:00:00");
    }
    // The counts are those of a single import, so nothing was stored twice, neither the instrument
    // and source nor the rows.
    EXPECT_EQ(count("instruments"), 1);
    EXPECT_EQ(count("data_sources"), 1);
    EXPECT_EQ(count("daily_prices_raw"), 3);
    EXPECT_EQ(count("daily_prices_adjusted"), 3);
}

TEST_F(ImportCommand, ADisabledSourceRefusesAndStoresNothing) {
    // The source row comes into being with a format's first import, so one import must succeed
    // before there is anything to disable.
    ASSERT_TRUE(import(data_file("sbi_hyper_sbi2.csv"), "7203", "Toyota").ok);
    exec("UPDATE data_sources SET is_enabled = 0");
    const test::TableSnapshot before = snapshot();
    // An unknown code is tried first and then a known one with a changed name. Either would leave
    // a trace in the instruments if it were written before the source is checked.
    EXPECT_EQ(err_text(import(data_file("sbi_hyper_sbi2.csv"), "6758", "Sony")), "data_source_disabled");
    EXPECT_EQ(err_text(import(data_file("sbi_hyper_sbi2.csv"), "7203", "Toyota Motor")), "data_source_disabled");
    EXPECT_EQ(snapshot(), before) << "neither a new instrument nor a new name";
    // Another format still imports.
    EXPECT_TRUE(import(data_file("rakuten_marketspeed2.csv"), "7203").ok);
}

TEST_F(ImportCommand, TextLimitsAreCheckedBeforeAnythingElse) {
    const auto bytes = data_file("sbi_hyper_sbi2.csv");
    const std::string twenty(20, '7');
    // Twenty characters, but 60 bytes in UTF-8. A limit counted in bytes would refuse the length,
    // whereas here the code passes that check and is refused as invalid.
    const std::string kanji20 = [] {
        std::string s;
        for (int i = 0; i < 20; ++i) s += "株";
        return s;
    }();
    const std::string name100(100, 'n');
    // Codes are measured as typed: 19 digits and .T make 21 and are refused, although normalizing
    // would leave 19. Names and market names are measured without the blanks around them, so 100
    // letters between spaces pass and 101 do not.
    const struct {
        const char* name;
        std::string code;
        json instrument_name;
        json market_name;
        std::optional<std::string> refusal;  // none when accepted
    } cases[] = {
        {"a code of 20", twenty, nullptr, nullptr, std::nullopt},
        {"a code of 21", twenty + "7", nullptr, nullptr, "Instrument code must be 20 characters or less"},
        {"21 with a suffix that normalizing would drop", std::string(19, '7') + ".T", nullptr, nullptr,
         "Instrument code must be 20 characters or less"},
        {"20 multi-byte characters are counted as 20", kanji20, nullptr, nullptr,
         "Invalid instrument code: " + kanji20},
        {"a name of 100 inside spaces", "1301", "  " + name100 + "\u3000", nullptr, std::nullopt},
        {"a name of 101", "1301", name100 + "n", nullptr, "Instrument name must be 100 characters or less"},
        {"a market of 101", "1301", nullptr, " " + name100 + "m ", "Market name must be 100 characters or less"},
        {"a market of 100", "1301", nullptr, name100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are a valid file in each case, so a refusal can come only from the texts.
        const auto a = import(bytes, c.code, c.instrument_name, nullptr, c.market_name);
        if (!c.refusal) {
            EXPECT_TRUE(a.ok) << a.text;
        } else {
            EXPECT_EQ(err_text(a), *c.refusal);
        }
    }
    // The accepted market name is stored as given.
    bool found = false;
    // Nothing is deleted in this test, so the ids run from 1 to the number of instruments.
    for (int64_t id = 1; id <= count("instruments"); ++id) {
        if (instrument(id).code == "1301") {
            found = true;
            // The last case set this value; the earlier accepted import of 1301 gave no market
            // name.
            EXPECT_EQ(instrument(id).market_name, name100);
        }
    }
    EXPECT_TRUE(found);
    // Two instruments with four rows each. The second accepted import of 1301 updates its rows and
    // adds none.
    EXPECT_EQ(count("daily_prices_raw"), 8);
}

TEST_F(ImportCommand, NamesAndMarketNamesAreKeptAsGivenOrDropWhenBlank) {
    const auto bytes = data_file("sbi_hyper_sbi2.csv");
    const std::string padded = "  Toyota Motor\u3000";
    // The blanks around the name must survive, the full-width one at its end included. Trimming
    // serves to judge a text, not to change it.
    import_ok(bytes, "7203", padded, "etf", "Tokyo Prime");
    db::Instrument in = instrument(1);
    EXPECT_EQ(in.name, padded);
    EXPECT_EQ(in.market_name, "Tokyo Prime");
    EXPECT_EQ(in.instrument_type, db::InstrumentType::Etf);

    // Blank texts: the code as the name, and the stored market name cleared.
    import_ok(bytes, "7203", " \u3000 ", "ETF", "   ");
    in = instrument(1);
    EXPECT_EQ(in.name, "7203");
    EXPECT_EQ(in.market_name, std::nullopt);
    EXPECT_EQ(in.instrument_type, db::InstrumentType::Stock);  // names match exactly
    // The market code comes from the format of the file, so clearing the market name does not
    // touch it.
    EXPECT_EQ(in.market_code, "JP");

    // A type that matches no known name is not refused but stored as a stock. The next import
    // shows that the type is set anew, as reit replaces it.
    import_ok(bytes, "7203", nullptr, "fund");
    EXPECT_EQ(instrument(1).instrument_type, db::InstrumentType::Stock);
    import_ok(bytes, "7203", nullptr, "reit");
    EXPECT_EQ(instrument(1).instrument_type, db::InstrumentType::Reit);
}

TEST_F(ImportCommand, AFormatWithoutAMarketKeepsTheStoredMarketCode) {
    // The order is the point: this import stores US, and the next one comes from a format without
    // a market. Writing that missing market over the stored one would lose it.
    import_ok(data_file("yahoo_finance_us.csv"), "SPX");
    import_ok(data_file("investing_com.csv"), "SPX");
    EXPECT_EQ(instrument(1).market_code, "US");
}

TEST_F(ImportCommand, FilesThatCannotBeReadTouchNothing) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* code;
        // Null where the answer ends in details of the decoding; then only the beginning of the
        // text is checked.
        const char* message;
    } cases[] = {
        {"unknown header", bytes_of("a,b,c\n1,2,3\n"), "7203",
         "Unknown CSV format: could not detect source type from header"},
        {"empty file", {}, "7203", "Empty CSV: no data rows found"},
        {"only a header", bytes_of(kUsHeader), "7203", "Empty CSV: no data rows found"},
        {"undecodable bytes", {0xEF, 0xBB, 0xBF, 'D', 0xFF, 0xFE, '\n'}, "7203", nullptr},
        {"invalid code", data_file("sbi_hyper_sbi2.csv"), "72 03", "Invalid instrument code: 72 03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = import(c.bytes, c.code);
        // Stops on a success, because the text would then be an answer and not a refusal.
        ASSERT_FALSE(a.ok);
        if (c.message) {
            EXPECT_EQ(a.text, c.message);
        } else {
            EXPECT_EQ(a.text.rfind("Encoding detection failed: ", 0), 0u) << a.text;
        }
    }
    // Checked once after the loop, which is enough: a row left by one of the cases would still be
    // there.
    EXPECT_EQ(count("instruments"), 0);
    EXPECT_EQ(count("data_sources"), 0);
}

TEST_F(ImportCommand, ArgumentsAreReadBeforeAnythingRuns) {
    // The missing key is reported by name, before the code or a file is looked at.
    EXPECT_EQ(err_text(app_.call("import_csv_file", json{{"instrumentCode", "7203"}})),
              "invalid args `fileBytes` for command `import_csv_file`: command import_csv_file missing required key "
              "fileBytes");
    // The file is a valid one, so the refusal is owed to the code alone. A number is not turned
    // into a text, even though its digits would make a valid code.
    EXPECT_EQ(err_text(app_.call("import_csv_file",
                                 json{{"fileBytes", data_file("sbi_hyper_sbi2.csv")}, {"instrumentCode", 7203}})),
              "invalid args `instrumentCode` for command `import_csv_file`: invalid type: integer `7203`, expected a "
              "string");
    EXPECT_EQ(count("instruments"), 0);
}

// --- adjusted rows ---------------------------------------------------------------------

TEST_F(ImportCommand, AdjustedClosesOfTheFileGiveTheAdjustedRows) {
    // The factor is the adjusted close over the close: 100 / 200 = 0.5 in the second row and 200 /
    // 100 = 2 in the last two. The first row has a close of 0, which cannot be a divisor.
    const std::string file = std::string(kUsHeader) +
                             "2024-01-02,0,0,0,0,5,1000\n"
                             "2024-01-03,200,210,190,200,100,1000001\n"
                             "2024-01-04,100,100,100,100,200,5\n"
                             "2024-01-05,100,100,100,100,200,7\n";
    import_ok(bytes_of(file), "AAPL");
    const auto adj = adjusted(1);
    ASSERT_EQ(adj.size(), 4u);
    // Close 0: factor 1, the raw prices and volume, the file's close.
    EXPECT_EQ(adj[0].adj_open, dec("0"));
    // The file's adjusted close is taken over even where no factor can be worked out from it.
    EXPECT_EQ(adj[0].adj_close, dec("5"));
    EXPECT_EQ(adj[0].adj_volume, 1000);
    // Factor 0.5: prices halved, the adjusted close itself, volume doubled.
    EXPECT_EQ(adj[1].adj_open, dec("100"));
    EXPECT_EQ(adj[1].adj_high, dec("105"));
    EXPECT_EQ(adj[1].adj_low, dec("95"));
    EXPECT_TRUE(adj[1].adj_close.same_representation(dec("100")));
    // 1000001 / 0.5 = 2000002, which needs no rounding.
    EXPECT_EQ(adj[1].adj_volume, 2000002);
    // Factor 2: 2.5 rounds to 2 and 3.5 to 4.
    EXPECT_EQ(adj[2].adj_open, dec("200"));
    // Halves go to the even neighbour. The volume of 5 rules out rounding halves up, which would
    // give 3, and the volume of 7 below rules out cutting off, which would also give 3.
    EXPECT_EQ(adj[2].adj_volume, 2);
    EXPECT_EQ(adj[3].adj_volume, 4);
}

TEST_F(ImportCommand, ASecondUsImportReplacesTheAdjustedRowsWithItsOwn) {
    // January's adjusted closes are half the close and February's 0.8 of it, so a row shows which
    // file it came from.
    const std::string january = std::string(kUsHeader) +
                                "2024-01-02,100,110,90,100,50,1000\n"
                                "2024-01-03,100,110,90,100,50,1000\n";
    const std::string february = std::string(kUsHeader) +
                                 "2024-02-01,100,110,90,100,80,1000\n"
                                 "2024-02-02,100,110,90,100,80,1000\n"
                                 "2024-02-05,100,110,90,100,80,1000\n";
    import_ok(bytes_of(january), "AAPL");
    import_ok(bytes_of(february), "AAPL");
    // Raw rows add up over the imports, two and then three. The adjusted rows do not: those of
    // January are gone although its raw rows stay.
    EXPECT_EQ(raw(1).size(), 5u);
    EXPECT_EQ(adjusted_dates(1), (std::vector<std::string>{"2024-02-01", "2024-02-02", "2024-02-05"}));
    EXPECT_EQ(adjusted(1)[0].adj_close, dec("80"));
}

TEST_F(ImportCommand, OtherFormatsRebuildFromEveryStoredRowAndAction) {
    const std::string january = std::string(kSbiHeader) +
                                "2024/01/04,1000,1000,1000,1000,+0,+0%,1000,1,100\n"
                                "2024/01/05,1000,1000,1000,1000,+0,+0%,1000,1,100\n";
    // The close of 500 is the file's own price after the split and must not be halved again.
    const std::string february = std::string(kSbiHeader) + "2024/02/01,500,500,500,500,+0,+0%,500,1,300\n";
    import_ok(bytes_of(january), "7203");
    // Written straight into the table, so no command rebuilds anything yet. The January rows
    // change only when the next import works through the stored rows and actions.
    exec("INSERT INTO corporate_actions (instrument_id, action_type, effective_date, ratio, source_id) "
         "VALUES (1, 'split', '2024-01-05', '2', NULL)");
    import_ok(bytes_of(february), "7203");
    const auto adj = adjusted(1);
    ASSERT_EQ(adj.size(), 3u);
    // The day before the split is divided by 2, from 1000 to 500, and its volume doubles from 100
    // to 200.
    EXPECT_EQ(adj[0].adj_close, dec("500"));
    EXPECT_EQ(adj[0].adj_volume, 200);
    // A split acts on the rows before its effective date, so the row of that day keeps its price.
    EXPECT_EQ(adj[1].adj_close, dec("1000"));
    EXPECT_EQ(adj[2].adj_close, dec("500"));
}

TEST_F(ImportCommand, ACorporateActionReplacesTheFilesAdjustedRows) {
    const std::string file = std::string(kUsHeader) +
                             "2024-01-02,100,110,90,100,50,1000\n"
                             "2024-01-03,100,110,90,100,50,1000\n";
    import_ok(bytes_of(file), "AAPL");
    // Still the file's own adjusted close, to be set against the value after the action.
    EXPECT_EQ(adjusted(1)[0].adj_close, dec("50"));
    const json request = {{"instrument_id", 1}, {"action_type", "split"}, {"effective_date", "2024-01-03"},
                          {"ratio", "4"}};
    ASSERT_TRUE(app_.call("add_corporate_action", json{{"request", request}}).ok);
    const auto adj = adjusted(1);
    // 100 / 4 = 25, worked out from the raw close. Dividing the file's adjusted 50 would give
    // 12.5, so the earlier adjustment is dropped and not built upon.
    EXPECT_EQ(adj[0].adj_close, dec("25"));
    EXPECT_EQ(adj[0].adj_volume, 4000);
    // The effective day is not divided, and it shows the raw close of 100 instead of the file's
    // 50.
    EXPECT_EQ(adj[1].adj_close, dec("100"));
}

TEST_F(ImportCommand, AnOutOfRangeAdjustmentLeavesEveryTableAsItWas) {
    import_ok(bytes_of(std::string(kUsHeader) + "2024-01-02,100,110,90,100,50,1000\n"), "AAPL");
    // A time far in the past, so that a sync time written by the refused import would be sure to
    // differ.
    exec("UPDATE data_sources SET last_synced_at = '2000-01-01 00:00:00'");
    const test::TableSnapshot before = snapshot();
    // A close so small that the factor leaves the decimal range.
    const std::string absurd = std::string(kUsHeader) +
                               "2024-01-03,0.0000000000000000000000000001,0.0000000000000000000000000001,"
                               "0.0000000000000000000000000001,0.0000000000000000000000000001,1000000,1000\n";
    // The changed name is sent along so that the comparison also covers the instrument's row.
    EXPECT_EQ(err_text(import(bytes_of(absurd), "AAPL", "Apple")), "Failed to load data");
    EXPECT_EQ(snapshot(), before) << "no name, raw row or sync time of the refused file";

    // The same through the rebuild of another format's import.
    exec("INSERT INTO corporate_actions (instrument_id, action_type, effective_date, ratio, source_id) "
         "VALUES (1, 'reverse_split', '2024-06-01', '0.0000000000000000000000000001', NULL)");
    // Taken anew because the action inserted above is meant to stay. Its date lies after the rows,
    // so it takes part in adjusting them.
    const test::TableSnapshot with_action = snapshot();
    const std::string sbi = std::string(kSbiHeader) + "2024/01/04,100,100,100,100,+0,+0%,100,1,10\n";
    EXPECT_EQ(err_text(import(bytes_of(sbi), "AAPL")), "Failed to load data");
    EXPECT_EQ(snapshot(), with_action) << "no source, raw row or adjusted row of the refused file";
    // A rebuild replaces the adjusted rows, so the one from the first import must be back after
    // the refusal.
    EXPECT_EQ(adjusted_dates(1), (std::vector<std::string>{"2024-01-02"}));
}

// An instrument without raw rows gets its adjusted rows worked out from the
// file's rows in memory; a rebuild afterwards reads the stored rows back and
// must write exactly the same texts. Random files: any order, repeated
// dates (the later row is stored), prices of several scales, and splits,
// reverse splits and dividends recorded before the first import.
TEST_F(ImportCommand, AFirstImportsAdjustedRowsAreThoseOfARebuildFromTheStore) {
    // The fixed seed makes a run repeat itself with the same standard library. The trace in the
    // loop names the round that failed.
    std::mt19937 rng(26);
    // Both bounds are included.
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Four prices of several scales, the lowest as low and the highest as high.
    const auto prices = [&] {
        // Pairs of a number for sorting and the text that goes into the file. The double serves
        // the order only, so its rounding never reaches a price.
        std::vector<std::pair<double, std::string>> p;
        for (int i = 0; i < 4; ++i) {
            const int scale = pick(0, 4);
            const int mantissa = pick(1, 2000000);
            // The digits are padded until one stands before the point: mantissa 7 with scale 2
            // becomes 007 and then 0.07.
            std::string digits = std::to_string(mantissa);
            while (static_cast<int>(digits.size()) <= scale) digits.insert(0, "0");
            if (scale > 0) digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
            p.emplace_back(mantissa / std::pow(10.0, scale), digits);
        }
        std::sort(p.begin(), p.end());
        // After sorting, the order is open, high, low, close, with the highest price second and
        // the lowest third. A row that broke this would be a warning and not be stored.
        return p[1].second + "," + p[3].second + "," + p[0].second + "," + p[2].second;
    };
    const auto day = [&] {
        char buf[16];
        // Stopping at day 28 keeps the date valid in each of the three months. With 84 possible
        // days and up to 40 rows, repeated dates come up often.
        std::snprintf(buf, sizeof buf, "2020/%02d/%02d", pick(1, 3), pick(1, 28));
        return std::string(buf);
    };
    // Joins the columns into one text per row, so that 500 and 500.0 count as different. Comparing
    // decimals by value would let a change of scale pass.
    const auto stored = [&](int64_t id) {
        auto lock = app_.db().lock();
        auto st = lock->prepare(
            "SELECT date || ',' || adj_open || ',' || adj_high || ',' || adj_low || ',' || adj_close || ',' || "
            "adj_volume FROM daily_prices_adjusted WHERE instrument_id = ?1 ORDER BY date");
        EXPECT_TRUE(st.ok() && st->bind(1, id).ok());
        std::vector<std::string> out;
        while (st->step().value_or(false)) out.push_back(std::string(*st->read_text_view(0)));
        return out;
    };
    const char* ratios[] = {"2", "3", "0.5", "1.5", "0.3333", "10"};  // as stored, whatever the kind
    // The largest amount lies above any price the generator can give, which is at most 2000000, so
    // dividends greater than the close are covered too.
    const char* cash[] = {"1.5", "0.25", "10", "333.3", "5000000"};
    for (int n = 0; n < 150; ++n) {
        SCOPED_TRACE(n);
        const std::string code = std::to_string(2000 + n);
        // The ids start at 100 and are set here, so the actions can name the instrument before its
        // first import.
        const int64_t id = 100 + n;
        exec("INSERT INTO instruments (id, code, name) VALUES (" + std::to_string(id) + ", '" + code + "', 'x')");
        for (int a = pick(0, 4); a > 0; --a) {
            // 0 is a split, 1 a reverse split and 2 a dividend, which has a cash amount in place
            // of a ratio.
            const int kind = pick(0, 2);
            std::string date = day();
            // Dates in the file have slashes, those in the store dashes.
            std::replace(date.begin(), date.end(), '/', '-');
            const std::string id_text = std::to_string(id);
            if (kind == 2) {
                // Random draws can repeat an action, and an insert that clashes with a stored one
                // is skipped instead of failing the round.
                exec("INSERT OR IGNORE INTO corporate_actions (instrument_id, action_type, effective_date, "
                     "cash_amount, source_id) VALUES (" + id_text + ", 'dividend', '" + date + "', '" +
                     cash[pick(0, 4)] + "', NULL)");
            } else {
                exec("INSERT OR IGNORE INTO corporate_actions (instrument_id, action_type, effective_date, ratio, "
                     "source_id) VALUES (" + id_text + ", '" + (kind == 0 ? "split" : "reverse_split") + "', '" +
                     date + "', '" + ratios[pick(0, 5)] + "', NULL)");
            }
        }
        std::vector<std::string> lines;
        // At least one row, since a file with only a header is refused.
        for (int r = pick(1, 40); r > 0; --r) {
            lines.push_back(day() + "," + prices() + ",+0,+0%,1,1," +
                            std::to_string(pick(0, 1000000)) + "\n");
        }
        // 0 leaves the random order, 1 sorts upwards and 2 downwards. The date leads the line, so
        // sorting the texts sorts by date, and among repeated dates it also changes which row
        // comes later and is stored.
        const int order = pick(0, 2);
        if (order == 1) std::sort(lines.begin(), lines.end());
        if (order == 2) std::sort(lines.rbegin(), lines.rend());
        std::string file(kSbiHeader);
        for (const std::string& l : lines) file += l;

        const auto answer = import(bytes_of(file), code);
        ASSERT_TRUE(answer.ok) << answer.text;
        // The import must find the prepared instrument by its code. A new one would have no
        // actions, and the comparison would test little.
        ASSERT_EQ(json::parse(answer.text)["instrument_id"], id);
        // Read before the rebuild, which writes the same rows anew.
        const std::vector<std::string> from_file = stored(id);
        // Repeated dates fall together in the raw rows, so the adjusted rows must have done the
        // same.
        ASSERT_EQ(from_file.size(), raw(id).size());
        ASSERT_TRUE(app_.call("rebuild_adjusted_prices", json{{"instrumentId", id}}).ok);
        EXPECT_EQ(from_file, stored(id));
    }
}

TEST_F(ImportCommand, AFirstImportOutOfRangeLeavesEveryTableAsItWas) {
    // The instrument exists but has no raw rows, so the factor leaves the range while the rows are
    // worked out in memory, not in a rebuild from the store.
    exec("INSERT INTO instruments (code, name) VALUES ('7203', 'x')");
    exec("INSERT INTO corporate_actions (instrument_id, action_type, effective_date, ratio, source_id) "
         "VALUES (1, 'reverse_split', '2024-06-01', '0.0000000000000000000000000001', NULL)");
    // Taken after the setup, so the prepared instrument and its action belong to the state that
    // must remain.
    const test::TableSnapshot before = snapshot();
    const std::string sbi = std::string(kSbiHeader) + "2024/01/04,100,100,100,100,+0,+0%,100,1,10\n";
    EXPECT_EQ(err_text(import(bytes_of(sbi), "7203")), "Failed to load data");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ImportCommand, TheAnswerNamesTheStoredSourceTypeWhileTheListShowsItsVariant) {
    const json r = import_ok(data_file("yahoo_finance_us.csv"), "AAPL");
    EXPECT_EQ(r["source_type"], "yahoo_finance_us");
    const auto listed = app_.call("list_data_sources");
    ASSERT_TRUE(listed.ok) << listed.text;
    // The test makes a single source, so it is the first in the list. The two spellings are
    // separate outputs, and changing one to match the other would break whoever reads it.
    EXPECT_EQ(json::parse(listed.text)[0]["source_type"], "YahooFinanceUs");
}

}  // namespace
}  // namespace kovalo::commands
