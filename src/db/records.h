// The row records of the tables the system reads back, the values it passes
// in to create or change rows, the enumerations kept in the database as
// text, and the column readers that turn stored texts into values.
//
// A stored value that cannot be read (a date, timestamp or decimal text that
// does not parse, an unknown enumeration text, NULL in a required column, an
// integer outside its field's range) is a SqlError of the SQL layer, never a
// silently defaulted value: a damaged row must not pass for a real one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "adapters/source_type.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/result.h"
#include "db/sql.h"

namespace kovalo::db {

using adapters::SourceType;

// --- enumerations -------------------------------------------------------
// Each keeps a fixed order (its ordinal), a stored text (the column value)
// and a JSON name (how the front end knows it). The orders are part of the
// stored and sent forms, so values are only ever appended.

enum class InstrumentType { Stock, Etf, Reit, Other };
inline constexpr std::array<InstrumentType, 4> kAllInstrumentTypes = {
    InstrumentType::Stock, InstrumentType::Etf, InstrumentType::Reit, InstrumentType::Other};

enum class ActionType { Split, ReverseSplit, Dividend };
inline constexpr std::array<ActionType, 3> kAllActionTypes = {ActionType::Split, ActionType::ReverseSplit,
                                                              ActionType::Dividend};

enum class BacktestStatus { Pending, Running, Completed, Failed, Cancelled };
inline constexpr std::array<BacktestStatus, 5> kAllBacktestStatuses = {
    BacktestStatus::Pending, BacktestStatus::Running, BacktestStatus::Completed, BacktestStatus::Failed,
    BacktestStatus::Cancelled};

// The ten strategy kinds and Combined at ordinal 4 (where older stores put
// it), so the order differs from the engine's list of strategies.
enum class StrategyType {
    MovingAverageCross,
    Breakout,
    RsiReversal,
    BollingerBands,
    Combined,
    DeviationRate,
    BuyAndHold,
    PeriodicBuy,
    Macd,
    Stochastic,
    DonchianBreakout,
};
inline constexpr std::array<StrategyType, 11> kAllStrategyTypes = {
    StrategyType::MovingAverageCross, StrategyType::Breakout,        StrategyType::RsiReversal,
    StrategyType::BollingerBands,     StrategyType::Combined,        StrategyType::DeviationRate,
    StrategyType::BuyAndHold,         StrategyType::PeriodicBuy,     StrategyType::Macd,
    StrategyType::Stochastic,         StrategyType::DonchianBreakout};

// "stock", "etf", "reit", "other".
std::string_view instrument_type_stored_text(InstrumentType t);
// "split", "reverse_split", "dividend".
std::string_view action_type_stored_text(ActionType t);
// "pending" ... "cancelled".
std::string_view backtest_status_stored_text(BacktestStatus s);
// "moving_average_cross" ... "donchian_breakout".
std::string_view strategy_type_stored_text(StrategyType t);

// Exact, case-sensitive matches against the stored texts. The message is what
// the user reads when a command is given such a text, and the cause of a
// column that holds one.
Result<InstrumentType, std::string> parse_instrument_type(std::string_view text);  // "Unknown instrument type: {}"
Result<ActionType, std::string> parse_action_type(std::string_view text);          // "Unknown action type: {}"
Result<BacktestStatus, std::string> parse_backtest_status(std::string_view text);  // "Unknown backtest status: {}"
Result<StrategyType, std::string> parse_strategy_type_text(std::string_view text);  // "Unknown strategy type: {}"

// The cause of a conversion failure when a column holds an enumeration text
// that is not one of its stored texts.
struct ColumnParseError {
    std::string message;
    const std::string& text() const { return message; }
};

// --- records read from the tables -------------------------------------------
// Field order is the column order of the repositories' SELECTs.

struct Instrument {
    int64_t id = 0;
    std::string code;
    std::string name;
    std::optional<std::string> market_code;
    std::optional<std::string> market_name;
    std::optional<std::string> sector_code;
    std::optional<std::string> sector_name;
    InstrumentType instrument_type = InstrumentType::Stock;
    std::optional<Date> listed_at;
    std::optional<Date> delisted_at;
    bool is_active = true;
    friend bool operator==(const Instrument&, const Instrument&) = default;
};

struct DailyPriceRaw {
    int64_t id = 0;
    int64_t instrument_id = 0;
    Date date{};
    Decimal open;
    Decimal high;
    Decimal low;
    Decimal close;
    int64_t volume = 0;
    int64_t source_id = 0;   // the data source that last wrote the row
    Timestamp imported_at{};  // the last write of the row
    friend bool operator==(const DailyPriceRaw&, const DailyPriceRaw&) = default;
};

struct DailyPriceAdjusted {
    int64_t id = 0;
    int64_t instrument_id = 0;
    Date date{};
    Decimal adj_open;
    Decimal adj_high;
    Decimal adj_low;
    Decimal adj_close;
    int64_t adj_volume = 0;
    friend bool operator==(const DailyPriceAdjusted&, const DailyPriceAdjusted&) = default;
};

struct DataSource {
    int64_t id = 0;
    SourceType source_type = SourceType::CustomCsv;
    std::string source_name;
    std::optional<std::string> config_json;  // a custom source's saved column mapping
    int32_t priority = 0;                    // lists put higher values first
    std::optional<Timestamp> last_synced_at;
    bool is_enabled = true;
    friend bool operator==(const DataSource&, const DataSource&) = default;
};

struct CorporateAction {
    int64_t id = 0;
    int64_t instrument_id = 0;
    ActionType action_type = ActionType::Split;
    Date effective_date{};
    std::optional<Decimal> ratio;
    std::optional<Decimal> cash_amount;
    std::optional<int64_t> source_id;  // absent for an action the user entered
    Timestamp imported_at{};
    friend bool operator==(const CorporateAction&, const CorporateAction&) = default;
};

struct Backtest {
    int64_t id = 0;
    std::string name;
    int64_t instrument_id = 0;
    BacktestStatus status = BacktestStatus::Pending;
    Date from_date{};
    Date to_date{};
    StrategyType strategy_type = StrategyType::MovingAverageCross;
    std::string params_json;  // the StrategyComposition as JSON, kept as stored
    Decimal initial_cash;
    std::string commission_json;
    std::string slippage_json;
    std::string engine_version;
    int64_t lot_size = 1;
    int64_t order_validity_days = 0;
    std::string tags;
    std::string memo;
    bool is_favorite = false;
    std::string adjustment_method;  // "none" until the run's result is stored
    Timestamp created_at{};
    std::optional<Timestamp> completed_at;
    std::string position_sizing_json;
    std::optional<Decimal> take_profit_pct;
    std::optional<Decimal> stop_loss_pct;
    std::optional<std::string> order_type_json;  // absent means a market order
    bool allow_short = false;
    friend bool operator==(const Backtest&, const Backtest&) = default;
};

struct BacktestResult {
    int64_t id = 0;
    int64_t backtest_id = 0;
    Decimal total_return;
    Decimal cagr;
    Decimal max_drawdown;
    Decimal win_rate;
    int32_t trade_count = 0;
    Decimal sharpe_ratio;
    Decimal profit_factor;
    Decimal avg_profit;
    Decimal avg_loss;
    std::optional<Decimal> benchmark_return;
    std::optional<Decimal> excess_return;
    std::string equity_curve_json;
    std::string equity_curve_dates_json;
    std::optional<std::string> benchmark_equity_curve_json;
    std::optional<std::string> benchmark_equity_dates_json;
    std::optional<std::string> warmup_warning;
    friend bool operator==(const BacktestResult&, const BacktestResult&) = default;
};

struct BacktestTrade {
    int64_t id = 0;
    int64_t backtest_id = 0;
    int64_t instrument_id = 0;
    Date entry_date{};
    std::optional<Date> exit_date;
    Decimal entry_price;
    std::optional<Decimal> exit_price;
    int64_t quantity = 0;
    std::optional<Decimal> net_profit;
    std::string direction;                 // "long" or "short"
    std::optional<std::string> legs_json;  // entry legs of a position built in steps
    friend bool operator==(const BacktestTrade&, const BacktestTrade&) = default;
};

// --- new records --------------------------------------------------------
// What callers pass in to create or change rows: the columns the database
// fills itself (ids, import and creation times) are left out.

struct NewInstrument {
    std::string code;
    std::string name;
    std::optional<std::string> market_code;
    std::optional<std::string> market_name;
    std::optional<std::string> sector_code;
    std::optional<std::string> sector_name;
    InstrumentType instrument_type = InstrumentType::Stock;
    std::optional<Date> listed_at;
    std::optional<Date> delisted_at;
    bool is_active = true;
};

struct NewDailyPriceRaw {
    int64_t instrument_id = 0;
    Date date{};
    Decimal open;
    Decimal high;
    Decimal low;
    Decimal close;
    int64_t volume = 0;
    int64_t source_id = 0;
};

struct NewDailyPriceAdjusted {
    int64_t instrument_id = 0;
    Date date{};
    Decimal adj_open;
    Decimal adj_high;
    Decimal adj_low;
    Decimal adj_close;
    int64_t adj_volume = 0;
};

struct NewDataSource {
    SourceType source_type = SourceType::CustomCsv;
    std::string source_name;
    std::optional<std::string> config_json;
    std::optional<int32_t> priority;  // absent: the source type's default
    bool is_enabled = true;
};

struct NewCorporateAction {
    int64_t instrument_id = 0;
    ActionType action_type = ActionType::Split;
    Date effective_date{};
    std::optional<Decimal> ratio;
    std::optional<Decimal> cash_amount;
    std::optional<int64_t> source_id;
};

struct NewBacktest {
    std::string name;
    int64_t instrument_id = 0;
    Date from_date{};
    Date to_date{};
    StrategyType strategy_type = StrategyType::MovingAverageCross;
    std::string params_json;
    Decimal initial_cash;
    std::string commission_json;
    std::string slippage_json;
    std::string engine_version;
    int64_t lot_size = 1;
    int64_t order_validity_days = 0;
    std::string tags;
    std::string memo;
    std::string position_sizing_json;
    std::optional<Decimal> take_profit_pct;
    std::optional<Decimal> stop_loss_pct;
    std::optional<std::string> order_type_json;
    bool allow_short = false;
};

// A finished run's figures and curves; the curves are JSON texts already.
struct NewBacktestResult {
    int64_t backtest_id = 0;
    Decimal total_return;
    Decimal cagr;
    Decimal max_drawdown;
    Decimal win_rate;
    int64_t trade_count = 0;
    Decimal sharpe_ratio;
    Decimal profit_factor;
    Decimal avg_profit;
    Decimal avg_loss;
    std::optional<Decimal> benchmark_return;
    std::optional<Decimal> excess_return;
    std::string equity_curve_json;
    std::string equity_curve_dates_json;
    std::optional<std::string> benchmark_equity_curve_json;
    std::optional<std::string> benchmark_equity_dates_json;
    std::optional<std::string> warmup_warning;
};

// A closed trade of a finished run.
struct NewBacktestTrade {
    int64_t backtest_id = 0;
    int64_t instrument_id = 0;
    Date entry_date{};
    Date exit_date{};
    Decimal entry_price;
    Decimal exit_price;
    int64_t quantity = 0;
    Decimal net_profit;
    std::string direction;
    std::optional<std::string> legs_json;
};

// --- parsers and column readers -----------------------------------------

// "%Y-%m-%d %H:%M:%S" exactly, as datetime('now') writes it: fractional
// seconds, a "T" or a zone are refused.
Result<Timestamp, DateParseError> parse_db_timestamp(std::string_view text);

// Each reads one column of the statement's current row. NULL or another
// storage class where TEXT is required is a type mismatch; a text that does
// not parse is a conversion failure at that column carrying the parser's
// message. The optional readers give nullopt for NULL.
Result<Date, SqlError> read_date_column(const Statement& row, int column);
Result<std::optional<Date>, SqlError> read_optional_date_column(const Statement& row, int column);
Result<Decimal, SqlError> read_decimal_column(const Statement& row, int column);
// The one form in which this system writes each kind of text: "YYYY-MM-DD",
// and Decimal::to_string's plain digits (a mantissa of up to 29 digits that
// fits 96 bits, scale at most 28). Nullopt for any other text, which the
// general parsers then read; what these accept, those read to the same value.
std::optional<Date> canonical_date(std::string_view text);
std::optional<Decimal> canonical_decimal(std::string_view text);
Result<std::optional<Decimal>, SqlError> read_optional_decimal_column(const Statement& row, int column);
Result<Timestamp, SqlError> read_timestamp_column(const Statement& row, int column);
Result<std::optional<Timestamp>, SqlError> read_optional_timestamp_column(const Statement& row, int column);

// Enumeration columns: a text that is none of the stored texts is a
// conversion failure whose cause is a ColumnParseError. The columns default
// to where each enumeration stands in its own table's row.
Result<InstrumentType, SqlError> read_instrument_type_column(const Statement& row, int column = 7);
Result<SourceType, SqlError> read_source_type_column(const Statement& row, int column = 1);
Result<ActionType, SqlError> read_action_type_column(const Statement& row, int column = 2);
Result<BacktestStatus, SqlError> read_backtest_status_column(const Statement& row, int column = 3);
// Column 6 of a backtests row.
Result<StrategyType, SqlError> parse_strategy_type(const Statement& row);

// is_favorite and allow_short are read as 32-bit integers, non-zero true,
// so a value outside that range fails instead of reading as true.
Result<bool, SqlError> read_bool32_column(const Statement& row, int column);

// Steps `query` to its end, mapping each row; the first failure (of a step or
// of a row) is returned and no partial list is.
template <class Mapper>
auto collect_rows(Statement& query, Mapper&& map_row)
    -> Result<std::vector<typename std::invoke_result_t<Mapper&, const Statement&>::value_type>, SqlError> {
    using Row = typename std::invoke_result_t<Mapper&, const Statement&>::value_type;
    std::vector<Row> rows;
    for (;;) {
        KV_TRY(bool more, query.step());
        if (!more) return rows;
        KV_TRY(Row row, map_row(static_cast<const Statement&>(query)));
        rows.push_back(std::move(row));
    }
}

// One step of a running query: the next mapped row, nullopt at the end, or
// the first failure.
template <class Mapper>
auto next_row(Statement& query, Mapper&& map_row)
    -> Result<std::optional<typename std::invoke_result_t<Mapper&, const Statement&>::value_type>, SqlError> {
    using Row = typename std::invoke_result_t<Mapper&, const Statement&>::value_type;
    KV_TRY(bool more, query.step());
    if (!more) return std::optional<Row>();
    KV_TRY(Row row, map_row(static_cast<const Statement&>(query)));
    return std::optional<Row>(std::move(row));
}

// Binds a date as its "%Y-%m-%d" text and a decimal as its plain text, scale
// kept; absent values as NULL.
Result<void, SqlError> bind_date(Statement& st, int index, const Date& d);
Result<void, SqlError> bind_date(Statement& st, int index, const std::optional<Date>& d);
Result<void, SqlError> bind_decimal(Statement& st, int index, const Decimal& d);
Result<void, SqlError> bind_decimal(Statement& st, int index, const std::optional<Decimal>& d);

}  // namespace kovalo::db
