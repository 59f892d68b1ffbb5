// Stored texts of the enumerations and the column readers. See records.h.
#include "db/records.h"

#include <cstddef>

namespace kovalo::db {

namespace {

// Translates between the texts kept in database columns and the enumerations, dates, timestamps
// and decimals of the records. Enumerations go through constant tables, indexed by ordinal when
// writing and searched by text when reading. The date, timestamp and decimal column readers first
// try a strict parser for the canonical form, then the general parser, and a text both refuse
// becomes a SqlError carrying the column index. The optional readers test for NULL and then hand
// over to the required ones; the binders go the other way, from value to text or NULL.
struct Names {
    std::string_view stored;
};

// Entry i must belong to the enumerator with ordinal i and to element i of kAllInstrumentTypes,
// since one direction indexes by ordinal and the other pairs the arrays by position. Too many
// entries fail to compile, but a forgotten one compiles and leaves an empty text. The same holds
// for the three tables below.
constexpr std::array<Names, kAllInstrumentTypes.size()> kInstrumentTypeNames = {{
    {"stock"},
    {"etf"},
    {"reit"},
    {"other"},
}};

constexpr std::array<Names, kAllActionTypes.size()> kActionTypeNames = {{
    {"split"},
    {"reverse_split"},
    {"dividend"},
}};

constexpr std::array<Names, kAllBacktestStatuses.size()> kBacktestStatusNames = {{
    {"pending"},
    {"running"},
    {"completed"},
    {"failed"},
    {"cancelled"},
}};

// "combined" has to stay at index 4, the ordinal of StrategyType::Combined; swapping two entries
// would make stored rows read back as another strategy.
constexpr std::array<Names, kAllStrategyTypes.size()> kStrategyTypeNames = {{
    {"moving_average_cross"},
    {"breakout"},
    {"rsi_reversal"},
    {"bollinger_bands"},
    {"combined"},
    {"deviation_rate"},
    {"buy_and_hold"},
    {"periodic_buy"},
    {"macd"},
    {"stochastic"},
    {"donchian_breakout"},
}};

// The shared N makes a value list and a name table of different lengths a compile error. For
// instrument types, "reit" matches at index 2 and gives Reit, while "REIT" matches nothing and
// gives "Unknown instrument type: REIT".
template <class E, std::size_t N>
Result<E, std::string> parse_stored(std::string_view text, const std::array<E, N>& values,
                                    const std::array<Names, N>& names, std::string_view what) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i].stored == text) return values[i];
    }
    std::string message = "Unknown ";
    message += what;
    message += ": ";
    message += text;
    return fail(std::move(message));
}

// Reads an enumeration column as text, then matches it; an unknown text
// becomes a conversion failure at that column.
template <class Parse>
auto read_enum_column(const Statement& row, int column, Parse&& parse)
    -> Result<typename std::invoke_result_t<Parse&, std::string_view>::value_type, SqlError> {
    // A failed read, such as NULL in the column, returns from here, so parse is called only with a
    // text that was really there.
    KV_TRY(std::string_view text, row.read_text_view(column));
    auto parsed = parse(text);
    if (!parsed.ok()) {
        ColumnParseError cause{std::move(parsed).error()};
        return fail(SqlError::conversion(column, StorageClass::Text, cause.text()));
    }
    return *parsed;
}

// "%Y-%m-%d" into a fixed buffer: the bulk price writes bind one per row.
std::string_view date_text(const Date& d, char (&buf)[10], std::string& fallback) {
    const int y = static_cast<int>(d.year());
    const unsigned m = static_cast<unsigned>(d.month());
    const unsigned day = static_cast<unsigned>(d.day());
    // The digit arithmetic below holds only for a four-digit year and two-digit month and day:
    // year 10000 would make the first character '0' + 10, which is ':'. Such dates take the slower
    // formatter.
    if (y < 0 || y > 9999 || m > 99 || day > 99) {
        // The text goes into the caller's string because a view of a local one would dangle on
        // return.
        fallback = format_date(d);
        return fallback;
    }
    // For 2024 the four steps give 2, 20 % 10 = 0, 202 % 10 = 2 and 4.
    buf[0] = static_cast<char>('0' + y / 1000);
    buf[1] = static_cast<char>('0' + y / 100 % 10);
    buf[2] = static_cast<char>('0' + y / 10 % 10);
    buf[3] = static_cast<char>('0' + y % 10);
    buf[4] = '-';
    buf[5] = static_cast<char>('0' + m / 10);
    buf[6] = static_cast<char>('0' + m % 10);
    buf[7] = '-';
    buf[8] = static_cast<char>('0' + day / 10);
    buf[9] = static_cast<char>('0' + day % 10);
    // No terminating zero is written, so the text is only usable with the length the view carries.
    return std::string_view(buf, sizeof buf);
}

