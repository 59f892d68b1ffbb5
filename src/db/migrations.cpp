// The migration list and its runner. A column-adding migration cannot run
// twice (the column would already exist), which is why the runner records
// each migration in the same transaction that applies it.
#include "db/migrations.h"

#include <array>
#include <string>

namespace kovalo::db {

namespace {

// The tables as of version 1. A database already past that version does not run this text again,
// so a change made here would reach new databases only; columns added later come from the
// migrations below. The UNIQUE constraints carry behaviour too: the upserts of instruments and
// corporate actions name them as conflict targets.
constexpr std::string_view kInitialSchema = R"sql(
CREATE TABLE IF NOT EXISTS instruments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    market_code TEXT,
    market_name TEXT,
    sector_code TEXT,
    sector_name TEXT,
    instrument_type TEXT NOT NULL DEFAULT 'stock',
    listed_at TEXT,
    delisted_at TEXT,
    is_active INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS idx_instruments_code ON instruments(code);
CREATE INDEX IF NOT EXISTS idx_instruments_name ON instruments(name);

CREATE TABLE IF NOT EXISTS data_sources (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_type TEXT NOT NULL,
    source_name TEXT NOT NULL,
    config_json TEXT,
    priority INTEGER NOT NULL DEFAULT 1,
    last_synced_at TEXT,
    is_enabled INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS corporate_actions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    instrument_id INTEGER NOT NULL REFERENCES instruments(id),
    action_type TEXT NOT NULL,
    effective_date TEXT NOT NULL,
    ratio TEXT,
    cash_amount TEXT,
    source_id INTEGER NOT NULL REFERENCES data_sources(id),
    imported_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(instrument_id, effective_date, action_type)
);
CREATE INDEX IF NOT EXISTS idx_corporate_actions_instrument ON corporate_actions(instrument_id, effective_date);

CREATE TABLE IF NOT EXISTS daily_prices_raw (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    instrument_id INTEGER NOT NULL REFERENCES instruments(id),
    date TEXT NOT NULL,
    open TEXT NOT NULL,
    high TEXT NOT NULL,
    low TEXT NOT NULL,
    close TEXT NOT NULL,
    volume INTEGER NOT NULL,
    source_id INTEGER NOT NULL REFERENCES data_sources(id),
    imported_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(instrument_id, date)
);
CREATE INDEX IF NOT EXISTS idx_daily_prices_raw_date ON daily_prices_raw(instrument_id, date);

CREATE TABLE IF NOT EXISTS daily_prices_adjusted (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    instrument_id INTEGER NOT NULL REFERENCES instruments(id),
    date TEXT NOT NULL,
    adj_open TEXT NOT NULL,
    adj_high TEXT NOT NULL,
    adj_low TEXT NOT NULL,
    adj_close TEXT NOT NULL,
    adj_volume INTEGER NOT NULL,
    UNIQUE(instrument_id, date)
);
CREATE INDEX IF NOT EXISTS idx_daily_prices_adjusted_date ON daily_prices_adjusted(instrument_id, date);

CREATE TABLE IF NOT EXISTS index_daily_prices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    index_code TEXT NOT NULL,
    date TEXT NOT NULL,
    open TEXT NOT NULL,
    high TEXT NOT NULL,
    low TEXT NOT NULL,
    close TEXT NOT NULL,
    source_id INTEGER NOT NULL REFERENCES data_sources(id),
    UNIQUE(index_code, date)
);
CREATE INDEX IF NOT EXISTS idx_index_daily_prices_date ON index_daily_prices(index_code, date);

CREATE TABLE IF NOT EXISTS backtests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    from_date TEXT NOT NULL,
    to_date TEXT NOT NULL,
    strategy_type TEXT NOT NULL,
    params_json TEXT NOT NULL,
    initial_cash TEXT NOT NULL,
    commission_json TEXT NOT NULL DEFAULT '{}',
    slippage_json TEXT NOT NULL DEFAULT '{}',
    engine_version TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    completed_at TEXT
);

CREATE TABLE IF NOT EXISTS backtest_results (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    backtest_id INTEGER NOT NULL UNIQUE REFERENCES backtests(id),
    total_return TEXT NOT NULL,
    cagr TEXT NOT NULL,
    max_drawdown TEXT NOT NULL,
    win_rate TEXT NOT NULL,
    trade_count INTEGER NOT NULL,
    sharpe_ratio TEXT NOT NULL,
    profit_factor TEXT NOT NULL,
    benchmark_return TEXT,
    excess_return TEXT
);

