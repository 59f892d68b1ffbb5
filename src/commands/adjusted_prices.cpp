// The adjusted-price computation and the rebuild of one instrument. See
// adjusted_prices.h.
//
// Rows between two consecutive action dates share the same factors, so the
// products S and D and the divisor X are worked out once per such stretch.
// Each product still starts from 1 and multiplies in ascending date order,
// exactly as a row-by-row computation would, because a different order of
// multiplication can round differently. A rebuild therefore costs about
// rows + actions², not rows × actions.
#include "commands/adjusted_prices.h"

#include <algorithm>
#include <string>
#include <utility>

#include "db/corporate_actions.h"
#include "db/prices.h"

namespace kovalo::commands {

namespace {

db::AppError out_of_range() { return db::AppError::conversion(std::string(kAdjustedPriceOutOfRange)); }

bool is_split_type(db::ActionType t) { return t == db::ActionType::Split || t == db::ActionType::ReverseSplit; }

// The steps below read only the date, prices and volume of a row, so they
// serve both the stored raw rows and a file's parsed rows.
template <class Row>
bool dates_ascending(std::span<const Row> raw) {
    return std::is_sorted(raw.begin(), raw.end(), [](const Row& a, const Row& b) { return a.date < b.date; });
}

// The row whose close a dividend dated `date` is measured against: the
// latest row strictly before it, the later in the list of two on that date.
template <class Row>
const Row* reference_row(std::span<const Row> raw, bool ascending, const Date& date) {
    if (ascending) {
        auto it = std::lower_bound(raw.begin(), raw.end(), date, [](const Row& r, const Date& d) { return r.date < d; });
        return it == raw.begin() ? nullptr : &*(it - 1);
    }
    const Row* best = nullptr;
    for (const Row& r : raw) {
        if (r.date < date && (best == nullptr || r.date >= best->date)) best = &r;
    }
    return best;
}

template <class Row>
std::optional<AdjustmentFactor> next_dividend(std::span<const Row> raw, bool ascending,
                                              std::span<const db::CorporateAction> actions, std::size_t& position) {
    while (position < actions.size()) {
        const db::CorporateAction& a = actions[position++];
        if (a.action_type != db::ActionType::Dividend || !a.cash_amount || !a.cash_amount->is_positive()) continue;
        const Row* ref = reference_row(raw, ascending, a.effective_date);
        if (ref == nullptr) continue;
        const Decimal& close = ref->close;
        if (!close.is_positive() || !(*a.cash_amount < close)) continue;
        // 0 < cash < close: the difference is below close and the quotient
        // between 0 and 1, so neither step can leave the range.
        auto remaining = close.sub(*a.cash_amount);
        if (!remaining.ok()) continue;
        auto factor = remaining->div(close);
        if (!factor.ok()) continue;
        return AdjustmentFactor{a.effective_date, *factor};
    }
    return std::nullopt;
}

// The factors of one list sorted by date. Those dated after some date form
// a suffix of the list; the product of each suffix needed is computed once,
// from 1 upwards in list order.
class FactorProducts {
public:
    explicit FactorProducts(std::vector<AdjustmentFactor> factors) : factors_(std::move(factors)) {
        std::stable_sort(factors_.begin(), factors_.end(), [](const AdjustmentFactor& a, const AdjustmentFactor& b) {
            return a.effective_date < b.effective_date;
        });
        products_.resize(factors_.size() + 1);
    }

    // The first factor dated strictly after `date`.
    std::size_t first_after(const Date& date) const {
        auto it = std::upper_bound(factors_.begin(), factors_.end(), date,
                                   [](const Date& d, const AdjustmentFactor& f) { return d < f.effective_date; });
        return static_cast<std::size_t>(it - factors_.begin());
    }

    Result<Decimal, db::AppError> product_from(std::size_t start) {
        if (products_[start]) return *products_[start];
        Decimal p = Decimal::from_i64(1);
        for (std::size_t i = start; i < factors_.size(); ++i) {
            auto next = p.mul(factors_[i].factor);
            if (!next.ok()) return fail(out_of_range());
            p = *next;
        }
        products_[start] = p;
        return p;
    }

private:
    std::vector<AdjustmentFactor> factors_;
    std::vector<std::optional<Decimal>> products_;
};

// How the rows of one stretch between action dates are adjusted.
struct Segment {
    bool copy = true;
    Decimal split;    // S′, by which volumes are multiplied
    Decimal divisor;  // X = S′ ÷ D′, by which prices are divided
};

Result<Segment, db::AppError> make_segment(const Decimal& s, const Decimal& d) {
    const Decimal one = Decimal::from_i64(1);
    Segment seg;
    if (s == one && d == one) return seg;
    // Every factor that takes part is above zero, so a product of zero can
    // only be one that rounded away. Treating it as "no adjustment" would
    // silently undo every other split or dividend; it is out of range.
    if (s.is_zero() || d.is_zero()) return fail(out_of_range());
    auto x = s.div(d);
    if (!x.ok()) return fail(out_of_range());
    seg.copy = false;
    seg.split = s;
    seg.divisor = *x;
    return seg;
}

Result<Decimal, db::AppError> divided(const Decimal& price, const Decimal& divisor) {
    auto r = price.div(divisor);
    if (!r.ok()) return fail(out_of_range());
    return *r;
}

// One adjusted row per row of `raw`, handed to emit(index, row) in the
// order of `raw`. Row i is read before its row is emitted and never after,
// so emit may overwrite it.
template <class Row, class Emit>
Result<void, db::AppError> adjust_rows(std::span<const Row> raw, std::span<const db::CorporateAction> actions,
                                       int64_t instrument_id, Emit&& emit) {
    std::vector<AdjustmentFactor> split_list;
    for (const db::CorporateAction& a : actions) {
        if (has_applicable_ratio(a)) split_list.push_back(AdjustmentFactor{a.effective_date, *a.ratio});
    }
    std::vector<AdjustmentFactor> dividend_list;
    const bool ascending = dates_ascending(raw);
    std::size_t position = 0;
    while (auto f = next_dividend(raw, ascending, actions, position)) dividend_list.push_back(*f);

    FactorProducts splits(std::move(split_list));
    FactorProducts dividends(std::move(dividend_list));

    std::size_t seg_split = SIZE_MAX, seg_dividend = SIZE_MAX;
    Segment seg;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const Row& r = raw[i];
        const std::size_t ks = splits.first_after(r.date);
        const std::size_t kd = dividends.first_after(r.date);
        if (ks != seg_split || kd != seg_dividend) {
            KV_TRY(const Decimal s, splits.product_from(ks));
            KV_TRY(const Decimal d, dividends.product_from(kd));
            KV_TRY(seg, make_segment(s, d));
            seg_split = ks;
            seg_dividend = kd;
        }
        db::NewDailyPriceAdjusted a;
        a.instrument_id = instrument_id;
        a.date = r.date;
        if (seg.copy) {
            a.adj_open = r.open;
            a.adj_high = r.high;
            a.adj_low = r.low;
            a.adj_close = r.close;
            a.adj_volume = r.volume;
        } else {
            KV_TRY(a.adj_open, divided(r.open, seg.divisor));
            KV_TRY(a.adj_high, divided(r.high, seg.divisor));
            KV_TRY(a.adj_low, divided(r.low, seg.divisor));
            KV_TRY(a.adj_close, divided(r.close, seg.divisor));
            auto volume = Decimal::from_i64(r.volume).mul(seg.split);
            if (!volume.ok()) return fail(out_of_range());
            a.adj_volume = volume->to_i64().value_or(r.volume);
        }
        KV_TRY_VOID(emit(i, a));
    }
    return {};
}

}  // namespace