// Reading a price series parses four decimals, a date and a timestamp per
// row, which the general parsers make the larger part of a read. The texts
// this system writes always have one canonical form, so the readers take
// that form directly and leave every other text to the general parser. Each
// fast path accepts only texts the general parser reads to the same value.

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks nothing itself: both characters must already have passed is_digit. "07" gives 0 * 10 + 7
// = 7.
unsigned two_digits(const char* p) { return static_cast<unsigned>((p[0] - '0') * 10 + (p[1] - '0')); }

}  // namespace

// "YYYY-MM-DD" with every digit in place and a real calendar day.
std::optional<Date> canonical_date(std::string_view t) {
    // The length is tested first, which keeps the fixed positions read here and below inside the
    // text.
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!is_digit(t[i])) return std::nullopt;
    const int y = static_cast<int>(two_digits(t.data()) * 100 + two_digits(t.data() + 2));
    const unsigned m = two_digits(t.data() + 5), day = two_digits(t.data() + 8);
    // The calendar's own test, without the library's general one.
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the table lookup, where month 0 or 13 would index outside kDays.
    if (m < 1 || m > 12 || day < 1) return std::nullopt;
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    // 2024-02-29 passes because the limit becomes 28 + 1; 1900-02-29 does not, as 1900 divides by
    // 100 but not by 400.
    if (day > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
    return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(day)};
}

namespace {

// "YYYY-MM-DD HH:MM:SS" as datetime('now') writes it.
std::optional<Timestamp> canonical_timestamp(std::string_view t) {
    // The two dashes are not tested here; canonical_date checks them with the first ten
    // characters.
    if (t.size() != 19 || t[10] != ' ' || t[13] != ':' || t[16] != ':') return std::nullopt;
    for (size_t i : {11, 12, 14, 15, 17, 18})
        if (!is_digit(t[i])) return std::nullopt;
    auto d = canonical_date(t.substr(0, 10));
    if (!d) return std::nullopt;
    const unsigned h = two_digits(t.data() + 11), m = two_digits(t.data() + 14), s = two_digits(t.data() + 17);
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    return Timestamp{std::chrono::sys_days{*d}} + std::chrono::hours{h} + std::chrono::minutes{m} +
           std::chrono::seconds{s};
}

}  // namespace

// An optional "-", integer digits, and optionally "." and fraction digits.
// Up to 29 digits whose mantissa fits 96 bits at a scale of at most 28: the
// general parser reads such a text without rounding, to this same value.
std::optional<Decimal> canonical_decimal(std::string_view t) {
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) t.remove_prefix(1);
    // Taken after the sign is removed, so a lone "-" is refused and 30 characters leave room for
    // 29 digits and a point.
    if (t.empty() || t.size() > 30) return std::nullopt;
    // The first 19 digits in 64 bits, any further ones in 128.
    uint64_t head = 0;
    Decimal::Mantissa mantissa = 0;
    size_t digits = 0, int_digits = 0;
    bool point = false;
    for (char c : t) {
        if (is_digit(c)) {
            const unsigned d = static_cast<unsigned>(c - '0');
            // Nineteen digits stay below 10^19, which fits 64 bits. The twentieth digit starts the
            // wide mantissa from head, and later ones extend it.
            if (digits < 19)
                head = head * 10 + d;
            else
                mantissa = (digits == 19 ? Decimal::Mantissa(head) : mantissa) * 10 + d;
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
            int_digits = digits;
        } else {
            return std::nullopt;
        }
    }
    if (!point) int_digits = digits;
    const size_t scale = digits - int_digits;
    // Refuses forms such as ".5" (no integer digit) and "5." (a point with no fraction). "12.50"
    // passes with 4 digits, 2 of them integer, so mantissa 1250 at scale 2 and the trailing zero
    // is kept.
    if (digits > 29 || int_digits == 0 || (point && scale == 0) || scale > Decimal::kMaxScale) return std::nullopt;
    // Up to 19 digits the wide mantissa is still 0, so head has to be used. The 96-bit limit is
    // not tested above: 29 digits can exceed 2^96, about 7.9 * 10^28, so that case rests on
    // from_parts.
    return Decimal::from_parts(digits <= 19 ? Decimal::Mantissa(head) : mantissa, static_cast<uint32_t>(scale),
                               negative);
}

// The ordinal is used without a range check, so t must be a declared enumerator. The view points
// at a string literal and stays valid for the whole run.
std::string_view instrument_type_stored_text(InstrumentType t) {
    return kInstrumentTypeNames[static_cast<std::size_t>(t)].stored;
}
std::string_view action_type_stored_text(ActionType t) { return kActionTypeNames[static_cast<std::size_t>(t)].stored; }
std::string_view backtest_status_stored_text(BacktestStatus s) {
    return kBacktestStatusNames[static_cast<std::size_t>(s)].stored;
}
std::string_view strategy_type_stored_text(StrategyType t) {
    return kStrategyTypeNames[static_cast<std::size_t>(t)].stored;
}