CREATE TABLE IF NOT EXISTS backtest_trades (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    backtest_id INTEGER NOT NULL REFERENCES backtests(id),
    instrument_id INTEGER NOT NULL REFERENCES instruments(id),
    entry_date TEXT NOT NULL,
    exit_date TEXT,
    entry_price TEXT NOT NULL,
    exit_price TEXT,
    quantity INTEGER NOT NULL,
    net_profit TEXT
);
CREATE INDEX IF NOT EXISTS idx_backtest_trades_backtest ON backtest_trades(backtest_id);
)sql";

// SQLite adds a NOT NULL column only with a default that is not NULL. Results stored earlier
// thereby read as empty JSON arrays.
constexpr std::string_view kAddEquityCurve = R"sql(
ALTER TABLE backtest_results ADD COLUMN equity_curve_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE backtest_results ADD COLUMN equity_curve_dates_json TEXT NOT NULL DEFAULT '[]';
)sql";

// The primary key allows one row per key. The default fills updated_at on insert only; an UPDATE
// has to set it itself.
constexpr std::string_view kAddSettings = R"sql(
CREATE TABLE IF NOT EXISTS user_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql";

// Older runs stored one strategy's parameters; wrap each in a one-strategy
// composition. Runs that already are compositions, and texts that are not
// JSON at all, are left as they are.
constexpr std::string_view kMigrateParamsJson = R"sql(
UPDATE backtests
SET params_json = json_object('strategies', json_array(json(params_json)), 'combining_mode', 'Unanimous')
WHERE strategy_type != 'combined'
  AND json_valid(params_json)
  AND json_extract(params_json, '$.strategies') IS NULL;
)sql";

// Trades already stored become 'long' through the default.
constexpr std::string_view kAddTradeDirection = R"sql(
ALTER TABLE backtest_trades ADD COLUMN direction TEXT NOT NULL DEFAULT 'long';
)sql";

// Runs already stored take a lot size of 1 and a validity of 0 from these defaults.
constexpr std::string_view kAddExecutionFields = R"sql(
ALTER TABLE backtests ADD COLUMN lot_size INTEGER NOT NULL DEFAULT 1;
ALTER TABLE backtests ADD COLUMN order_validity_days INTEGER NOT NULL DEFAULT 0;
)sql";

// Runs stored earlier get 0, which matches no instrument, since the ids SQLite assigns start at 1.
// The column has no REFERENCES clause, so no foreign key stops the deletion of an instrument that
// a run names here; the orphan clean-up in data_sources.cpp therefore checks backtests explicitly.
constexpr std::string_view kAddBacktestInstrumentId = R"sql(
ALTER TABLE backtests ADD COLUMN instrument_id INTEGER NOT NULL DEFAULT 0;
)sql";

constexpr std::string_view kAddTagsMemo = R"sql(
ALTER TABLE backtests ADD COLUMN tags TEXT NOT NULL DEFAULT '';
ALTER TABLE backtests ADD COLUMN memo TEXT NOT NULL DEFAULT '';
)sql";

// Kept as text like the other figures of a result. In results from before this migration '0' is
// merely the default and cannot be told from a computed zero.
constexpr std::string_view kAddAvgProfitLoss = R"sql(
ALTER TABLE backtest_results ADD COLUMN avg_profit TEXT NOT NULL DEFAULT '0';
ALTER TABLE backtest_results ADD COLUMN avg_loss TEXT NOT NULL DEFAULT '0';
)sql";

constexpr std::string_view kAddFavorite = R"sql(
ALTER TABLE backtests ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0;
)sql";

// Runs from before this column are marked 'none'.
constexpr std::string_view kAddAdjustmentMethod = R"sql(
ALTER TABLE backtests ADD COLUMN adjustment_method TEXT NOT NULL DEFAULT 'none';
)sql";

