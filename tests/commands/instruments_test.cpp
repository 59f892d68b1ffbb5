// The instrument commands, called by name through the real dispatcher on a
// database opened by the real start-up.
#include "commands/instruments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/data_sources.h"
#include "db/instruments.h"
#include "db/prices.h"
#include "support/started_app.h"
#include "support/values.h"

namespace kovalo::commands {
namespace {

using test::day;
using test::dec;

using nlohmann::json;
using test::err_text;
using test::ok_text;

// Calls search_instruments, get_price_summary and update_instrument by name through app_ and
// compares the answer or error text with exact strings. The fixtures put rows in through the db
// layer, not through the commands, so a command is judged against data it did not write. The
// helpers here take the database lock for their own scope and release it on return, before a test
// makes its next call. Two derived fixtures add the seed rows that the search and update tests
// share, and the update tests reread the stored row to see what a call changed or left alone.
class InstrumentCommands : public ::testing::Test {
protected:
    int64_t add(std::string code, std::string name, std::optional<std::string> market = std::nullopt,
                std::optional<std::string> sector = std::nullopt) {
        db::NewInstrument in;
        in.code = std::move(code);
        in.name = std::move(name);
        in.market_code = std::move(market);
        in.sector_code = std::move(sector);
        return add(in);
    }
    // The value returned here is the id the other helpers need. EXPECT is used because the
    // function returns a value, which ASSERT does not permit; after a failed insert the test goes
    // on with id 0.
    int64_t add(const db::NewInstrument& in) {
        auto lock = app_.db().lock();
        auto r = db::upsert_instrument(lock.conn(), in);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : db::format_app_error(r.error()));
        return r.ok() ? r->id : 0;
    }
    // Stores one raw price row per date under a data source it inserts first, since each row
    // carries that source's id. Prices and volume are a constant 1: the tests using this look at
    // row count and dates. A failed ASSERT leaves just this helper, not the calling test.
    void add_raw(int64_t instrument, std::vector<std::string_view> dates) {
        auto lock = app_.db().lock();
        auto source = db::insert_data_source(
            lock.conn(), {db::SourceType::SbiHyperSbi2, "sbi_hyper_sbi2", std::nullopt, std::nullopt, true});
        ASSERT_TRUE(source.ok());
        std::vector<db::NewDailyPriceRaw> rows;
        for (std::string_view d : dates)
            rows.push_back({instrument, day(d), dec("1"), dec("1"), dec("1"), dec("1"), 1, source->id});
        ASSERT_TRUE(db::upsert_raw_prices(lock.conn(), rows).ok());
    }
    // Runs SQL directly, for states the typed helpers cannot produce. The statements passed in
    // have no WHERE clause, so they touch each row of their table.
    void exec(std::string_view sql) {
        auto lock = app_.db().lock();
        auto r = lock->exec(sql);
        ASSERT_TRUE(r.ok()) << sql << ": " << r.error().text();
    }
    // Reads the row back from the database, so tests compare what was stored and not what a
    // command answered. A failed read is reported and yields a default Instrument.
    db::Instrument stored(int64_t id) {
        auto lock = app_.db().lock();
        auto r = db::select_instrument(lock.conn(), id);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : db::Instrument{};
    }

    test::StartedApp app_;
};

class SearchInstruments : public InstrumentCommands {
protected:
    // The rows are picked to expose a wrong match. An unescaped 7_0 would also match 7203, and an
    // unescaped 100% would also match 1001. Adding order differs from code order, so the sort is
    // tested too, and A7_0 comes second because another test expects its id to be 2.
    void SetUp() override {
        add("7203", "トヨタ自動車", "TSE", "3700");
        add("A7_0", "Underscore Holdings", "TSE", "5250");
        add("AAPL", "Apple Inc.", "NASDAQ");
        // Empty strings, not nulls, for market and sector. AAPL and 1001 have no sector at all, so
        // a filter on the empty string can be told apart from one that also accepts null.
        add("1000", "Rate 100% Fund", "", "");
        add("1001", "Rate 1000 Fund", "TSE");
        add("BK\\1", "Back Slash", "TSE", "3700");
    }