Result<InstrumentType, std::string> parse_instrument_type(std::string_view text) {
    return parse_stored(text, kAllInstrumentTypes, kInstrumentTypeNames, "instrument type");
}
Result<ActionType, std::string> parse_action_type(std::string_view text) {
    return parse_stored(text, kAllActionTypes, kActionTypeNames, "action type");
}
Result<BacktestStatus, std::string> parse_backtest_status(std::string_view text) {
    return parse_stored(text, kAllBacktestStatuses, kBacktestStatusNames, "backtest status");
}
Result<StrategyType, std::string> parse_strategy_type_text(std::string_view text) {
    return parse_stored(text, kAllStrategyTypes, kStrategyTypeNames, "strategy type");
}

Result<Timestamp, DateParseError> parse_db_timestamp(std::string_view text) {
    return parse_timestamp(text, "%Y-%m-%d %H:%M:%S");
}

Result<Date, SqlError> read_date_column(const Statement& row, int column) {
    KV_TRY(std::string_view text, row.read_text_view(column));
    // Nullopt here means only "not in canonical form", so the text goes on to the general parser,
    // and only that one's refusal is an error.
    if (auto fast = canonical_date(text)) return *fast;
    auto d = parse_date(text, "%Y-%m-%d");
    if (!d.ok()) return fail(SqlError::conversion(column, StorageClass::Text, std::string(date_parse_error_text(d.error()))));
    return *d;
}

Result<std::optional<Date>, SqlError> read_optional_date_column(const Statement& row, int column) {
    // NULL must be caught before read_date_column, which treats it as a type mismatch.
    if (row.is_null(column)) return std::optional<Date>();
    KV_TRY(Date d, read_date_column(row, column));
    return std::optional<Date>(d);
}

Result<Decimal, SqlError> read_decimal_column(const Statement& row, int column) {
    KV_TRY(std::string_view text, row.read_text_view(column));
    if (auto fast = canonical_decimal(text)) return *fast;
    auto d = Decimal::parse_plain(text);
    // parse_plain gives no reason for a refusal, so the message is built here and quotes the
    // stored text.
    if (!d) return fail(SqlError::conversion(column, StorageClass::Text, "invalid decimal text: " + std::string(text)));
    return *d;
}

Result<std::optional<Decimal>, SqlError> read_optional_decimal_column(const Statement& row, int column) {
    if (row.is_null(column)) return std::optional<Decimal>();
    KV_TRY(Decimal d, read_decimal_column(row, column));
    return std::optional<Decimal>(d);
}

Result<Timestamp, SqlError> read_timestamp_column(const Statement& row, int column) {
    KV_TRY(std::string_view text, row.read_text_view(column));
    if (auto fast = canonical_timestamp(text)) return *fast;
    auto t = parse_db_timestamp(text);
    if (!t.ok()) return fail(SqlError::conversion(column, StorageClass::Text, std::string(date_parse_error_text(t.error()))));
    return *t;
}

Result<std::optional<Timestamp>, SqlError> read_optional_timestamp_column(const Statement& row, int column) {
    if (row.is_null(column)) return std::optional<Timestamp>();
    KV_TRY(Timestamp t, read_timestamp_column(row, column));
    return std::optional<Timestamp>(t);
}

Result<InstrumentType, SqlError> read_instrument_type_column(const Statement& row, int column) {
    return read_enum_column(row, column, parse_instrument_type);
}

// The one enumeration here whose parser lives with the adapters, so its texts are not in the
// tables above.
Result<SourceType, SqlError> read_source_type_column(const Statement& row, int column) {
    return read_enum_column(row, column, adapters::parse_source_type);
}

Result<ActionType, SqlError> read_action_type_column(const Statement& row, int column) {
    return read_enum_column(row, column, parse_action_type);
}

Result<BacktestStatus, SqlError> read_backtest_status_column(const Statement& row, int column) {
    return read_enum_column(row, column, parse_backtest_status);
}

// The column is fixed, so a SELECT read through this must keep the strategy type as its seventh
// column.
Result<StrategyType, SqlError> parse_strategy_type(const Statement& row) {
    return read_enum_column(row, 6, parse_strategy_type_text);
}

Result<bool, SqlError> read_bool32_column(const Statement& row, int column) {
    KV_TRY(int32_t v, row.read_i32(column));
    return v != 0;
}

Result<void, SqlError> bind_date(Statement& st, int index, const Date& d) {
    char buf[10];
    std::string fallback;
    // The view points into buf or fallback, both gone when this function returns, so neither may
    // become a temporary inside date_text.
    return st.bind(index, date_text(d, buf, fallback));
}

Result<void, SqlError> bind_date(Statement& st, int index, const std::optional<Date>& d) {
    if (!d) return st.bind(index, nullptr);
    // Dereferencing selects the overload for a plain Date, so this does not call itself.
    return bind_date(st, index, *d);
}

Result<void, SqlError> bind_decimal(Statement& st, int index, const Decimal& d) {
    // The temporary string lives until the end of the full expression, which covers the bind call;
    // a view stored in a variable first would dangle.
    return st.bind(index, std::string_view(d.to_string()));
}

Result<void, SqlError> bind_decimal(Statement& st, int index, const std::optional<Decimal>& d) {
    if (!d) return st.bind(index, nullptr);
    return bind_decimal(st, index, *d);
}

}  // namespace kovalo::db
