// Telling which known exporter wrote a file. See detection.h.
#include "adapters/detection.h"

namespace kovalo::adapters {

std::optional<SourceType> detect_source_type(std::string_view header) {
    const auto has = [header](std::string_view key) { return header.find(key) != std::string_view::npos; };
    if (has("調整後終値")) return SourceType::YahooFinanceVip;
    if (has("Adj Close")) return SourceType::YahooFinanceUs;
    // Both keys must be present: a header with "Price" but no "Vol." falls through to the tests
    // below.
    if (has("Vol.") && has("Price")) return SourceType::InvestingCom;
    if (has("前日比") && has("売買代金")) return SourceType::RakutenMarketSpeed2;
    // Reached only when the Rakuten pair is incomplete, so a header holding 前日比, 売買代金 and VWAP is
    // still RakutenMarketSpeed2.
    if (has("VWAP")) return SourceType::SbiHyperSbi2;
    return std::nullopt;
}

}  // namespace kovalo::adapters
