// The corporate-action commands through the real dispatcher on a database
// opened by the real start-up: the answers, every refusal text, and the
// rebuild of the adjusted prices that follows each change.
#include "commands/corporate_actions.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/started_app.h"

namespace kovalo::commands {
namespace {

using nlohmann::json;
using test::err_text;
using test::ok_text;

// The tests send JSON to the add, list, delete and rebuild commands, then compare the answers and
// the tables with exact text. SetUp() stores raw prices for two instruments but no adjusted rows,
// so adjusted() stays empty until a command has rebuilt that instrument. request() shapes the
// arguments, add() and list() dispatch them, and exec() and text() go straight to the database to
// prepare or read what the commands do not show. The raw closes of instrument 1 are 1000, 1000 and
// 520, which makes a wrong factor easy to spot.
class CorporateActionCommands : public ::testing::Test {
protected:
    // The price rows name instrument ids 1 and 2 and source id 1 outright, so the parent rows must
    // go in first, in this order, and into empty tables. Instrument 2 exists to show that a change
    // to instrument 1 leaves it alone.
    void SetUp() override {
        exec("INSERT INTO instruments (code, name) VALUES ('7203', 'Toyota'), ('6758', 'Sony');"
             "INSERT INTO data_sources (source_type, source_name) VALUES ('sbi_hyper_sbi2', 'sbi_hyper_sbi2');"
             "INSERT INTO daily_prices_raw (instrument_id, date, open, high, low, close, volume, source_id) VALUES "
             "(1, '2024-03-28', '1000', '1010', '990', '1000', 1000, 1), "
             "(1, '2024-03-29', '1000', '1020', '995', '1000', 3000, 1), "
             "(1, '2024-04-01', '520', '530', '510', '520', 2000, 1), "
             "(2, '2024-03-29', '3000', '3000', '3000', '3000', 10, 1);");
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on with
    // the data it has.
    void exec(std::string_view sql) {
        auto lock = app_.db().lock();
        ASSERT_TRUE(lock->exec(sql).ok()) << sql;
    }
    // A query that fails, finds no row or yields NULL comes back as nullopt, so a mistyped query
    // looks like an empty result. The lock ends with the call, before the test dispatches its next
    // command.
    std::optional<std::string> text(std::string_view sql) {
        auto lock = app_.db().lock();
        auto st = lock->prepare(sql);
        if (!st.ok() || !st->step().value_or(false) || st->is_null(0)) return std::nullopt;
        return *st->read_text(0);
    }
    // The instrument's adjusted rows as "date close volume", by date.
    std::string adjusted(int64_t instrument_id) {
        // The inner ORDER BY puts the rows in date order before they are joined. Over no rows
        // group_concat yields NULL, which text() turns into nullopt and this function into an
        // empty string. Prices are compared as stored text, so 500 and 500.0 would differ.
        return text("SELECT group_concat(date || ' ' || adj_close || ' ' || adj_volume, '; ') FROM "
                    "(SELECT * FROM daily_prices_adjusted WHERE instrument_id = " +
                    std::to_string(instrument_id) + " ORDER BY date)")
            .value_or("");
    }
    // The cast is there because text() reads the column as text.
    int64_t action_count() { return std::stoll(text("SELECT CAST(COUNT(*) AS TEXT) FROM corporate_actions").value()); }

    lib::Answer add(json request) { return app_.call("add_corporate_action", json{{"request", std::move(request)}}); }
    // The type goes in as snake case ("reverse_split") and comes back as "ReverseSplit". Ratio and
    // cash are json rather than strings so that a test can pass null or a value of the wrong type;
    // null is sent as a member, not left out.
    static json request(std::string type, std::string date, json ratio, json cash = nullptr, int64_t instrument = 1) {
        return json{{"instrument_id", instrument},
                    {"action_type", std::move(type)},
                    {"effective_date", std::move(date)},
                    {"ratio", std::move(ratio)},
                    {"cash_amount", std::move(cash)}};
    }
    // After a failure this returns a null json, so the test reports the answer's text and fails
    // later on the contents.
    json list(int64_t instrument_id) {
        auto a = app_.call("list_corporate_actions", json{{"instrumentId", instrument_id}});
        EXPECT_TRUE(a.ok) << a.text;
        return a.ok ? json::parse(a.text) : json();
    }

    // googletest builds a new fixture object for each test, and the tests count on ids starting at
    // 1 again.
    test::StartedApp app_;
};

TEST_F(CorporateActionCommands, AddingASplitAnswersTheListAndHalvesEarlierPrices) {
    auto a = add(request("split", "2024-04-01", "2"));
    ASSERT_TRUE(a.ok) << a.text;
    const json answer = json::parse(a.text);
    ASSERT_EQ(answer.size(), 1u);
    const json& action = answer[0];
    // Every key, in order.
    const std::string ordered = a.text.substr(0, a.text.find("\"imported_at\""));
    // Key order is checked on the raw text because nlohmann::json sorts its keys when parsing. The
    // text is cut before imported_at, whose value changes from run to run.
    EXPECT_EQ(ordered, R"([{"id":1,"instrument_id":1,"action_type":"Split","effective_date":"2024-04-01",)"
                       R"("ratio":"2","cash_amount":null,"source_id":null,)");
    // The whole string has to match: a T between date and time, whole seconds, no zone.
    EXPECT_TRUE(std::regex_match(action["imported_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})")))
        << action["imported_at"];
    // Rows before the effective date are divided by the ratio and their volumes multiplied by it:
    // 1000 / 2 = 500 and 3000 * 2 = 6000. The row of 2024-04-01 itself is already on the new basis
    // and stays at 520.
    EXPECT_EQ(adjusted(1), "2024-03-28 500 2000; 2024-03-29 500 6000; 2024-04-01 520 2000");
    // The other instrument is not touched.
    EXPECT_EQ(adjusted(2), "");
}

TEST_F(CorporateActionCommands, AddingTheSameTypeAndDateAgainReplacesTheRow) {
    ASSERT_TRUE(add(request("split", "2024-04-01", "2")).ok);
    // Both adds can fall within the same second, so the first stamp is moved far back to make a
    // new one visible.
    exec("UPDATE corporate_actions SET imported_at = '2000-01-01 00:00:00'");
    auto a = add(request("split", "2024-04-01", "3"));
    ASSERT_TRUE(a.ok) << a.text;
    const json answer = json::parse(a.text);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0]["id"], 1);
    EXPECT_EQ(answer[0]["ratio"], "3");
    // The answer writes a T where the table has a space. Compared with the table's form, this
    // check would pass even if the old stamp had been kept.
    EXPECT_NE(answer[0]["imported_at"], "2000-01-01T00:00:00");
    // The new ratio takes the place of the old one: 1000 / 3 and 1000 * 3 = 3000. Had both
    // applied, the factor would be 6 and the first volume 6000.
    EXPECT_EQ(adjusted(1), "2024-03-28 333.33333333333333333333333333 3000; "
                           "2024-03-29 333.33333333333333333333333333 9000; 2024-04-01 520 2000");
    // A dividend on the same date is a row of its own.
    ASSERT_TRUE(add(request("dividend", "2024-04-01", nullptr, "15")).ok);
    // The action type is part of what makes a row unique, so the split and the dividend of one day
    // stand side by side.
    EXPECT_EQ(action_count(), 2);
}

TEST_F(CorporateActionCommands, ADividendWithACashAmountAndNoRatio) {
    auto a = add(request("dividend", "2024-03-29", nullptr, "10"));
    ASSERT_TRUE(a.ok) << a.text;
    const json answer = json::parse(a.text);
    EXPECT_EQ(answer[0]["action_type"], "Dividend");
    EXPECT_EQ(answer[0]["ratio"], nullptr);
    EXPECT_EQ(answer[0]["cash_amount"], "10");
    // Against the close of 2024-03-28: factor 0.99, volumes kept.
    EXPECT_EQ(adjusted(1), "2024-03-28 990.0000000000000000000000000 1000; 2024-03-29 1000 3000; 2024-04-01 520 2000");
}

TEST_F(CorporateActionCommands, ActionsComeBackInDateOrder) {
    // The later action is added first, so the order of the list cannot come from the order of
    // insertion.
    ASSERT_TRUE(add(request("reverse_split", "2024-04-01", "0.5")).ok);
    ASSERT_TRUE(add(request("split", "2024-03-29", "2")).ok);
    const json actions = list(1);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]["effective_date"], "2024-03-29");
    EXPECT_EQ(actions[1]["action_type"], "ReverseSplit");
    EXPECT_EQ(actions[1]["ratio"], "0.5");
    // 2 then 0.5 cancel for the first row; the second is adjusted by 0.5.
    EXPECT_EQ(adjusted(1), "2024-03-28 1000 1000; 2024-03-29 2000 1500; 2024-04-01 520 2000");
    // An instrument without actions and an id that does not exist both answer with an empty list,
    // not with an error.
    EXPECT_EQ(list(2), json::array());
    EXPECT_EQ(list(99), json::array());
}

