// SourceType: which exporter wrote a price file. The order is fixed (it is
// the order the data sources are known by), each value has the snake_case
// text kept in the database and the name it travels under in JSON.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kovalo::adapters {

enum class SourceType {
    SbiHyperSbi2,
    RakutenMarketSpeed2,
    YahooFinanceVip,
    InvestingCom,
    YahooFinanceUs,
    CustomCsv,
};

inline constexpr std::array<SourceType, 6> kAllSourceTypes = {
    SourceType::SbiHyperSbi2, SourceType::RakutenMarketSpeed2, SourceType::YahooFinanceVip,
    SourceType::InvestingCom, SourceType::YahooFinanceUs,      SourceType::CustomCsv,
};

// "sbi_hyper_sbi2", ..., "custom_csv": the database column and the
// `source_type` of an import's answer.
std::string_view source_type_stored_text(SourceType type);
// "SbiHyperSbi2", ..., "CustomCsv": how a data source carries it in JSON.
std::string_view source_type_json_name(SourceType type);

// Exact, case-sensitive match against the stored texts; anything else reads
// as "Unknown source type: {}" with the text in the placeholder.
Result<SourceType, std::string> parse_source_type(std::string_view stored_text);
// Exact match against the JSON names.
std::optional<SourceType> source_type_from_json_name(std::string_view name);

// The market an instrument of this source most likely trades on: "JP" for
// the Japanese brokers and Yahoo!ファイナンス, "US" for Yahoo Finance (US),
// none where the file says nothing about it.
std::optional<std::string_view> source_market_code(SourceType type);

}  // namespace kovalo::adapters
