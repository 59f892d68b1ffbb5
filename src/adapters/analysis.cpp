// The diagnosis of a parsed price file and its shared price checks. See analysis.h.
#include "adapters/analysis.h"

#include <algorithm>
#include <chrono>

#include "core/date.h"

namespace kovalo::adapters {

namespace {

// A gap of this many missing weekdays or more is worth telling the user:
// fewer is an ordinary holiday or a long weekend.
constexpr std::int64_t kMinGapBusinessDays = 5;

bool is_weekday(std::chrono::sys_days d) {
    const std::chrono::weekday w{d};
    return w != std::chrono::Saturday && w != std::chrono::Sunday;
}

// Monday-to-Friday days strictly between a and b (a < b). Counted by whole
// weeks so that dates far apart cost nothing extra.
std::int64_t business_days_between(const Date& a, const Date& b) {
    // The day after `a` opens the stretch; `b` itself is left out by the -1 below. Neighbouring
    // dates give a span of 0.
    const std::chrono::sys_days first = std::chrono::sys_days{a} + std::chrono::days{1};
    const std::int64_t span = days_between(a, b) - 1;
    if (span <= 0) return 0;
    // Any seven days in a row hold five weekdays, whichever day they start on. From a Monday to
    // the Monday two weeks later the span is 13: one week gives 5, and the remaining Tuesday to
    // Sunday add 4, making 9.
    std::int64_t count = span / 7 * 5;
    const std::chrono::sys_days rest = first + std::chrono::days{span / 7 * 7};
    for (std::int64_t i = 0; i < span % 7; ++i) {
        if (is_weekday(rest + std::chrono::days{i})) ++count;
    }
    return count;
}

}  // namespace

// Passing both price tests also puts low at or below high, so that pair needs no test of its own.
// A row breaking several rules reports just the first.
std::optional<std::string> check_ohlc(const ParsedPriceRow& row) {
    if (row.low > row.open || row.low > row.close) {
        return "Low (" + row.low.to_string() + ") must be <= Open (" + row.open.to_string() + ") and Close (" +
               row.close.to_string() + ")";
    }
    if (row.high < row.open || row.high < row.close) {
        return "High (" + row.high.to_string() + ") must be >= Open (" + row.open.to_string() + ") and Close (" +
               row.close.to_string() + ")";
    }
    if (row.volume < 0) return "Volume (" + std::to_string(row.volume) + ") must be >= 0";
    return std::nullopt;
}

std::optional<std::string> next_ohlc_warning(std::span<const ParsedPriceRow> rows, std::size_t& position) {
    while (position < rows.size()) {
        // Moving on before the check is what lets a caller's loop end: otherwise the next call
        // would report the same row again.
        const ParsedPriceRow& row = rows[position++];
        if (auto message = check_ohlc(row)) return format_date(row.date) + ": " + *message;
    }
    return std::nullopt;
}

std::string_view source_display_name(SourceType type) {
    switch (type) {
        case SourceType::SbiHyperSbi2: return "SBI HYPER SBI 2";
        case SourceType::RakutenMarketSpeed2: return "楽天 MarketSpeed II";
        case SourceType::YahooFinanceVip: return "Yahoo!ファイナンス VIP倶楽部";
        case SourceType::InvestingCom: return "Investing.com";
        case SourceType::YahooFinanceUs: return "Yahoo Finance (US)";
        case SourceType::CustomCsv: return "Custom CSV";
    }
    // Reached only by a value outside the enumerators.
    return "Custom CSV";
}

ImportAnalysis analyze_import(const ParsedCsv& parsed) {
    ImportAnalysis out;
    out.detected_format = std::string(source_display_name(parsed.source_type));
    // Stays empty when the source type implies no market.
    if (auto market = source_market_code(parsed.source_type)) out.estimated_market = std::string(*market);
    out.has_adjusted_prices = parsed.adjusted_closes.has_value();

    // Sorted as a copy, because the rows may run in either direction and the price warnings below
    // must keep row order.
    std::vector<Date> dates;
    dates.reserve(parsed.rows.size());
    for (const ParsedPriceRow& row : parsed.rows) dates.push_back(row.date);
    std::sort(dates.begin(), dates.end());
    if (!dates.empty()) out.date_range.emplace(format_date(dates.front()), format_date(dates.back()));

    // Needs the sorted order, since unique drops only neighbouring duplicates. With no dates or a
    // single one, the loop below does not run.
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    for (std::size_t i = 1; i < dates.size(); ++i) {
        // From a Friday to the following Monday n is 0; to the Monday after that it is 5, which is
        // just enough to be listed.
        const std::int64_t n = business_days_between(dates[i - 1], dates[i]);
        if (n >= kMinGapBusinessDays) {
            out.gap_details.push_back(format_date(dates[i - 1]) + " -> " + format_date(dates[i]) + " (" +
                                      std::to_string(n) + " business days)");
        }
    }
    out.gap_count = out.gap_details.size();

    // Carried from call to call, so the rows are walked once in total.
    std::size_t position = 0;
    while (auto warning = next_ohlc_warning(parsed.rows, position)) out.ohlc_warnings.push_back(std::move(*warning));
    return out;
}

}  // namespace kovalo::adapters