    // The codes found, in answer order.
    std::vector<std::string> codes(const json& args) {
        // Some cases expect no codes, and a refused call also gives an empty list here; the check
        // on a.ok keeps a refusal from passing as an empty result.
        auto a = app_.call("search_instruments", args);
        EXPECT_TRUE(a.ok) << a.text;
        std::vector<std::string> out;
        if (a.ok)
            for (const json& in : json::parse(a.text)) out.push_back(in["code"]);
        return out;
    }
};

// Codes are expected in ascending character order, digits before letters, so 1000 leads although
// it was added fourth. A null filter means no filter, while an empty string is a filter that
// matches an empty stored value.
TEST_F(SearchInstruments, FindsByCodeOrNameWithinTheFilters) {
    using Codes = std::vector<std::string>;
    const struct {
        const char* what;
        json args;
        Codes found;
    } cases[] = {
        {"empty query: every instrument by code", {{"query", ""}}, {"1000", "1001", "7203", "A7_0", "AAPL", "BK\\1"}},
        {"null filters are no filters",
         {{"query", ""}, {"marketCode", nullptr}, {"sectorCode", nullptr}},
         {"1000", "1001", "7203", "A7_0", "AAPL", "BK\\1"}},
        {"underscore is literal", {{"query", "7_0"}}, {"A7_0"}},
        {"percent is literal", {{"query", "100%"}}, {"1000"}},
        {"backslash is literal", {{"query", "\\"}}, {"BK\\1"}},
        {"ASCII letters without case", {{"query", "apple"}}, {"AAPL"}},
        {"by name in Japanese", {{"query", "トヨタ"}}, {"7203"}},
        {"the query is not trimmed", {{"query", " 7203"}}, {}},
        {"market code", {{"query", ""}, {"marketCode", "TSE"}}, {"1001", "7203", "A7_0", "BK\\1"}},
        {"market code compared exactly", {{"query", ""}, {"marketCode", "tse"}}, {}},
        {"empty market code is a filter", {{"query", ""}, {"marketCode", ""}}, {"1000"}},
        {"sector code without market", {{"query", ""}, {"sectorCode", "5250"}}, {"A7_0"}},
        {"market and sector", {{"query", ""}, {"marketCode", "TSE"}, {"sectorCode", "3700"}}, {"7203", "BK\\1"}},
        {"query and both filters", {{"query", "back"}, {"marketCode", "TSE"}, {"sectorCode", "3700"}}, {"BK\\1"}},
        {"empty sector code is a filter", {{"query", "fund"}, {"sectorCode", ""}}, {"1000"}},
    };
    // The description is printed with a mismatch, because the loop gives the failing case no name
    // of its own.
    for (const auto& c : cases) EXPECT_EQ(codes(c.args), c.found) << c.what;
}

TEST_F(SearchInstruments, AQueryHoldingNulIsRefusedNotCutShort) {
    // A NUL alone, at the end and at the start. The explicit lengths keep the NUL inside the
    // string, and the split literal stops \003 from being read as one octal character. Cut at the
    // NUL, the second query would become 72 and find 7203, and the other two would become empty
    // and match everything.
    for (const std::string& query : {std::string(1, '\0'), std::string("72\0", 3), std::string("\0" "03", 3)}) {
        EXPECT_EQ(test::err_text(app_.call("search_instruments", json{{"query", query}})),
                  "Search query must not contain a NUL character");
    }
}

TEST_F(SearchInstruments, AnswersInstrumentObjectsWithEveryKeyInOrder) {
    const std::string answer = ok_text(app_.call("search_instruments", json{{"query", "7_0"}}));
    // The text is compared whole, so key order counts as well as values. Absent values appear as
    // null keys and are not left out.
    EXPECT_EQ(answer, R"([{"id":2,"code":"A7_0","name":"Underscore Holdings","market_code":"TSE","market_name":null,)"
                      R"("sector_code":"5250","sector_name":null,"instrument_type":"Stock","listed_at":null,)"
                      R"("delisted_at":null,"is_active":true}])");
    // No match is a successful answer with an empty array, not an error.
    EXPECT_EQ(ok_text(app_.call("search_instruments", json{{"query", "nothing like it"}})), "[]");
}

TEST(EscapeLikePattern, PrefixesEachWildcardAndTheEscapeItself) {
    EXPECT_EQ(escape_like_pattern(""), "");
    EXPECT_EQ(escape_like_pattern("7_0"), "7\\_0");
    EXPECT_EQ(escape_like_pattern("100%"), "100\\%");
    // The input a\%_b has three special characters in a row. The backslash doubles, then % and _
    // each gain one, giving a\\\%\_b. Escaping the wildcards before the backslash would double the
    // backslashes just added.
    EXPECT_EQ(escape_like_pattern("a\\%_b"), "a\\\\\\%\\_b");
}

TEST_F(InstrumentCommands, PriceSummaryCountsRawPricesAndTheirSpan) {
    const int64_t with = add("7203", "Toyota");
    const int64_t without = add("9984", "SoftBank");
    // The dates are out of order and cross a year end, so the span has to come from the smallest
    // and largest date, not from the first and last row stored.
    add_raw(with, {"2024-03-01", "2023-12-29", "2024-01-04"});

    const auto summary = [&](int64_t id) {
        return ok_text(app_.call("get_price_summary", json{{"instrumentId", id}}));
    };
    EXPECT_EQ(summary(with), "{\"instrument_id\":" + std::to_string(with) +
                                 R"(,"price_count":3,"earliest_date":"2023-12-29","latest_date":"2024-03-01"})");
    EXPECT_EQ(summary(without), "{\"instrument_id\":" + std::to_string(without) +
                                    R"(,"price_count":0,"earliest_date":null,"latest_date":null})");
    // An id that no instrument has gives the same empty summary as an instrument without prices;
    // update_instrument, by contrast, reports an unknown id as not found.
    EXPECT_EQ(summary(999), R"({"instrument_id":999,"price_count":0,"earliest_date":null,"latest_date":null})");
}

TEST_F(InstrumentCommands, PriceSummaryOfADamagedDateFailsToLoad) {
    const int64_t id = add("7203", "Toyota");
    add_raw(id, {"2024-01-04"});
    // The typed insert takes a parsed date, so the slashes must be written by SQL. With one row
    // stored, the damaged text is both the earliest and the latest date, and the command must fail
    // instead of passing it on.
    exec("UPDATE daily_prices_raw SET date = '2024/01/05'");
    EXPECT_EQ(err_text(app_.call("get_price_summary", json{{"instrumentId", id}})), "Failed to load data");
}

// Seeds one instrument with nearly all its optional values set, so that an update which drops a
// value it was not given shows up in a comparison. The second instrument supplies a code already
// in use and a row that must stay as it is.
class UpdateInstrument : public InstrumentCommands {
protected:
    void SetUp() override {
        db::NewInstrument in;
        in.code = "7203";
        in.name = "Toyota";
        in.market_code = "TSE";
        in.market_name = "Prime";
        in.sector_code = "3700";
        in.sector_name = "輸送用機器";
        in.instrument_type = db::InstrumentType::Stock;
        in.listed_at = day("1949-05-16");
        // Rows added without setting this come back active, so false reveals an update that resets
        // it.
        in.is_active = false;
        id = add(in);
        other = add("9984", "SoftBank");
    }

