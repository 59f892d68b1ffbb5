// The exporters' names as stored, shown and sent to the page. See source_type.h.
#include "adapters/source_type.h"

namespace kovalo::adapters {

namespace {

struct Names {
    std::string_view stored;
    std::string_view json;
};

// Rows are found by the enumerator's numeric value, so they must stand in the order of SourceType:
// YahooFinanceUs is 4 and takes the fifth row. The size comes from kAllSourceTypes, so a row too
// many fails to compile, but a row too few leaves empty names.
constexpr std::array<Names, kAllSourceTypes.size()> kNames = {{
    {"sbi_hyper_sbi2", "SbiHyperSbi2"},
    {"rakuten_marketspeed2", "RakutenMarketSpeed2"},
    {"yahoo_finance_vip", "YahooFinanceVip"},
    {"investing_com", "InvestingCom"},
    {"yahoo_finance_us", "YahooFinanceUs"},
    {"custom_csv", "CustomCsv"},
}};

const Names& names_of(SourceType type) { return kNames[static_cast<std::size_t>(type)]; }

}  // namespace

std::string_view source_type_stored_text(SourceType type) { return names_of(type).stored; }

std::string_view source_type_json_name(SourceType type) { return names_of(type).json; }

// The stored texts all differ, so the first match is the only one; an empty text matches no row
// and fails.
Result<SourceType, std::string> parse_source_type(std::string_view stored_text) {
    for (SourceType type : kAllSourceTypes) {
        if (names_of(type).stored == stored_text) return type;
    }
    return fail("Unknown source type: " + std::string(stored_text));
}

std::optional<SourceType> source_type_from_json_name(std::string_view name) {
    for (SourceType type : kAllSourceTypes) {
        if (names_of(type).json == name) return type;
    }
    return std::nullopt;
}

std::optional<std::string_view> source_market_code(SourceType type) {
    switch (type) {
        case SourceType::SbiHyperSbi2:
        case SourceType::RakutenMarketSpeed2:
        case SourceType::YahooFinanceVip: return "JP";
        case SourceType::YahooFinanceUs: return "US";
        case SourceType::InvestingCom:
        case SourceType::CustomCsv: return std::nullopt;
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler can warn
    // when a new source has no case above.
    return std::nullopt;
}

}  // namespace kovalo::adapters
