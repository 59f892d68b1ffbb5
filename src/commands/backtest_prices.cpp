// Loading a run's bars. The store answers each range strictly ascending by
// date, as the engine requires.
#include "commands/backtest_prices.h"

#include <algorithm>
#include <utility>

#include "db/corporate_actions.h"
#include "db/prices.h"
#include "db/records.h"

namespace kovalo::commands {

namespace {

// Forty years of calendar days.
constexpr int64_t kReservedBarsCap = 40 * 366;

// Every action of the instrument counts, also those outside the range: the
// adjusted rows were rebuilt from all of them.
Result<std::string, db::AppError> adjustment_method_of(db::Connection& conn, int64_t instrument_id) {
    KV_TRY(const auto actions, db::select_corporate_actions(conn, instrument_id));
    bool splits = false;
    bool dividends = false;
    for (const db::CorporateAction& a : actions) {
        if (a.action_type == db::ActionType::Dividend)
            dividends = true;
        else
            splits = true;
    }
    if (splits && dividends) return std::string("split_and_dividend");
    if (splits) return std::string("split_only");
    if (dividends) return std::string("dividend_only");
    return std::string("none");
}

}  // namespace

Result<BacktestPrices, db::AppError> load_backtest_prices(db::Connection& conn, int64_t instrument_id,
                                                          const Date& from_date, const Date& to_date) {
    BacktestPrices out;
    {
        // At most one bar a day: room for the whole range (capped, as a
        // range may span centuries) is taken once; pages never written cost
        // nothing.
        const int64_t days = days_between(from_date, to_date) + 1;
        out.bars.reserve(static_cast<size_t>(std::clamp<int64_t>(days, 0, kReservedBarsCap)));
        KV_TRY(db::AdjustedDayReader reader, db::AdjustedDayReader::open(conn, instrument_id, from_date, to_date));
        db::PriceDay d;
        for (;;) {
            KV_TRY(const bool more, reader.next(d));
            if (!more) break;
            out.bars.push_back(engine::PriceBar{d.date, d.open, d.high, d.low, d.close, d.volume});
        }
        if (reader.irregular()) {
            // A row in another form (written by hand, or damaged): the whole
            // range once more through the general reader.
            out.bars.clear();
            KV_TRY(auto rows, db::select_adjusted_prices_between(conn, instrument_id, from_date, to_date));
            for (db::DailyPriceAdjusted& r : rows)
                out.bars.push_back(
                    engine::PriceBar{r.date, r.adj_open, r.adj_high, r.adj_low, r.adj_close, r.adj_volume});
        }
    }
    if (!out.bars.empty()) {
        KV_TRY(out.adjustment_method, adjustment_method_of(conn, instrument_id));
        return out;
    }
    // Raw prices carry no adjustment, whatever actions the instrument has.
    KV_TRY(auto rows, db::select_raw_prices_between(conn, instrument_id, from_date, to_date));
    out.bars.reserve(rows.size());
    for (db::DailyPriceRaw& r : rows)
        out.bars.push_back(engine::PriceBar{r.date, r.open, r.high, r.low, r.close, r.volume});
    out.adjustment_method = "none";
    return out;
}

}  // namespace kovalo::commands