// SQLite cannot drop a NOT NULL constraint in place, so the table is rebuilt.
// The AUTOINCREMENT counter lives in sqlite_sequence under the table's name
// and would otherwise restart from the highest id still present: ids of
// actions deleted at the top of the range would then be handed out again.
// The new table takes over the old counter before the old table is dropped.
constexpr std::string_view kCorporateActionNullableSource = R"sql(
CREATE TABLE corporate_actions_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    instrument_id INTEGER NOT NULL REFERENCES instruments(id),
    action_type TEXT NOT NULL,
    effective_date TEXT NOT NULL,
    ratio TEXT,
    cash_amount TEXT,
    source_id INTEGER REFERENCES data_sources(id),
    imported_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(instrument_id, effective_date, action_type)
);
INSERT INTO corporate_actions_new SELECT * FROM corporate_actions;
UPDATE sqlite_sequence
SET seq = MAX(seq, COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'corporate_actions'), 0))
WHERE name = 'corporate_actions_new';
INSERT INTO sqlite_sequence (name, seq)
SELECT 'corporate_actions_new', seq FROM sqlite_sequence
WHERE name = 'corporate_actions'
  AND NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'corporate_actions_new');
DROP TABLE corporate_actions;
ALTER TABLE corporate_actions_new RENAME TO corporate_actions;
CREATE INDEX IF NOT EXISTS idx_corporate_actions_instrument ON corporate_actions(instrument_id, effective_date);
)sql";

// Nullable, unlike the columns of kAddEquityCurve: earlier results hold NULL here and not an empty
// array, so a reader has to handle both columns being absent.
constexpr std::string_view kAddBenchmarkCurve = R"sql(
ALTER TABLE backtest_results ADD COLUMN benchmark_equity_curve_json TEXT;
ALTER TABLE backtest_results ADD COLUMN benchmark_equity_dates_json TEXT;
)sql";

// Earlier runs get the AllIn text with both amounts null, no short selling, and NULL for the
// take-profit, stop-loss and order type. SQLite applies the default to every row that lacks the
// value, so the JSON must stay in the form its reader accepts.
constexpr std::string_view kAddExecutionSettings = R"sql(
ALTER TABLE backtests ADD COLUMN position_sizing_json TEXT NOT NULL DEFAULT '{"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null}';
ALTER TABLE backtests ADD COLUMN take_profit_pct TEXT;
ALTER TABLE backtests ADD COLUMN stop_loss_pct TEXT;
ALTER TABLE backtests ADD COLUMN order_type_json TEXT;
ALTER TABLE backtests ADD COLUMN allow_short INTEGER NOT NULL DEFAULT 0;
)sql";

// Trades stored before this migration hold NULL, so absent legs are a normal case for a reader.
constexpr std::string_view kAddTradeLegs = R"sql(
ALTER TABLE backtest_trades ADD COLUMN legs_json TEXT;
)sql";

// Version 16 does nothing, but its number stays taken and is recorded like
// any other, so that the numbering of stored databases is unchanged.
constexpr std::string_view kReserved16 = "";

// NULL in every result stored before this migration.
constexpr std::string_view kAddWarmupWarning = R"sql(
ALTER TABLE backtest_results ADD COLUMN warmup_warning TEXT;
)sql";

// Must stay in ascending order of version, because the runner walks it from front to back. A new
// migration goes at the end with the next number, and the array size grows with it; one given a
// number below the highest recorded version would be skipped in that database. Only the version
// decides what runs, while the name is kept for the record and for error messages.
constexpr std::array<SchemaMigration, 17> kMigrations{{
    {"initial_schema", kInitialSchema, 1},
    {"add_equity_curve", kAddEquityCurve, 2},
    {"add_settings", kAddSettings, 3},
    {"migrate_params_json", kMigrateParamsJson, 4},
    {"add_trade_direction", kAddTradeDirection, 5},
    {"add_execution_fields", kAddExecutionFields, 6},
    {"add_backtest_instrument_id", kAddBacktestInstrumentId, 7},
    {"add_tags_memo", kAddTagsMemo, 8},
    {"add_avg_profit_loss", kAddAvgProfitLoss, 9},
    {"add_favorite", kAddFavorite, 10},
    {"add_adjustment_method", kAddAdjustmentMethod, 11},
    {"corporate_action_nullable_source", kCorporateActionNullableSource, 12},
    {"add_benchmark_curve", kAddBenchmarkCurve, 13},
    {"add_execution_settings", kAddExecutionSettings, 14},
    {"add_trade_legs", kAddTradeLegs, 15},
    {"reserved_16", kReserved16, 16},
    {"add_warmup_warning", kAddWarmupWarning, 17},
}};