// Each case spoils one field of an otherwise valid request, so the message can come from that
// field alone. Three of them turn on value rather than form: "-0.000" is refused as zero however
// it is written, a negative ratio is refused like zero, and a number ending in 335.9 would round
// up to one ending in 336, which no longer fits.
TEST_F(CorporateActionCommands, RefusalsOfTheRequestLeaveTheStoreUntouched) {
    const struct {
        const char* name;
        json request;
        const char* message;
    } cases[] = {
        {"capitalised type", request("Split", "2024-04-01", "2"), "Unknown action type: Split"},
        {"unknown type", request("bonus", "2024-04-01", "2"), "Unknown action type: bonus"},
        {"slashes in the date", request("split", "2024/04/01", "2"),
         "Invalid date: input contains invalid characters"},
        {"short date", request("split", "2024-04", "2"), "Invalid date: premature end of input"},
        {"trailing date text", request("split", "2024-04-01x", "2"), "Invalid date: trailing input"},
        {"impossible date", request("split", "2024-02-30", "2"), "Invalid date: input is out of range"},
        {"empty ratio", request("split", "2024-04-01", ""), "Invalid ratio: Invalid decimal: empty"},
        {"two points", request("split", "2024-04-01", "1.2.3"), "Invalid ratio: Invalid decimal: two decimal points"},
        {"letters", request("split", "2024-04-01", "2x"), "Invalid ratio: Invalid decimal: unknown character"},
        {"white space", request("split", "2024-04-01", " 2"), "Invalid ratio: Invalid decimal: unknown character"},
        {"exponent", request("split", "2024-04-01", "1e3"), "Invalid ratio: Invalid decimal: unknown character"},
        {"sign inside", request("split", "2024-04-01", "+-2"), "Invalid ratio: Invalid decimal: unknown character"},
        {"leading separator", request("split", "2024-04-01", "_2"),
         "Invalid ratio: Invalid decimal: must start lead with a number"},
        {"sign only", request("split", "2024-04-01", "-"), "Invalid ratio: Invalid decimal: no digits found"},
        {"point only", request("split", "2024-04-01", "."), "Invalid ratio: Invalid decimal: no digits found"},
        {"thirty digits", request("split", "2024-04-01", "999999999999999999999999999999"),
         "Invalid ratio: Invalid decimal: overflow from too many digits"},
        {"rounding beyond the range", request("split", "2024-04-01", "79228162514264337593543950335.9"),
         "Invalid ratio: Invalid decimal: overflow from mantissa after rounding"},
        {"split ratio 0", request("split", "2024-04-01", "0"), "Invalid ratio: ratio must be greater than 0"},
        {"negative reverse split", request("reverse_split", "2024-04-01", "-0.5"),
         "Invalid ratio: ratio must be greater than 0"},
        {"zero in another form", request("split", "2024-04-01", "-0.000"),
         "Invalid ratio: ratio must be greater than 0"},
        {"bad cash amount", request("dividend", "2024-04-01", nullptr, "1,5"),
         "Invalid cash_amount: Invalid decimal: unknown character"},
        {"empty cash amount", request("dividend", "2024-04-01", nullptr, ""),
         "Invalid cash_amount: Invalid decimal: empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(err_text(add(c.request)), c.message);
    }
    // Checked once after the loop: a row left by one of the cases would show here, and adjusted
    // rows would mean that a refusal had still started a rebuild.
    EXPECT_EQ(action_count(), 0);
    EXPECT_EQ(adjusted(1), "");
}

TEST_F(CorporateActionCommands, AcceptedDecimalForms) {
    // A separator between digits, a leading sign or point, and digits beyond
    // the 28th place, which are rounded.
    const std::pair<const char*, const char*> cases[] = {
        {"1_000", "1000"}, {"+2", "2"}, {".5", "0.5"}, {"2.", "2"}, {"0.50", "0.50"},
        {"1.00000000000000000000000000004", "1.0000000000000000000000000000"}};
    for (const auto& [in, stored] : cases) {
        SCOPED_TRACE(in);
        // The parser is called directly so that the scale can be seen: "0.50" keeps its second
        // digit, while the 4 in the 29th place is rounded away and leaves 28 zeros.
        auto r = parse_action_decimal(in);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->to_string(), stored);
    }
    // Zero and negative cash amounts, and a ratio on a dividend, are stored as
    // given: they have no effect on prices.
    ASSERT_TRUE(add(request("dividend", "2024-04-01", "-3", "-5")).ok);
    EXPECT_EQ(list(1)[0]["cash_amount"], "-5");
    // The rows exist, so the rebuild ran, but they equal the raw ones. If the cash of -5 had
    // counted against the close of 1000, the factor would be 1.005 and the earlier closes 1005.
    // The ratio of -3 is accepted because the check for a positive ratio does not cover dividends.
    EXPECT_EQ(adjusted(1), "2024-03-28 1000 1000; 2024-03-29 1000 3000; 2024-04-01 520 2000");
}

