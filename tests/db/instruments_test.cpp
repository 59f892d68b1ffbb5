// The instrument repository on a real, keyed database file.
#include "db/instruments.h"

#include <gtest/gtest.h>

#include "support/db_fixture.h"
#include "support/values.h"

namespace kovalo::db {
namespace {

using test::ymd;

// Exercises the instrument repository: import upserts keyed by code, edits by id, single reads and
// stepping through search results. This function gives the tests one filled-in instrument, which
// they copy and change so that each difference in the stored row has a known cause. An upsert
// keeps a stored market code when none is given, whereas an edit clears it. Failed edits are
// followed by a fresh read or a row count to show that nothing was written.
NewInstrument toyota() {
    NewInstrument in;
    in.code = "7203";
    in.name = "トヨタ自動車";
    in.market_code = "JP";
    in.market_name = "東証プライム";
    in.sector_code = "3700";
    in.sector_name = "輸送用機器";
    in.instrument_type = InstrumentType::Stock;
    in.listed_at = ymd(1949, 5, 16);
    in.is_active = true;
    return in;
}

class InstrumentsTest : public test::DbFixture {
protected:
    Instrument upsert(const NewInstrument& in) {
        auto r = upsert_instrument(conn(), in);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : format_app_error(r.error()));
        return r.ok() ? *r : Instrument{};
    }
};

TEST_F(InstrumentsTest, UpsertCreatesThenRefreshesTheSameRow) {
    Instrument first = upsert(toyota());
    EXPECT_GT(first.id, 0);
    EXPECT_EQ(first.code, "7203");
    EXPECT_EQ(first.name, "トヨタ自動車");
    EXPECT_EQ(first.listed_at, ymd(1949, 5, 16));
    EXPECT_EQ(first.delisted_at, std::nullopt);

    // The code stays 7203, so the second upsert must find the first row. The sector code is left
    // in place while its name is removed, which shows that the two are stored independently.
    NewInstrument again = toyota();
    again.name = "Toyota Motor";
    again.market_code.reset();  // a file that does not say where it trades
    again.market_name.reset();
    again.sector_name.reset();
    again.instrument_type = InstrumentType::Etf;
    again.listed_at.reset();
    again.is_active = false;
    Instrument second = upsert(again);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.name, "Toyota Motor");
    EXPECT_EQ(second.market_code, "JP") << "an absent market code keeps the stored one";
    EXPECT_EQ(second.market_name, std::nullopt) << "an absent market name clears the stored one";
    EXPECT_EQ(second.sector_code, "3700");
    EXPECT_EQ(second.sector_name, std::nullopt);
    EXPECT_EQ(second.instrument_type, InstrumentType::Etf);
    EXPECT_EQ(second.listed_at, std::nullopt);
    EXPECT_FALSE(second.is_active);

    // Copied from the previous input, so the market code is the one field that changes.
    NewInstrument moved = again;
    moved.market_code = "US";
    EXPECT_EQ(upsert(moved).market_code, "US") << "a given market code replaces the stored one";

    // The code alone identifies an instrument to the upsert: the other fields equal those of the
    // first one, yet a second row is created.
    NewInstrument other = toyota();
    other.code = "6758";
    Instrument sony = upsert(other);
    EXPECT_NE(sony.id, first.id);
    EXPECT_EQ(query_int("SELECT count(*) FROM instruments"), 2);
}

TEST_F(InstrumentsTest, SelectAnswersTheStoredRowOrNotFound) {
    Instrument stored = upsert(toyota());
    auto read = select_instrument(conn(), stored.id);
    ASSERT_TRUE(read.ok());
    // Compares the row answered by the upsert with one read afresh by id.
    EXPECT_EQ(*read, stored);

    auto missing = select_instrument(conn(), 42);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, AppError::Kind::NotFound);
    EXPECT_EQ(db_error_message(std::move(missing).error()), "Instrument with id 42 not found");
}

TEST_F(InstrumentsTest, UpdateReplacesEveryColumnAndAnswersTheStoredRow) {
    Instrument stored = upsert(toyota());
    // Starts from an empty input, so what is not assigned below, such as the listing date and the
    // market code, is absent and must be cleared.
    NewInstrument edit;
    edit.code = "7203.T";
    edit.name = "Toyota";
    edit.instrument_type = InstrumentType::Reit;
    edit.delisted_at = ymd(2030, 1, 31);
    edit.is_active = false;
    // The row is found by id, which lets an edit change the code itself from 7203 to 7203.T.
    auto updated = update_instrument_row(conn(), stored.id, edit);
    ASSERT_TRUE(updated.ok()) << format_app_error(updated.error());
    EXPECT_EQ(updated->id, stored.id);
    EXPECT_EQ(updated->code, "7203.T");
    // Unlike an import, an edit clears the market code it does not give.
    EXPECT_EQ(updated->market_code, std::nullopt);
    EXPECT_EQ(updated->listed_at, std::nullopt);
    // Asks the table directly, since an absent date must be stored as NULL and not as some text.
    EXPECT_EQ(query_int("SELECT listed_at IS NULL FROM instruments"), 1);
    EXPECT_EQ(updated->delisted_at, ymd(2030, 1, 31));
    EXPECT_EQ(updated->instrument_type, InstrumentType::Reit);
    EXPECT_EQ(query_text("SELECT instrument_type FROM instruments"), "reit");
    EXPECT_FALSE(updated->is_active);
}

TEST_F(InstrumentsTest, UpdateOfAMissingIdIsNotFoundAndWritesNothing) {
    upsert(toyota());
    auto r = update_instrument_row(conn(), 42, toyota());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, AppError::Kind::NotFound);
    EXPECT_EQ(r.error().message, "Instrument with id 42 not found");
    // An upsert would have found or made a row; an update by id must not insert one.
    EXPECT_EQ(query_int("SELECT count(*) FROM instruments"), 1);
}

TEST_F(InstrumentsTest, UpdateToAnotherInstrumentsCodeIsADatabaseErrorAndChangesNothing) {
    Instrument a = upsert(toyota());
    NewInstrument b_in = toyota();
    b_in.code = "6758";
    b_in.name = "Sony";
    upsert(b_in);
    NewInstrument clash = toyota();
    clash.code = "6758";
    // The new name would be accepted on its own, so it would show up in the later read if the
    // refused update had been applied in part.
    clash.name = "renamed";
    auto r = update_instrument_row(conn(), a.id, clash);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, AppError::Kind::Database);
    EXPECT_EQ(format_app_error(r.error()), "Database error: UNIQUE constraint failed: instruments.code");
    auto still = select_instrument(conn(), a.id);
    ASSERT_TRUE(still.ok());
    EXPECT_EQ(*still, a);
}

TEST_F(InstrumentsTest, SearchRowsStepUntilTheEnd) {
    upsert(toyota());
    NewInstrument s = toyota();
    s.code = "6758";
    upsert(s);
    // Both codes contain a 7 and therefore match, and ORDER BY makes the expected sequence certain
    // although 7203 is stored first.
    auto st = conn().prepare("SELECT " + std::string(kInstrumentColumns) + " FROM instruments WHERE code LIKE ?1 ORDER BY code");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, "%7%").ok());
    std::vector<std::string> codes;
    for (;;) {
        // There are three outcomes to keep apart: an error, a row, or an empty optional once the
        // rows are used up.
        auto next = next_instrument_search_row(*st);
        ASSERT_TRUE(next.ok());
        if (!*next) break;
        codes.push_back((*next)->code);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"6758", "7203"}));
}

}  // namespace
}  // namespace kovalo::db
