// The adjusted-price computation by value, the rebuild on a real database
// file, and the rebuild command through the real dispatcher.
#include "commands/adjusted_prices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/corporate_actions.h"
#include "db/prices.h"
#include "support/db_fixture.h"
#include "support/started_app.h"
#include "support/values.h"

namespace kovalo::commands {
namespace {

using test::day;
using test::dec;

using db::ActionType;
using db::CorporateAction;
using db::DailyPriceRaw;
using db::NewDailyPriceAdjusted;

// All four prices take the one value, so a check on the adjusted close can be repeated on the
// open. The instrument id 7 refers to nothing stored, since the computation works on the lists
// alone.
DailyPriceRaw raw(std::string_view date, std::string_view close, int64_t volume = 1000) {
    DailyPriceRaw r;
    r.instrument_id = 7;
    r.date = day(date);
    r.open = dec(close);
    r.high = dec(close);
    r.low = dec(close);
    r.close = dec(close);
    r.volume = volume;
    return r;
}

// A missing ratio leaves the field unset, which is a different input from a ratio of 0; the tests
// need both. The cash amount stays unset as well.
CorporateAction split(std::string_view date, std::optional<std::string_view> ratio,
                      ActionType type = ActionType::Split) {
    CorporateAction a;
    a.instrument_id = 7;
    a.action_type = type;
    a.effective_date = day(date);
    if (ratio) a.ratio = dec(*ratio);
    return a;
}

// The ratio stays unset, and a missing cash amount stays distinct from an amount of 0.
CorporateAction dividend(std::string_view date, std::optional<std::string_view> cash) {
    CorporateAction a;
    a.instrument_id = 7;
    a.action_type = ActionType::Dividend;
    a.effective_date = day(date);
    if (cash) a.cash_amount = dec(*cash);
    return a;
}

// For inputs that must succeed. An error is recorded with its formatted text and turned into an
// empty vector; tests that expect an error call compute_adjusted_prices themselves.
std::vector<NewDailyPriceAdjusted> compute(const std::vector<DailyPriceRaw>& rows,
                                           const std::vector<CorporateAction>& actions) {
    auto r = compute_adjusted_prices(rows, actions);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : db::format_app_error(r.error()));
    return r.ok() ? *r : std::vector<NewDailyPriceAdjusted>{};
}

// The row unchanged: same values and the same scale, as a copy keeps them.
void expect_copied(const NewDailyPriceAdjusted& a, const DailyPriceRaw& r) {
    EXPECT_EQ(a.date, r.date);
    EXPECT_EQ(a.instrument_id, r.instrument_id);
    // Compares the scale along with the value: a price of 1000.50 that came back as 1000.5 would
    // fail here.
    EXPECT_TRUE(a.adj_open.same_representation(r.open)) << a.adj_open.to_string();
    EXPECT_TRUE(a.adj_high.same_representation(r.high));
    EXPECT_TRUE(a.adj_low.same_representation(r.low));
    EXPECT_TRUE(a.adj_close.same_representation(r.close)) << a.adj_close.to_string();
    EXPECT_EQ(a.adj_volume, r.volume);
}

// Three days, the split or dividend on the middle one unless a case says
// otherwise; closes and volumes as the case gives them.
struct SplitCase {
    const char* name;
    std::vector<CorporateAction> actions;
    std::vector<const char*> closes;  // expected adjusted close per row
    std::vector<int64_t> volumes;     // expected adjusted volume per row
};

TEST(ComputeAdjustedPrices, SplitsByValue) {
    const std::vector<DailyPriceRaw> rows = {raw("2024-04-01", "1000", 1000), raw("2024-04-02", "600", 1001),
                                             raw("2024-04-03", "300", 999)};
    // A row's factor is the product of the ratios dated after it; a split dated on the row's own
    // day leaves that row alone. With ratio 2 on 2 April and 3 on 3 April, 1 April gets 6 and 2
    // April gets 3. Prices are divided by the factor and volumes multiplied: 1000 / 6 = 166.67
    // rounded and 1000 x 6 = 6000, then 600 / 3 = 200 and 1001 x 3 = 3003.
    const SplitCase cases[] = {
        {"no actions: every row copied", {}, {"1000", "600", "300"}, {1000, 1001, 999}},
        {"2:1 split on the second day halves the first", {split("2024-04-02", "2")}, {"500", "600", "300"},
         {2000, 1001, 999}},
        {"ratio 2 then 3 multiply before both", {split("2024-04-02", "2"), split("2024-04-03", "3")},
         {"166.66666666666666666666666667", "200", "300"}, {6000, 3003, 999}},
        {"a later-listed earlier split still sorts first", {split("2024-04-03", "3"), split("2024-04-02", "2")},
         {"166.66666666666666666666666667", "200", "300"}, {6000, 3003, 999}},
        {"reverse split 0.1 multiplies prices, divides volumes",
         {split("2024-04-03", "0.1", ActionType::ReverseSplit)}, {"10000", "6000", "300"}, {100, 100, 999}},
        {"dated before the first row changes nothing", {split("2024-03-01", "2")}, {"1000", "600", "300"},
         {1000, 1001, 999}},
        {"dated after the last row adjusts every row", {split("2024-05-01", "2")}, {"500", "300", "150"},
         {2000, 2002, 1998}},
        {"volume truncated toward zero: 1001 x 0.5 and 999 x 1.5",
         {split("2024-05-01", "0.5", ActionType::ReverseSplit), split("2024-04-03", "3")},
         {"666.66666666666666666666666667", "400", "600"}, {1500, 1501, 499}},
        {"no ratio: no effect", {split("2024-04-02", std::nullopt)}, {"1000", "600", "300"}, {1000, 1001, 999}},
        {"a ratio of 0 counts as none and cancels nothing", {split("2024-04-02", "0"), split("2024-04-03", "2")},
         {"500", "300", "300"}, {2000, 2002, 999}},
        {"a negative ratio counts as none", {split("2024-04-02", "-2", ActionType::ReverseSplit)},
         {"1000", "600", "300"}, {1000, 1001, 999}},
        {"a dividend's cash on a split is ignored",
         [] {
             auto a = split("2024-04-02", "2");
             a.cash_amount = dec("100");
             return std::vector<CorporateAction>{a};
         }(),
         {"500", "600", "300"},
         {2000, 1001, 999}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = compute(rows, c.actions);
        // The loop indexes out by the row number, so a wrong size must end the test here.
        ASSERT_EQ(out.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(out[i].adj_close, dec(c.closes[i])) << "row " << i << ": " << out[i].adj_close.to_string();
            // raw() gave the open and the close one value, so both must have gone through the same
            // factor.
            EXPECT_EQ(out[i].adj_open, out[i].adj_close);
            EXPECT_EQ(out[i].adj_volume, c.volumes[i]) << "row " << i;
            EXPECT_EQ(out[i].date, rows[i].date);
        }
    }
}

TEST(ComputeAdjustedPrices, VolumeTruncationOfTheSplitProduct) {
    // 1001 x 0.5 = 500.5 and 999 x 1.5 = 1498.5, both truncated.
    const std::vector<DailyPriceRaw> half = {raw("2024-01-04", "100", 1001)};
    // The split lies after the row, so its ratio applies. Rounding half up would give 501 here and
    // 1499 below.
    EXPECT_EQ(compute(half, {split("2024-02-01", "0.5", ActionType::ReverseSplit)})[0].adj_volume, 500);
    const std::vector<DailyPriceRaw> one_and_half = {raw("2024-01-04", "100", 999)};
    EXPECT_EQ(compute(one_and_half, {split("2024-02-01", "1.5")})[0].adj_volume, 1498);
}

TEST(ComputeAdjustedPrices, RowsUntouchedByAnyFactorAreExactCopies) {
    std::vector<DailyPriceRaw> rows = {raw("2024-01-04", "1000", 10), raw("2024-01-05", "1010", 20),
                                       raw("2024-01-09", "990", 30)};
    // Trailing zeros that a division could drop or alter, so a copied row can be told from a
    // recomputed one.
    rows[0].open = dec("1000.50");
    rows[1].low = dec("1005.000");
    // 2 then 0.5: S = 1 by value for the first row, which is copied with its
    // scale and volume, not divided by 1.0.
    const auto out = compute(rows, {split("2024-01-05", "2"), split("2024-01-09", "0.5", ActionType::ReverseSplit)});
    ASSERT_EQ(out.size(), 3u);
    expect_copied(out[0], rows[0]);
    // The middle row sees only the later 0.5: 1010 / 0.5 = 2020, and a volume of 20 x 0.5 = 10.
    EXPECT_EQ(out[1].adj_close, dec("2020"));
    EXPECT_EQ(out[1].adj_volume, 10);
    expect_copied(out[2], rows[2]);
    // Without actions, the whole series.
    const auto plain = compute(rows, {});
    // This pass also covers the low of 1005.000 in the middle row, which the split case above
    // divided and could not check as a copy.
    for (std::size_t i = 0; i < rows.size(); ++i) expect_copied(plain[i], rows[i]);
}

TEST(ComputeAdjustedPrices, DividendFactorIsOneSubtractionThenOneDivision) {
    const std::vector<DailyPriceRaw> rows = {raw("2024-03-27", "990", 500), raw("2024-03-28", "1000", 700),
                                             raw("2024-03-29", "985", 900)};
    const std::vector<CorporateAction> actions = {dividend("2024-03-29", "10")};
    // An index into the actions that the call moves on. After the factor is returned it stands at
    // 1, past the one dividend, so the next call finds nothing and returns no value.
    std::size_t position = 0;
    const auto f = next_dividend_factor(rows, actions, position);
    ASSERT_TRUE(f.has_value());
    // The reference is the close of the last row before the dividend date, 1000 on 28 March, so
    // the factor is (1000 - 10) / 1000 = 0.99. The close of 985 on the day itself plays no part.
    EXPECT_EQ(f->factor, dec("0.99"));
    EXPECT_EQ(f->effective_date, day("2024-03-29"));
    EXPECT_EQ(position, 1u);
    EXPECT_FALSE(next_dividend_factor(rows, actions, position).has_value());

    // Prices are divided by X = 1 / 0.99, whose rounding they carry: the
    // quotient's full scale, where multiplying by 0.99 would give 990.00.
    const Decimal x = *Decimal::from_i64(1).div(dec("0.99"));
    const auto out = compute(rows, actions);
    EXPECT_EQ(out[1].adj_close.to_string(), "990.0000000000000000000000000");
    EXPECT_EQ(out[1].adj_close, *dec("1000").div(x));
    // The dividend reaches back over every earlier row, not just the reference row, and with the
    // same factor.
    EXPECT_EQ(out[0].adj_close, *dec("990").div(x));
    // A dividend changes prices only; volumes follow splits.
    EXPECT_EQ(out[0].adj_volume, 500);
    EXPECT_EQ(out[1].adj_volume, 700);
    expect_copied(out[2], rows[2]);
}

TEST(ComputeAdjustedPrices, DividendsWithoutEffect) {
    // The close of 0 in the first row serves the case with a previous close of 0, where the factor
    // would need a division by zero.
    const std::vector<DailyPriceRaw> rows = {raw("2024-03-27", "0", 500), raw("2024-03-28", "1000", 700),
                                             raw("2024-03-29", "985", 900)};
    const struct {
        const char* name;
        CorporateAction action;
    } cases[] = {
        {"cash 0", dividend("2024-03-29", "0")},
        {"negative cash", dividend("2024-03-29", "-10")},
        {"cash equal to the close", dividend("2024-03-29", "1000")},
        {"cash above the close", dividend("2024-03-29", "1000.01")},
        {"no cash amount", dividend("2024-03-29", std::nullopt)},
        {"no earlier row", dividend("2024-03-27", "10")},
        {"previous close 0", dividend("2024-03-28", "10")},
        {"a ratio on a dividend is ignored",
         [] {
             auto a = dividend("2024-03-29", std::nullopt);
             a.ratio = dec("2");
             return a;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CorporateAction> actions = {c.action};
        std::size_t position = 0;
        EXPECT_FALSE(next_dividend_factor(rows, actions, position).has_value());
        const auto out = compute(rows, actions);
        // Passed over means the rows are exact copies, scale included, not rows divided by 1.
        for (std::size_t i = 0; i < rows.size(); ++i) expect_copied(out[i], rows[i]);
        // Dividends never enter this count, whether they have an effect or not.
        EXPECT_EQ(count_applied_actions(actions), 0u);
    }
}

TEST(ComputeAdjustedPrices, DividendReferenceIsTheLatestEarlierRowTheLaterOfTwo) {
    // Out of date order, with two rows on the reference date: the later of
    // the two in the list is the reference.
    const std::vector<DailyPriceRaw> rows = {raw("2024-03-28", "500"), raw("2024-03-26", "100"),
                                             raw("2024-03-28", "1000"), raw("2024-03-29", "985")};
    const std::vector<CorporateAction> actions = {dividend("2024-03-29", "10")};
    std::size_t position = 0;
    // Taking the first of the two rows for 28 March would give (500 - 10) / 500 = 0.98, and taking
    // the row listed just before the dividend date without comparing dates could not be told apart
    // here.
    EXPECT_EQ(next_dividend_factor(rows, actions, position)->factor, dec("0.99"));
    // Ascending with a repeated date gives the same reference.
    const std::vector<DailyPriceRaw> sorted = {raw("2024-03-26", "100"), raw("2024-03-28", "500"),
                                               raw("2024-03-28", "1000"), raw("2024-03-29", "985")};
    // The previous call moved the index past the dividend, so it has to go back to the start
    // before the list is read again.
    position = 0;
    EXPECT_EQ(next_dividend_factor(sorted, actions, position)->factor, dec("0.99"));
}

TEST(ComputeAdjustedPrices, SplitsAndDividendsTogether) {
    const std::vector<DailyPriceRaw> rows = {raw("2024-03-27", "1980", 100), raw("2024-03-28", "1000", 200),
                                             raw("2024-03-29", "985", 300), raw("2024-04-01", "1010", 400)};
    // The split's date precedes the dividend's in the list only by date.
    const std::vector<CorporateAction> actions = {dividend("2024-03-29", "10"), split("2024-03-28", "2")};
    // The first row lies before both dates and has the divisor 2 / 0.99, so 1980 becomes about
    // 980.1. The second row falls on the split's own date, so the split no longer touches it and
    // only 1 / 0.99 is left.
    const auto out = compute(rows, actions);
    // Before both: X = 2 / 0.99, volumes doubled.
    EXPECT_EQ(out[0].adj_close, *dec("1980").div(*dec("2").div(dec("0.99"))));
    // 100 x 2: the volume takes the split ratio alone, without the dividend part of the price
    // divisor.
    EXPECT_EQ(out[0].adj_volume, 200);
    // Between them: dividend only, volume kept.
    EXPECT_EQ(out[1].adj_close, *dec("1000").div(*Decimal::from_i64(1).div(dec("0.99"))));
    EXPECT_EQ(out[1].adj_volume, 200);
    // The row on the dividend date is already traded without the dividend, so it is copied like
    // the later one.
    expect_copied(out[2], rows[2]);
    expect_copied(out[3], rows[3]);
    // The split is the one that counts; the dividend changed two rows and still adds nothing.
    EXPECT_EQ(count_applied_actions(actions), 1u);
}

TEST(ComputeAdjustedPrices, RowsInAnyOrderGetTheirOwnFactors) {
    const std::vector<DailyPriceRaw> rows = {raw("2024-04-03", "300", 999), raw("2024-04-01", "1000", 1000),
                                             raw("2024-04-02", "600", 1001), raw("2024-04-01", "1000", 1000)};
    // The result keeps the order of the input, and each row is judged by its own date. Positions 1
    // and 3 are both 1 April and both get 2 x 3 = 6, so neither the disorder nor the repeated date
    // may lose or share out a factor.
    const auto out = compute(rows, {split("2024-04-02", "2"), split("2024-04-03", "3")});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].adj_close, dec("300"));
    EXPECT_EQ(out[1].adj_volume, 6000);
    EXPECT_EQ(out[2].adj_close, dec("200"));
    EXPECT_EQ(out[3].adj_volume, 6000);
}

TEST(ComputeAdjustedPrices, VolumeBeyondSixtyFourBitsKeepsTheRawVolume) {
    // 9 x 10^18 fits a signed 64-bit integer, whose limit is about 9.22 x 10^18, but twice that
    // does not.
    const std::vector<DailyPriceRaw> rows = {raw("2024-01-04", "100", 9'000'000'000'000'000'000)};
    const auto out = compute(rows, {split("2024-02-01", "2")});
    // The price is still adjusted, 100 / 2, so the fallback concerns the volume alone and is not
    // an error.
    EXPECT_EQ(out[0].adj_close, dec("50"));
    EXPECT_EQ(out[0].adj_volume, 9'000'000'000'000'000'000);
}

TEST(ComputeAdjustedPrices, LeavingTheDecimalRangeFailsAsOutOfRange) {
    // Here the decimal arithmetic itself gives out, unlike a product that is merely too large for
    // 64 bits. The cases reach 10^17 x 10^12 = 10^29 for a volume, 100 / 10^-28 = 10^30 for a
    // price, and 10^20 x 10^20 = 10^40 for the factor. The last one multiplies 10^-14, 10^-14 and
    // 10^-3 to 10^-31, which rounds to a factor of 0 that no price can be divided by.
    const struct {
        const char* name;
        std::vector<DailyPriceRaw> rows;
        std::vector<CorporateAction> actions;
    } cases[] = {
        {"a ratio of 10^12 on a volume of 10^17",
         {raw("2024-01-04", "100", 100'000'000'000'000'000)},
         {split("2024-02-01", "1000000000000")}},
        {"a ratio of 10^-28 multiplies the price beyond the range",
         {raw("2024-01-04", "100")},
         {split("2024-02-01", "0.0000000000000000000000000001", ActionType::ReverseSplit)}},
        {"a product of ratios beyond the range",
         {raw("2024-01-04", "100", 1)},
         {split("2024-02-01", "100000000000000000000"), split("2024-02-02", "100000000000000000000")}},
        {"a product of ratios that rounds to zero",
         {raw("2024-01-04", "100", 1)},
         {split("2024-02-01", "0.00000000000001", ActionType::ReverseSplit),
          split("2024-02-02", "0.00000000000001", ActionType::ReverseSplit),
          split("2024-02-03", "0.001", ActionType::ReverseSplit)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly, because the compute helper would record the expected error as a
        // failure.
        auto r = compute_adjusted_prices(c.rows, c.actions);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, db::AppError::Kind::Conversion);
        EXPECT_EQ(r.error().message, kAdjustedPriceOutOfRange);
        // The user sees a general text while the error itself names the cause. The error is moved
        // from here, so this check has to stay after the ones that read it.
        EXPECT_EQ(db::db_error_message(std::move(r).error()), "Failed to load data");
    }
}

TEST(ComputeAdjustedPrices, ActionsAppliedCountsSplitsWithAPositiveRatio) {
    const std::vector<CorporateAction> actions = {
        split("2024-01-01", "2"),         split("2024-01-02", "0.5", ActionType::ReverseSplit),
        split("2024-01-03", std::nullopt), split("2024-01-04", "0"),
        split("2024-01-05", "-1"),         dividend("2024-01-06", "10"),
        split("2030-01-01", "3")};
    // The ratios 2, 0.5 and 3 count. The function gets no price rows, so the split of 2030 counts
    // without any row for it to adjust: the number tells how many splits are usable, not how many
    // changed something.
    EXPECT_EQ(count_applied_actions(actions), 3u);
}

// --- the rebuild on a real database ---------------------------------------------

class Rebuild : public test::DbFixture {
protected:
    void SetUp() override {
        // The base has to be set up first, because the helpers below work on its connection.
        DbFixture::SetUp();
        instrument_ = add_instrument("7203");
        source_ = add_data_source("sbi_hyper_sbi2", "sbi_hyper_sbi2");
        // One row before and one on 2 April, the date the tests give their action, so one row is
        // adjusted and the other must stay as it is.
        add_raw("2024-04-01", "1000", 1000);
        add_raw("2024-04-02", "520", 2000);
    }
    // Raw rows go in through the same upsert function the program offers, one row at a time as a
    // span of length 1.
    void add_raw(std::string_view date, std::string_view close, int64_t volume) {
        db::NewDailyPriceRaw r{instrument_, day(date), dec(close), dec(close), dec(close), dec(close), volume, source_};
        ASSERT_TRUE(db::upsert_raw_prices(conn(), std::span(&r, 1)).ok());
    }
    // Written with plain SQL, so the type and ratio are stored as the given text without passing
    // through a command's checks.
    void add_action(std::string_view type, std::string_view date, std::string_view ratio) {
        auto st = conn().prepare(
            "INSERT INTO corporate_actions (instrument_id, action_type, effective_date, ratio, source_id) "
            "VALUES (?1, ?2, ?3, ?4, NULL)");
        ASSERT_TRUE(st.ok()) << st.error().text();
        ASSERT_TRUE(st->bind_all(instrument_, type, date, ratio).ok());
        ASSERT_TRUE(st->run().ok());
    }
    // Returns the stored text of close and volume joined by a slash, oldest date first. A failed
    // step ends the loop like the last row does and then shows up as a list that is too short.
    std::vector<std::string> adjusted_closes() {
        std::vector<std::string> out;
        auto st = conn().prepare("SELECT adj_close || '/' || adj_volume FROM daily_prices_adjusted "
                                 "WHERE instrument_id = ?1 ORDER BY date");
        EXPECT_TRUE(st.ok());
        EXPECT_TRUE(st->bind(1, instrument_).ok());
        while (st->step().value_or(false)) out.push_back(*st->read_text(0));
        return out;
    }

    int64_t instrument_ = 0;
    int64_t source_ = 0;
};

TEST_F(Rebuild, ReplacesTheAdjustedRowsFromRawPricesAndActions) {
    // With no actions stored yet, the rebuild fills the table with copies of the raw rows.
    ASSERT_TRUE(rebuild_instrument_adjusted_prices(conn(), instrument_).ok());
    EXPECT_EQ(adjusted_closes(), (std::vector<std::string>{"1000/1000", "520/2000"}));

    add_action("split", "2024-04-02", "2");
    // The second run replaces the first: two rows remain, not four. The row before the split
    // becomes 1000 / 2 = 500 with a volume of 1000 x 2 = 2000.
    auto counted = rebuild_adjusted_prices_counted(conn(), instrument_);
    ASSERT_TRUE(counted.ok());
    // Counts the rows written, including the one copied unchanged.
    EXPECT_EQ(counted->adjusted_count, 2u);
    EXPECT_EQ(counted->actions_applied, 1u);
    EXPECT_EQ(adjusted_closes(), (std::vector<std::string>{"500/2000", "520/2000"}));
}

TEST_F(Rebuild, AnOutOfRangeAdjustmentLeavesTheStoredRowsAsTheyWere) {
    // A good rebuild comes first so that there are rows to lose; without it the last check could
    // not tell kept rows from an empty table.
    ASSERT_TRUE(rebuild_instrument_adjusted_prices(conn(), instrument_).ok());
    // Stored directly: the command refuses nothing positive, and a stored
    // row may come from anywhere.
    add_action("reverse_split", "2024-04-02", "0.0000000000000000000000000001");
    auto r = rebuild_instrument_adjusted_prices(conn(), instrument_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, db::AppError::Kind::Conversion);
    EXPECT_EQ(r.error().message, "Adjusted price out of range");
    // 1000 / 10^-28 leaves the range, and the failed run must neither delete nor partly overwrite
    // the earlier result.
    EXPECT_EQ(adjusted_closes(), (std::vector<std::string>{"1000/1000", "520/2000"}));
}

// --- the command through the dispatcher --------------------------------------------

class RebuildCommand : public ::testing::Test {
protected:
    // The lock on the database is held until the helper returns, so it is free again before a test
    // calls a command. One call may carry several statements.
    void exec(std::string_view sql) {
        auto lock = app_.db().lock();
        ASSERT_TRUE(lock->exec(sql).ok()) << sql;
    }
    // Each test gets its own started application. The SQL below relies on that: it refers to the
    // first instrument and the first data source as id 1.
    test::StartedApp app_;
};

TEST_F(RebuildCommand, AnswersTheCounts) {
    // Four actions, of which two count: the split with ratio 2 and the reverse split with 0.5. The
    // split without a ratio and the dividend do not, although the dividend has a cash amount and
    // an earlier close to work from.
    exec("INSERT INTO instruments (code, name) VALUES ('7203', 'Toyota');"
         "INSERT INTO data_sources (source_type, source_name) VALUES ('sbi_hyper_sbi2', 'sbi_hyper_sbi2');"
         "INSERT INTO daily_prices_raw (instrument_id, date, open, high, low, close, volume, source_id) VALUES "
         "(1, '2024-04-01', '1000', '1000', '1000', '1000', 10, 1), "
         "(1, '2024-04-02', '520', '520', '520', '520', 20, 1), "
         "(1, '2024-04-03', '530', '530', '530', '530', 30, 1);"
         "INSERT INTO corporate_actions (instrument_id, action_type, effective_date, ratio, cash_amount, source_id) "
         "VALUES (1, 'split', '2024-04-02', '2', NULL, NULL), (1, 'split', '2024-04-03', NULL, NULL, NULL), "
         "(1, 'dividend', '2024-04-03', NULL, '5', NULL), (1, 'reverse_split', '2024-05-01', '0.5', NULL, NULL);");
    // The argument is spelled instrumentId but the reply uses instrument_id. The reply is compared
    // as text, so the order of its keys is part of the check.
    EXPECT_EQ(test::ok_text(app_.call("rebuild_adjusted_prices", {{"instrumentId", 1}})),
              R"({"instrument_id":1,"adjusted_count":3,"actions_applied":2})");
}

TEST_F(RebuildCommand, AnUnknownInstrumentRebuildsNothing) {
    // An id without an instrument is a success with zero counts, not an error.
    EXPECT_EQ(test::ok_text(app_.call("rebuild_adjusted_prices", {{"instrumentId", 42}})),
              R"({"instrument_id":42,"adjusted_count":0,"actions_applied":0})");
}

TEST_F(RebuildCommand, OutOfRangeReachesTheUserAsFailedToLoadData) {
    // One row is enough: 10^17 x 10^12 = 10^29 is beyond the decimal range, so the rebuild fails
    // before it has a result to store.
    exec("INSERT INTO instruments (code, name) VALUES ('7203', 'Toyota');"
         "INSERT INTO data_sources (source_type, source_name) VALUES ('sbi_hyper_sbi2', 'sbi_hyper_sbi2');"
         "INSERT INTO daily_prices_raw (instrument_id, date, open, high, low, close, volume, source_id) VALUES "
         "(1, '2024-04-01', '1000', '1000', '1000', '1000', 100000000000000000, 1);"
         "INSERT INTO corporate_actions (instrument_id, action_type, effective_date, ratio, source_id) "
         "VALUES (1, 'split', '2024-04-02', '1000000000000', NULL);");
    // The message about the adjusted price range stays inside the error; the dispatcher answers
    // with the general text.
    EXPECT_EQ(test::err_text(app_.call("rebuild_adjusted_prices", {{"instrumentId", 1}})), "Failed to load data");
}

}  // namespace
}  // namespace kovalo::commands