// These refusals come from reading the arguments, ahead of the checks on type, date and ratio, and
// they name the argument and the command.
TEST_F(CorporateActionCommands, MalformedRequestsAreRefusedBeforeAnythingRuns) {
    EXPECT_EQ(err_text(app_.call("add_corporate_action", json{{"request", "split"}})),
              "invalid args `request` for command `add_corporate_action`: invalid type: string \"split\", "
              "expected struct AddCorporateActionRequest");
    json missing = request("split", "2024-04-01", "2");
    missing.erase("effective_date");
    EXPECT_EQ(err_text(add(missing)),
              "invalid args `request` for command `add_corporate_action`: missing field `effective_date`");
    json fraction = request("split", "2024-04-01", "2");
    fraction["instrument_id"] = 1.5;
    EXPECT_EQ(err_text(add(fraction)),
              "invalid args `request` for command `add_corporate_action`: invalid type: floating point `1.5`, "
              "expected i64");
    // The value 2 would be a valid ratio; it is refused because a ratio must arrive as a string.
    json number_ratio = request("split", "2024-04-01", 2);
    EXPECT_EQ(err_text(add(number_ratio)),
              "invalid args `request` for command `add_corporate_action`: invalid type: integer `2`, expected a "
              "string");
    EXPECT_EQ(err_text(app_.call("add_corporate_action", json::object())),
              "invalid args `request` for command `add_corporate_action`: command add_corporate_action missing "
              "required key request");
    // Members that are not part of the request are ignored; absent optional
    // ones are none.
    json extra = {{"instrument_id", 1}, {"action_type", "split"}, {"effective_date", "2024-04-01"},
                  {"ratio", "2"}, {"note", 5}};
    EXPECT_TRUE(add(extra).ok);
    // The count covers the whole test, so it also shows that the refused requests before it stored
    // nothing.
    EXPECT_EQ(action_count(), 1);
}

