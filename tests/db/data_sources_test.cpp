// The data source repository on a real, keyed database file.
#include "db/data_sources.h"

#include <gtest/gtest.h>

#include "db/prices.h"
#include "support/db_fixture.h"

namespace kovalo::db {
namespace {

// Checks how data sources are stored, listed and counted, and which priority a source gets when
// none is given. The insert helper wraps the repository call and answers the stored row, whose id
// the later selects and counts use. Lists run from the highest priority number to the lowest, so
// the default priorities decide the order when the caller names none. A missing id is an error for
// a select but simply zero for a count of prices.
class DataSourcesTest : public test::DbFixture {
protected:
    DataSource insert(SourceType type, std::string name, std::optional<int32_t> priority = std::nullopt,
                      std::optional<std::string> config = std::nullopt) {
        // Priority and config change places here: the helper takes priority first, while
        // NewDataSource expects config before it. Sources made this way are enabled.
        auto r = insert_data_source(conn(), NewDataSource{type, std::move(name), std::move(config), priority, true});
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : format_app_error(r.error()));
        return r.ok() ? *r : DataSource{};
    }
};

TEST(DefaultPriority, YahooVipFirstCustomMappingsLast) {
    // A larger number ranks higher, so 3 is listed ahead of 2, and custom mappings with 1 come
    // last.
    const std::pair<SourceType, int32_t> cases[] = {
        {SourceType::SbiHyperSbi2, 2},  {SourceType::RakutenMarketSpeed2, 2}, {SourceType::YahooFinanceVip, 3},
        {SourceType::InvestingCom, 2}, {SourceType::YahooFinanceUs, 2},      {SourceType::CustomCsv, 1},
    };
    for (const auto& [type, priority] : cases) EXPECT_EQ(default_priority(type), priority) << source_type_json_name(type);
}

TEST_F(DataSourcesTest, InsertAnswersTheStoredRowWithTheDefaultPriority) {
    DataSource vip = insert(SourceType::YahooFinanceVip, "Yahoo!ファイナンス VIP倶楽部");
    EXPECT_GT(vip.id, 0);
    EXPECT_EQ(vip.source_type, SourceType::YahooFinanceVip);
    EXPECT_EQ(vip.source_name, "Yahoo!ファイナンス VIP倶楽部");
    EXPECT_EQ(vip.priority, 3);
    EXPECT_EQ(vip.config_json, std::nullopt);
    EXPECT_EQ(vip.last_synced_at, std::nullopt);
    EXPECT_TRUE(vip.is_enabled);
    EXPECT_EQ(query_text("SELECT source_type FROM data_sources WHERE id = " + std::to_string(vip.id)),
              "yahoo_finance_vip");

    DataSource custom = insert(SourceType::CustomCsv, "my broker", std::nullopt, R"({"name":"my broker"})");
    EXPECT_EQ(custom.priority, 1);
    EXPECT_EQ(custom.config_json, R"({"name":"my broker"})");

    // A given priority wins over the type's default, which would be 1 here.
    DataSource given = insert(SourceType::CustomCsv, "pinned", 9);
    EXPECT_EQ(given.priority, 9);

    // Built without the helper, which would enable the source. The given priority 0 must be kept
    // as a real value and not replaced by this type's default of 2.
    auto disabled = insert_data_source(conn(), NewDataSource{SourceType::InvestingCom, "off", std::nullopt, 0, false});
    ASSERT_TRUE(disabled.ok());
    EXPECT_FALSE(disabled->is_enabled);
    EXPECT_EQ(disabled->priority, 0);
}

TEST_F(DataSourcesTest, ListsPutHigherPrioritiesFirst) {
    // Inserted from lowest to highest priority (1, 2, 3), so the expected list is the reverse of
    // insertion order.
    insert(SourceType::CustomCsv, "custom");
    insert(SourceType::SbiHyperSbi2, "sbi");
    insert(SourceType::YahooFinanceVip, "vip");
    auto all = select_data_sources(conn());
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].source_name, "vip");
    EXPECT_EQ((*all)[1].source_name, "sbi");
    EXPECT_EQ((*all)[2].source_name, "custom");
}

TEST_F(DataSourcesTest, CustomSourcesAreListedOnTheirOwn) {
    auto none = select_custom_csv_data_sources(conn());
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    insert(SourceType::SbiHyperSbi2, "sbi");
    insert(SourceType::CustomCsv, "a");
    insert(SourceType::CustomCsv, "b");
    auto custom = select_custom_csv_data_sources(conn());
    ASSERT_TRUE(custom.ok());
    ASSERT_EQ(custom->size(), 2u);
    for (const auto& s : *custom) EXPECT_EQ(s.source_type, SourceType::CustomCsv);
}

TEST_F(DataSourcesTest, SelectOfAMissingIdIsNotFound) {
    auto r = select_data_source(conn(), 17);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, AppError::Kind::NotFound);
    // Moving from r hands its error over, so r must not be read after this.
    EXPECT_EQ(db_error_message(std::move(r).error()), "DataSource with id 17 not found");
}

TEST_F(DataSourcesTest, LastSyncTimeReadsBackWhenAnImportSetIt) {
    DataSource s = insert(SourceType::SbiHyperSbi2, "sbi");
    // No WHERE is needed because this test stores a single source.
    exec("UPDATE data_sources SET last_synced_at = '2024-06-30 23:59:59'");
    auto read = select_data_source(conn(), s.id);
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read->last_synced_at.has_value());
    EXPECT_EQ(format_timestamp(*read->last_synced_at), "2024-06-30 23:59:59");
}

TEST_F(DataSourcesTest, CountsTheRawPricesOfOneSource) {
    DataSource a = insert(SourceType::SbiHyperSbi2, "sbi");
    DataSource b = insert(SourceType::YahooFinanceUs, "us");
    const int64_t instrument = add_instrument("AAPL");
    std::vector<NewDailyPriceRaw> rows;
    for (int i = 0; i < 3; ++i) {
        // Raw prices are unique by instrument and date, so the three rows take 1, 2 and 3 January;
        // with one shared date they could not all be kept.
        rows.push_back({instrument, add_days(Date{std::chrono::year(2024), std::chrono::month(1), std::chrono::day(1)}, i),
                        Decimal::from_i64(1), Decimal::from_i64(1), Decimal::from_i64(1), Decimal::from_i64(1), 0, a.id});
    }
    ASSERT_TRUE(upsert_raw_prices(conn(), rows).ok());
    EXPECT_EQ(*count_raw_prices_by_source(conn(), a.id), 3);
    EXPECT_EQ(*count_raw_prices_by_source(conn(), b.id), 0);
    // An id that names no source is counted as zero and is not reported as NotFound.
    EXPECT_EQ(*count_raw_prices_by_source(conn(), 12345), 0);
}

}  // namespace
}  // namespace kovalo::db