    app::Answer update(json request) { return app_.call("update_instrument", json{{"request", std::move(request)}}); }
    // Takes the id of the seeded instrument and leaves market_name out; tests add that key when
    // they need it. The type is the lower-case input form, such as etf, not the Etf used in
    // answers.
    json request(std::string code, std::string name, std::string type = "stock") {
        return json{{"id", id}, {"code", std::move(code)}, {"name", std::move(name)}, {"instrument_type", std::move(type)}};
    }

    int64_t id = 0;
    int64_t other = 0;
};

TEST_F(UpdateInstrument, ChecksCodeThenNameThenTypeThenTheInstrument) {
    // Where a request breaks several rules at once, the message shows which check ran first: code,
    // name, type, then the lookup of the id. White space alone counts as empty, including the
    // ideographic space U+3000.
    const struct {
        const char* what;
        json request;
        std::string message;
    } cases[] = {
        {"both empty: the code wins", request("", ""), "Instrument code is required"},
        {"white space only, ideographic included", request(" \t", "\u3000 "), "Instrument code is required"},
        {"empty code", request("", "Toyota"), "Instrument code is required"},
        {"empty name", request(" 7203 ", "  "), "Instrument name is required"},
        {"code before type", request("", "Toyota", "bond"), "Instrument code is required"},
        {"name before type", request("7203", "", "bond"), "Instrument name is required"},
        {"type in its JSON name", request("7203", "Toyota", "Stock"),
         "Invalid instrument type: Unknown instrument type: Stock"},
        {"unknown type", request("7203", "Toyota", "bond"), "Invalid instrument type: Unknown instrument type: bond"},
        {"type before the lookup", json{{"id", 999}, {"code", "X"}, {"name", "Y"}, {"instrument_type", "bond"}},
         "Invalid instrument type: Unknown instrument type: bond"},
        {"unknown instrument", json{{"id", 999}, {"code", "X"}, {"name", "Y"}, {"instrument_type", "etf"}},
         "Instrument with id 999 not found"},
        {"code of another instrument", request("9984", "Toyota"), "A database error occurred"},
    };
    // One snapshot serves all cases, so a refused update that still wrote something fails at its
    // own case.
    const db::Instrument before = stored(id);
    for (const auto& c : cases) {
        EXPECT_EQ(err_text(update(c.request)), c.message) << c.what;
        EXPECT_EQ(stored(id), before) << c.what;
    }
}

TEST_F(UpdateInstrument, StoresTrimmedCodeAndNameAndKeepsTheRest) {
    json r = request(" \t7203X\u3000", "\u3000Toyota Motor \n", "etf");
    // Unlike code and name, the market name is stored as sent, with its outer spaces. The
    // unrelated key below it must be ignored, not refused.
    r["market_name"] = "  Prime Market  ";
    r["unrelated"] = 1;
    // Market code, sector and listing date are not in the request, so their values here must come
    // from the stored row.
    const std::string expected = "{\"id\":" + std::to_string(id) +
                                 R"(,"code":"7203X","name":"Toyota Motor","market_code":"TSE",)"
                                 R"("market_name":"  Prime Market  ","sector_code":"3700","sector_name":"輸送用機器",)"
                                 R"("instrument_type":"Etf","listed_at":"1949-05-16","delisted_at":null,)"
                                 R"("is_active":false})";
    EXPECT_EQ(ok_text(update(r)), expected);
    // The answer alone could have been built from the request; rereading shows that the trimmed
    // values reached the database.
    const db::Instrument s = stored(id);
    EXPECT_EQ(s.code, "7203X");
    EXPECT_EQ(s.name, "Toyota Motor");
    EXPECT_EQ(s.market_name, "  Prime Market  ");
    EXPECT_EQ(s.instrument_type, db::InstrumentType::Etf);
}

// The update replaces the market name even when the request does not mention it, so a caller that
// wants to keep the name has to send it again.
TEST_F(UpdateInstrument, AnAbsentOrNullMarketNameClearsIt) {
    db::Instrument expected = stored(id);
    expected.market_name.reset();
    expected.instrument_type = db::InstrumentType::Reit;

    ASSERT_TRUE(update(request("7203", "Toyota", "reit")).ok);
    EXPECT_EQ(stored(id), expected);

    // Puts a name back first. The update above already cleared it, so without this the explicit
    // null would have nothing to clear and the check would pass regardless.
    exec("UPDATE instruments SET market_name = 'Prime'");
    json r = request("7203", "Toyota", "reit");
    r["market_name"] = nullptr;
    ASSERT_TRUE(update(r).ok);
    EXPECT_EQ(stored(id), expected);
    // Only the instrument asked for changes.
    EXPECT_EQ(stored(other).name, "SoftBank");
}

TEST_F(UpdateInstrument, AnIllFormedRequestIsRefusedBeforeTheStore) {
    // Each refusal shares this prefix, so the cases below spell out just the reason.
    const auto refusal = [](std::string reason) {
        return "invalid args `request` for command `update_instrument`: " + reason;
    };
    json missing = request("7203", "Toyota");
    missing.erase("instrument_type");
    json id_text = request("7203", "Toyota");
    id_text["id"] = "1";
    json market_number = request("7203", "Toyota");
    market_number["market_name"] = 5;

    const db::Instrument before = stored(id);
    EXPECT_EQ(err_text(update("x")),
              refusal("invalid type: string \"x\", expected struct UpdateInstrumentRequest"));
    EXPECT_EQ(err_text(update(missing)), refusal("missing field `instrument_type`"));
    EXPECT_EQ(err_text(update(id_text)), refusal("invalid type: string \"1\", expected i64"));
    EXPECT_EQ(err_text(update(market_number)), refusal("invalid type: integer `5`, expected a string"));
    // Called directly because update() always wraps its argument in a request key, and here that
    // key itself must be missing.
    EXPECT_EQ(err_text(app_.call("update_instrument", json::object())),
              refusal("command update_instrument missing required key request"));
    EXPECT_EQ(stored(id), before);
}

}  // namespace
}  // namespace kovalo::commands