// The request is well formed, so it gets as far as the insert, and the user sees the general
// database text without the cause.
TEST_F(CorporateActionCommands, AnUnknownInstrumentIsRefusedByTheStore) {
    EXPECT_EQ(err_text(add(request("split", "2024-04-01", "2", nullptr, 99))), "A database error occurred");
    EXPECT_EQ(action_count(), 0);
}

TEST_F(CorporateActionCommands, AFailedRebuildKeepsTheActionAndTheFormerAdjustedRows) {
    // Without this first rebuild the former rows would be an empty text, and keeping them could
    // not be told from deleting them.
    ASSERT_TRUE(app_.call("rebuild_adjusted_prices", json{{"instrumentId", 1}}).ok);
    const std::string before = adjusted(1);
    // 10^17 shares times a ratio of 10^12 is 10^29, far beyond a 64-bit volume, so the rebuild
    // fails after the action has been stored.
    exec("UPDATE daily_prices_raw SET volume = 100000000000000000 WHERE instrument_id = 1");
    EXPECT_EQ(err_text(add(request("split", "2024-04-01", "1000000000000"))), "Failed to load data");
    // The action and the rebuild do not stand or fall together: the action stays, and the adjusted
    // rows remain those from before it until a later rebuild succeeds.
    EXPECT_EQ(action_count(), 1);
    EXPECT_EQ(adjusted(1), before);
}