bool has_applicable_ratio(const db::CorporateAction& action) {
    return is_split_type(action.action_type) && action.ratio.has_value() && action.ratio->is_positive();
}

std::uint64_t count_applied_actions(std::span<const db::CorporateAction> actions) {
    return static_cast<std::uint64_t>(std::count_if(actions.begin(), actions.end(), has_applicable_ratio));
}

std::optional<AdjustmentFactor> next_dividend_factor(std::span<const db::DailyPriceRaw> raw,
                                                     std::span<const db::CorporateAction> actions,
                                                     std::size_t& position) {
    return next_dividend(raw, dates_ascending(raw), actions, position);
}

Result<std::vector<db::NewDailyPriceAdjusted>, db::AppError> compute_adjusted_prices(
    std::span<const db::DailyPriceRaw> raw, std::span<const db::CorporateAction> actions) {
    std::vector<db::NewDailyPriceAdjusted> out;
    out.reserve(raw.size());
    // Each stored row carries its own instrument id.
    auto emit = [&](std::size_t i, db::NewDailyPriceAdjusted& a) -> Result<void, db::AppError> {
        a.instrument_id = raw[i].instrument_id;
        out.push_back(std::move(a));
        return {};
    };
    KV_TRY_VOID(adjust_rows(raw, actions, 0, emit));
    return out;
}

Result<void, db::AppError> adjust_file_rows_in_place(std::span<adapters::ParsedPriceRow> rows,
                                                     std::span<const db::CorporateAction> actions) {
    auto emit = [&](std::size_t i, const db::NewDailyPriceAdjusted& a) -> Result<void, db::AppError> {
        adapters::ParsedPriceRow& r = rows[i];
        r.open = a.adj_open;
        r.high = a.adj_high;
        r.low = a.adj_low;
        r.close = a.adj_close;
        r.volume = a.adj_volume;
        return {};
    };
    return adjust_rows(std::span<const adapters::ParsedPriceRow>(rows), actions, 0, emit);
}

OrderedJson rebuild_result_json(const RebuildResult& result) {
    OrderedJson j = OrderedJson::object();
    j["instrument_id"] = result.instrument_id;
    j["adjusted_count"] = result.adjusted_count;
    j["actions_applied"] = result.actions_applied;
    return j;
}

Result<RebuildResult, db::AppError> rebuild_adjusted_prices_counted(db::Connection& conn, int64_t instrument_id) {
    KV_TRY(std::vector<db::DailyPriceRaw> raw, db::select_raw_prices(conn, instrument_id));
    KV_TRY(const std::vector<db::CorporateAction> actions, db::select_corporate_actions(conn, instrument_id));
    // Every row is computed before any is written: a failure part-way must
    // not leave a half-replaced table.
    KV_TRY(const std::vector<db::NewDailyPriceAdjusted> rows, compute_adjusted_prices(raw, actions));
    // The raw rows are no longer needed; a large series should not be held
    // twice while its replacement is written.
    std::vector<db::DailyPriceRaw>().swap(raw);
    KV_TRY(const std::size_t written, db::replace_adjusted_prices(conn, instrument_id, rows));
    return RebuildResult{instrument_id, static_cast<std::uint64_t>(written), count_applied_actions(actions)};
}

Result<void, db::AppError> rebuild_instrument_adjusted_prices(db::Connection& conn, int64_t instrument_id) {
    KV_TRY_VOID(rebuild_adjusted_prices_counted(conn, instrument_id));
    return {};
}

CommandResult rebuild_adjusted_prices(db::DbState& db, int64_t instrument_id) {
    auto lock = db.lock();
    KV_TRY(const RebuildResult result, rebuild_adjusted_prices_counted(lock.conn(), instrument_id));
    return rebuild_result_json(result);
}

}  // namespace kovalo::commands
