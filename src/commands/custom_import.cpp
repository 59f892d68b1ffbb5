// The preview, the mapped import and the saved mappings. See custom_import.h.
//
// Like the price import, a file is held as bytes, then as text, then as rows,
// each form released as soon as the next exists.
#include "commands/custom_import.h"

#include <algorithm>
#include <utility>

#include "adapters/analysis.h"
#include "adapters/encoding.h"
#include "commands/adjusted_prices.h"
#include "db/data_sources.h"
#include "db/instruments.h"

namespace kovalo::commands {

namespace {

constexpr std::uint64_t kDefaultPreviewRows = 5;
constexpr std::uint64_t kMostPreviewRows = 100;

template <class T>
void release(std::vector<T>& v) {
    // clear() would keep the capacity. Swapping hands the buffer to a temporary that frees it at
    // the end of the statement.
    std::vector<T>().swap(v);
}

// The database steps of a mapped import, under the caller's lock, in one
// transaction like the price import's: the whole file or nothing of it. The
// rows are consumed by the price steps the two imports share.
Result<int64_t, db::AppError> store_mapped_file(db::Connection& conn, adapters::ParsedCsv& parsed,
                                                const db::NewInstrument& instrument, const std::string& source_name,
                                                const std::optional<std::string>& mapping_text) {
    // Opened ahead of the first write, because each KV_TRY below may return early and must then
    // leave nothing of the file behind.
    KV_TRY(db::TransactionGuard transaction, db::TransactionGuard::begin(conn));
    KV_TRY(const db::Instrument stored, db::upsert_instrument(conn, instrument));

    db::NewDataSource source_fields;
    source_fields.source_type = adapters::SourceType::CustomCsv;
    source_fields.source_name = source_name;
    source_fields.config_json = mapping_text;
    source_fields.is_enabled = true;
    // A disabled source refuses here, before its mapping is touched.
    KV_TRY(const ImportSource source, find_or_create_import_source(conn, source_fields, true));
    // A source created just now already got the mapping through source_fields, so only one found
    // under the name needs the write. For example, a second import under the same name with a
    // different date column finds the source of the first and replaces its mapping.
    if (!source.created && mapping_text)
        KV_TRY_VOID(db::update_data_source_config(conn, source.source.id, *mapping_text));

    // A mapped file carries no adjusted closes: the adjusted rows always come
    // from the raw rows and the corporate actions.
    KV_TRY_VOID(store_file_prices(conn, parsed, stored.id, source.source.id));
    // Marked inside the transaction, so a failed commit drops the sync mark together with the
    // prices.
    KV_TRY_VOID(db::mark_source_synced(conn, source.source.id));
    KV_TRY_VOID(transaction.commit());
    return stored.id;
}

}  // namespace

OrderedJson csv_preview_json(const adapters::custom_parser::CsvPreview& p) {
    OrderedJson o = OrderedJson::object();
    o["headers"] = p.headers;
    // Set before the loop, so that a preview without rows still gives an empty array.
    o["rows"] = OrderedJson::array();
    for (const auto& row : p.rows) o["rows"].push_back(row);
    o["total_columns"] = p.total_columns;
    o["suggested_mapping"] = p.suggested_mapping ? adapters::write_column_mapping(*p.suggested_mapping) : OrderedJson();
    return o;
}

std::optional<adapters::SavedMapping> parse_saved_mapping(std::span<const db::DataSource> sources,
                                                          std::size_t& position) {
    while (position < sources.size()) {
        // The position moves on before the source is examined, so a skipped source is not looked
        // at again and repeated calls come to an end. With three sources, the first without a
        // text, the second unreadable and the third good, a call from 0 returns the third and
        // leaves 3; the next call returns nothing.
        const db::DataSource& source = sources[position++];
        if (!source.config_json) continue;
        auto saved = adapters::read_saved_mapping_text(*source.config_json);
        if (saved.ok()) return std::move(saved).value();
    }
    return std::nullopt;
}

// Decodes, parses and analyses the file before taking the lock, so a file that fails to read
// leaves the database untouched and slow parsing does not hold up other commands.
Result<ImportResult, std::string> import_mapped_csv(db::DbState& db, std::vector<std::uint8_t> bytes,
                                                    std::string_view instrument_code,
                                                    const std::optional<std::string>& instrument_name,
                                                    const std::optional<std::string>& instrument_type,
                                                    const std::optional<std::string>& market_name,
                                                    const adapters::ColumnMapping& mapping,
                                                    const std::optional<std::string>& save_mapping_name) {
    KV_TRY_VOID(check_import_text_lengths(instrument_code, instrument_name, market_name));

    auto text = adapters::decode_csv_bytes(bytes);
    // Freed before the error check, since the decoded text is a string of its own and neither
    // outcome needs the bytes again.
    release(bytes);
    if (!text.ok()) return fail(import_error_message(text.error()));
    auto parse = adapters::custom_parser::parse_mapped_text(*text, instrument_code, mapping);
    // The parse result is used long after this, so it must not hold views into the text.
    std::string().swap(*text);
    if (!parse.ok()) return fail(import_error_message(parse.error()));
    adapters::ParsedCsv parsed = std::move(parse).value();

    // Has to run before store_mapped_file, which consumes the parsed rows.
    adapters::ImportAnalysis analysis = adapters::analyze_import(parsed);
    const db::NewInstrument instrument =
        import_instrument(parsed.instrument_code, instrument_name, instrument_type, market_name, std::nullopt);
    const std::string source_name = save_mapping_name.value_or(std::string(kUnnamedCustomSource));
    std::optional<std::string> mapping_text;
    // Filled under the same condition that names the source, so a mapping text is present exactly
    // when the import is named.
    if (save_mapping_name) mapping_text = adapters::saved_mapping_text({*save_mapping_name, mapping});

    // The lambda bounds the lock: the transaction ends inside store_mapped_file, then the lock is
    // released, and only afterwards is the message or result built.
    Result<int64_t, db::AppError> stored = [&] {
        auto lock = db.lock();
        return store_mapped_file(lock.conn(), parsed, instrument, source_name, mapping_text);
    }();
    if (!stored.ok()) return fail(db::db_error_message(std::move(stored).error()));
    return make_import_result(*stored, parsed, std::move(analysis));
}

CommandResult preview_csv_file(std::vector<std::uint8_t> file_bytes, std::optional<std::uint64_t> preview_rows) {
    // None gives 5, 0 stays 0 and 250 becomes 100. Limiting the count before the cast also keeps
    // the conversion to size_t from losing anything.
    const std::uint64_t wanted = preview_rows ? std::min(*preview_rows, kMostPreviewRows) : kDefaultPreviewRows;
    auto preview = adapters::custom_parser::preview_csv(file_bytes, static_cast<std::size_t>(wanted));
    if (!preview.ok()) return fail(CommandError(import_error_message(preview.error())));
    return csv_preview_json(*preview);
}

CommandResult import_csv_custom(db::DbState& db, std::vector<std::uint8_t> file_bytes, std::string instrument_code,
                                std::optional<std::string> instrument_name, std::optional<std::string> instrument_type,
                                std::optional<std::string> market_name, adapters::ColumnMapping column_mapping,
                                std::optional<std::string> save_mapping_name) {
    // The bytes are moved in, so that the import's early release frees the buffer itself and not
    // just a copy of it.
    KV_TRY(const ImportResult result,
           import_mapped_csv(db, std::move(file_bytes), instrument_code, instrument_name, instrument_type, market_name,
                             column_mapping, save_mapping_name));
    return import_result_json(result);
}

CommandResult list_custom_mappings(db::DbState& db) {
    // The lambda gives KV_TRY a function to return the database error from, and drops the lock
    // before the JSON is built.
    auto listed = [&]() -> Result<std::vector<adapters::SavedMapping>, db::AppError> {
        auto lock = db.lock();
        KV_TRY(const std::vector<db::DataSource> sources, db::select_custom_csv_data_sources(lock.conn()));
        std::vector<adapters::SavedMapping> mappings;
        // Carried across the calls of the loop below, each resuming just past the source that gave
        // the previous mapping.
        std::size_t position = 0;
        while (auto saved = parse_saved_mapping(sources, position)) mappings.push_back(std::move(*saved));
        return mappings;
    }();
    if (!listed.ok()) return fail(CommandError(std::move(listed).error()));
    OrderedJson out = OrderedJson::array();
    for (const adapters::SavedMapping& saved : *listed) out.push_back(adapters::write_saved_mapping(saved));
    return out;
}

}  // namespace kovalo::commands
