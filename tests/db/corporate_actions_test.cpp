// The corporate action repository on a real, keyed database file.
#include "db/corporate_actions.h"

#include <gtest/gtest.h>

#include "support/db_fixture.h"
#include "support/values.h"

namespace kovalo::db {
namespace {

using test::ymd;

// Checks on a real database that storing a corporate action inserts or updates by instrument,
// effective date and action type, and that listing answers one instrument's rows in date order.
// SetUp stores the instrument and data source first, because both ids are foreign keys of the rows
// the tests write. Tests write through upsert and read through list, then query the table directly
// where the stored form itself matters, such as a SQL NULL or the text of an action type.
class CorporateActionsTest : public test::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        instrument_ = add_instrument("7203");
        source_ = add_data_source("yahoo_finance_vip");
    }

    void upsert(const NewCorporateAction& a) {
        auto r = upsert_corporate_action(conn(), a);
        // A fatal assertion leaves this helper but not the calling test; here it keeps *r from
        // being read when the call failed.
        ASSERT_TRUE(r.ok()) << format_app_error(r.error());
        EXPECT_TRUE(*r);
    }

    std::vector<CorporateAction> list() {
        auto r = select_corporate_actions(conn(), instrument_);
        EXPECT_TRUE(r.ok());
        // Fatal assertions need a void function, so a failed select is reported above and answered
        // with an empty list.
        return r.ok() ? *r : std::vector<CorporateAction>{};
    }

    int64_t instrument_ = 0;
    int64_t source_ = 0;
};

TEST_F(CorporateActionsTest, ASecondSplitOnTheSameDateReplacesTheFirstAndADividendIsAnotherRow) {
    upsert({instrument_, ActionType::Split, ymd(2024, 3, 28), *Decimal::parse_plain("5"), std::nullopt, source_});
    const auto id = query_int("SELECT id FROM corporate_actions");
    // Backdates the row. Timestamps have a resolution of one second, so two upserts in quick
    // succession could otherwise look equally new.
    exec("UPDATE corporate_actions SET imported_at = '2000-01-01 00:00:00'");

    upsert({instrument_, ActionType::Split, ymd(2024, 3, 28), *Decimal::parse_plain("2.50"), std::nullopt,
            std::nullopt});
    auto actions = list();
    ASSERT_EQ(actions.size(), 1u);
    // The id survives, so the upsert has to update in place; deleting and inserting again would
    // hand out a new one.
    EXPECT_EQ(actions[0].id, id);
    // The scale is kept as well: 2.50 does not come back as 2.5.
    EXPECT_EQ(actions[0].ratio->to_string(), "2.50");
    EXPECT_EQ(actions[0].source_id, std::nullopt) << "an absent source clears the stored one";
    EXPECT_GT(actions[0].imported_at, parse_db_timestamp("2000-01-01 00:00:00").value());

    upsert({instrument_, ActionType::Dividend, ymd(2024, 3, 28), std::nullopt, *Decimal::parse_plain("37.5"), source_});
    actions = list();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(query_int("SELECT ratio IS NULL FROM corporate_actions WHERE action_type = 'dividend'"), 1);
}

TEST_F(CorporateActionsTest, AUserEnteredActionHasNoSourceAndReadsBackWhole) {
    upsert({instrument_, ActionType::ReverseSplit, ymd(2023, 10, 2), *Decimal::parse_plain("0.1"), std::nullopt,
            std::nullopt});
    auto actions = list();
    ASSERT_EQ(actions.size(), 1u);
    const CorporateAction& a = actions[0];
    EXPECT_EQ(a.instrument_id, instrument_);
    EXPECT_EQ(a.action_type, ActionType::ReverseSplit);
    EXPECT_EQ(a.effective_date, ymd(2023, 10, 2));
    EXPECT_EQ(a.ratio->to_string(), "0.1");
    EXPECT_EQ(a.cash_amount, std::nullopt);
    EXPECT_EQ(a.source_id, std::nullopt);
    EXPECT_EQ(query_text("SELECT action_type FROM corporate_actions"), "reverse_split");
    EXPECT_EQ(query_int("SELECT source_id IS NULL FROM corporate_actions"), 1);
}

TEST_F(CorporateActionsTest, ActionsListAscendingByEffectiveDate) {
    // Stored out of order (September 2024, 2021, March 2024), so neither insertion order nor id
    // order would pass.
    upsert({instrument_, ActionType::Dividend, ymd(2024, 9, 27), std::nullopt, *Decimal::parse_plain("40"), source_});
    upsert({instrument_, ActionType::Split, ymd(2021, 9, 29), *Decimal::parse_plain("5"), std::nullopt, source_});
    upsert({instrument_, ActionType::Dividend, ymd(2024, 3, 28), std::nullopt, *Decimal::parse_plain("35"), source_});
    std::vector<Date> dates;
    for (const auto& a : list()) dates.push_back(a.effective_date);
    EXPECT_EQ(dates, (std::vector<Date>{ymd(2021, 9, 29), ymd(2024, 3, 28), ymd(2024, 9, 27)}));

    // An instrument without actions gives an empty list, not an error.
    auto none = select_corporate_actions(conn(), instrument_ + 1);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST_F(CorporateActionsTest, AnUnknownInstrumentIsRefusedByItsForeignKey) {
    auto r = upsert_corporate_action(conn(), {999, ActionType::Split, ymd(2024, 1, 1), Decimal::from_i64(2),
                                              std::nullopt, std::nullopt});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, AppError::Kind::Database);
    EXPECT_EQ(query_int("SELECT count(*) FROM corporate_actions"), 0);
}

}  // namespace
}  // namespace kovalo::db