TEST_F(CorporateActionCommands, DeletingRebuildsAndListsTheNamedInstrument) {
    ASSERT_TRUE(add(request("split", "2024-04-01", "2")).ok);
    ASSERT_TRUE(add(request("split", "2024-03-29", "2")).ok);
    const json actions = list(1);
    // The list is in date order, so index 1 is the split of 2024-04-01 although it was added
    // first.
    const int64_t later = actions[1]["id"].get<int64_t>();

    auto a = app_.call("delete_corporate_action", json{{"actionId", later}, {"instrumentId", 1}});
    ASSERT_TRUE(a.ok) << a.text;
    const json remaining = json::parse(a.text);
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining[0]["effective_date"], "2024-03-29");
    // The split of 2024-03-29 is left: it halves 2024-03-28 alone, and 2024-03-29 returns to its
    // raw 1000 and 3000.
    EXPECT_EQ(adjusted(1), "2024-03-28 500 2000; 2024-03-29 1000 3000; 2024-04-01 520 2000");

    // By id alone: the other instrument is the one rebuilt and listed.
    const int64_t earlier = remaining[0]["id"].get<int64_t>();
    // The action belongs to instrument 1 but the call names 2. The row is found by actionId, while
    // the rebuild and the answer follow instrumentId, so instrument 2 gains its first adjusted row
    // here.
    EXPECT_EQ(ok_text(app_.call("delete_corporate_action", json{{"actionId", earlier}, {"instrumentId", 2}})), "[]");
    EXPECT_EQ(action_count(), 0);
    EXPECT_EQ(adjusted(2), "2024-03-29 3000 10");
    // Instrument 1 keeps what it last had.
    EXPECT_EQ(adjusted(1), "2024-03-28 500 2000; 2024-03-29 1000 3000; 2024-04-01 520 2000");
}

TEST_F(CorporateActionCommands, DeletingAnUnknownIdRebuildsNothing) {
    EXPECT_EQ(err_text(app_.call("delete_corporate_action", json{{"actionId", 999}, {"instrumentId", 1}})),
              "Corporate action with id 999 not found");
    // A missing id ends the command before the rebuild, or instrument 1 would now have adjusted
    // rows.
    EXPECT_EQ(adjusted(1), "");
    EXPECT_EQ(err_text(app_.call("delete_corporate_action", json{{"actionId", "1"}, {"instrumentId", 1}})),
              "invalid args `actionId` for command `delete_corporate_action`: invalid type: string \"1\", "
              "expected i64");
}

}  // namespace
}  // namespace kovalo::commands