// Run at every start, hence IF NOT EXISTS. The primary key lets a version be recorded only once: a
// second attempt fails at the insert, and its transaction is rolled back. The leading underscore
// keeps the table out of count_schema_tables.
constexpr std::string_view kCreateMigrationsTable = R"sql(
CREATE TABLE IF NOT EXISTS _migrations (
    version INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    applied_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql";

std::string version_text(const SchemaMigration& m) { return std::to_string(m.version); }

// Runs the SQL, its record and the commit as one unit. SQLite's schema changes are transactional,
// so when the second ALTER TABLE of a migration fails, the first is undone as well and the version
// stays unrecorded. Failures become Migration errors that name the version and the step.
Result<void, AppError> apply_one(Connection& conn, const SchemaMigration& m) {
    // Kept as a Result and tested by hand: KV_TRY would pass the SqlError on as a Database error
    // without the version number. The guard lives inside `tx` until the function returns.
    auto tx = TransactionGuard::begin(conn);
    if (!tx.ok())
        return fail(AppError::migration("Failed to begin transaction for migration " + version_text(m) + ": " +
                                        tx.error().text()));
    // From here an early return leaves the guard to roll the migration back.
    if (auto r = conn.exec(m.sql); !r.ok())
        return fail(AppError::migration("Failed to apply migration " + version_text(m) + " (" + std::string(m.name) +
                                        "): " + r.error().text()));

    // A lambda called on the spot gives KV_TRY a function to return from, so a failure to prepare,
    // bind or run ends up in one Result and gets one message. It also ends the statement's life
    // before the commit.
    auto record = [&]() -> Result<void, SqlError> {
        KV_TRY(Statement st, conn.prepare("INSERT INTO _migrations (version, name) VALUES (?1, ?2)"));
        KV_TRY_VOID(st.bind_all(m.version, m.name));
        return st.run();
    }();
    if (!record.ok())
        return fail(AppError::migration("Failed to record migration " + version_text(m) + " (" + std::string(m.name) +
                                        "): " + record.error().text()));

    // Until this succeeds nothing of the migration lasts, its record included.
    if (auto r = tx->commit(); !r.ok())
        return fail(AppError::migration("Failed to commit migration " + version_text(m) + ": " + r.error().text()));
    return {};
}

}  // namespace

// The span points into a constant array that lives as long as the program, so callers may keep it.
std::span<const SchemaMigration> schema_migrations() { return kMigrations; }

Result<void, AppError> run_migrations(Connection& conn) { return run_migrations(conn, kMigrations); }

// Brings the database up to the end of the given list and can be called at every start: when
// nothing is newer than the recorded version, it changes nothing. The overload that takes a list
// lets a caller run another set of migrations, which must be ascending too.
Result<void, AppError> run_migrations(Connection& conn, std::span<const SchemaMigration> migrations) {
    // Has to come first, as the query below would fail on a new database without this table.
    KV_TRY_VOID(conn.exec(kCreateMigrationsTable));
    // MAX over an empty table yields one row holding NULL, which COALESCE turns into 0, so a new
    // database starts with version 1.
    KV_TRY(Statement st, conn.prepare("SELECT COALESCE(MAX(version), 0) FROM _migrations"));
    KV_TRY_VOID(st.step_row());
    // Read once: a version missing below the highest one is not filled in
    // later, since the migrations are not written to run out of order.
    KV_TRY(int32_t current, st.read_i32(0));
    // The query was stepped only once and is still open. Assigning an empty statement releases it
    // before the migrations begin, since SQLite refuses to drop a table while a read is active on
    // the same connection, and version 12 drops one.
    st = Statement();

    for (const SchemaMigration& m : migrations) {
        // With 15 recorded, versions 1 to 15 are skipped and 16 and 17 run. Each has its own
        // transaction, so if 17 fails, 16 stays applied and the next start resumes at 17.
        if (m.version <= current) continue;
        KV_TRY_VOID(apply_one(conn, m));
    }
    return {};
}

// Counts tables whose name does not begin with an underscore, which excludes _migrations. SQLite's
// own sqlite_sequence, created for the AUTOINCREMENT keys, is listed in sqlite_master and counts:
// the full migration list gives nine tables from version 1, user_settings and sqlite_sequence, 11
// in all.
Result<int64_t, AppError> count_schema_tables(Connection& conn) {
    // substr, not LIKE: in a LIKE pattern "_" stands for any character, so
    // NOT LIKE '_%' would leave out every table.
    KV_TRY(Statement st, conn.prepare("SELECT count(*) FROM sqlite_master "
                                      "WHERE type = 'table' AND substr(name, 1, 1) <> '_'"));
    KV_TRY_VOID(st.step_row());
    KV_TRY(const int64_t tables, st.read_i64(0));
    return tables;
}

}  // namespace kovalo::db
