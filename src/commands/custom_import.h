// The import commands of files of no known layout: the preview that proposes
// a column mapping, the import through a mapping, and the list of mappings
// saved with their custom data sources.
//
// A named import keeps its mapping in the `config_json` of the custom source
// of that name, writing over what an earlier import under the name left; an
// unnamed one writes under the source "custom_csv" and leaves its
// `config_json` alone. The stores of a mapped file are those of the price
// import (commands/import.h), step for step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/column_mapping.h"
#include "adapters/custom_parser.h"
#include "commands/handler.h"
#include "commands/import.h"
#include "core/json_write.h"
#include "core/result.h"
#include "db/records.h"
#include "db/state.h"

namespace kovalo::commands {

// The data source of an unnamed mapped import.
inline constexpr std::string_view kUnnamedCustomSource = "custom_csv";

// {"headers":[...],"rows":[[...]],"total_columns":n,"suggested_mapping":{...}|null}
OrderedJson csv_preview_json(const adapters::custom_parser::CsvPreview& preview);

// Steps on from `position` to the next source whose `config_json` reads as
// a SavedMapping and gives it, leaving `position` just past that source.
// Sources without a text or with one that does not read are passed over.
// Nothing, with `position` at the end, when no further source has one.
std::optional<adapters::SavedMapping> parse_saved_mapping(std::span<const db::DataSource> sources,
                                                          std::size_t& position);

// The whole import of a file read through `mapping`. Takes the database lock
// itself, only for the database steps. The error is the user text.
Result<ImportResult, std::string> import_mapped_csv(db::DbState& db, std::vector<std::uint8_t> bytes,
                                                    std::string_view instrument_code,
                                                    const std::optional<std::string>& instrument_name,
                                                    const std::optional<std::string>& instrument_type,
                                                    const std::optional<std::string>& market_name,
                                                    const adapters::ColumnMapping& mapping,
                                                    const std::optional<std::string>& save_mapping_name);

// Command `preview_csv_file`: 5 rows when none are asked for, at most 100.
CommandResult preview_csv_file(std::vector<std::uint8_t> file_bytes, std::optional<std::uint64_t> preview_rows);

// Command `import_csv_custom`.
CommandResult import_csv_custom(db::DbState& db, std::vector<std::uint8_t> file_bytes, std::string instrument_code,
                                std::optional<std::string> instrument_name, std::optional<std::string> instrument_type,
                                std::optional<std::string> market_name, adapters::ColumnMapping column_mapping,
                                std::optional<std::string> save_mapping_name);

// Command `list_custom_mappings`: every readable saved mapping, disabled
// sources included, in the order the database gives the sources.
CommandResult list_custom_mappings(db::DbState& db);

}  // namespace kovalo::commands
