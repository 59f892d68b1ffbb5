// Any bytes must either parse into rows that keep every promise of a parse
// result, or be refused as a whole with one of the file-level errors. The
// first byte gives the length (mod 32) of the instrument code that follows
// it; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "adapters/analysis.h"
#include "adapters/broker_csv.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_code_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kovalo::adapters;
    if (size == 0) return 0;
    const std::size_t code_size = std::min<std::size_t>(data[0] % 32, size - 1);
    const std::string_view code(reinterpret_cast<const char*>(data + 1), code_size);
    const std::span<const std::uint8_t> file(data + 1 + code_size, size - 1 - code_size);

    auto parsed = parse_broker_csv(file, code);
    if (!parsed.ok()) {
        const auto kind = parsed.error().kind;
        require(kind == ImportError::Kind::Encoding || kind == ImportError::Kind::EmptyCsv ||
                kind == ImportError::Kind::UnknownFormat || kind == ImportError::Kind::InvalidInstrumentCode);
        require(!parsed.error().display().empty());
        return 0;
    }
    const ParsedCsv& p = *parsed;
    require(!p.rows.empty() && p.row_count == p.rows.size());
    require(p.source_type != SourceType::CustomCsv);
    require(!p.instrument_code.empty());
    for (char c : p.instrument_code) require(is_code_char(c));
    for (const ParsedPriceRow& row : p.rows) {
        require(row.instrument_id == 0 && row.source_id == 0);
        require(!check_ohlc(row).has_value());
    }
    require(p.adjusted_closes.has_value() == (p.source_type == SourceType::YahooFinanceUs));
    if (p.adjusted_closes) {
        require(p.adjusted_closes->size() == p.rows.size());
        for (const auto& a : *p.adjusted_closes) require(a.is_positive());
    }
    for (const std::string& w : p.warnings) require(w.starts_with("Row "));

    const ImportAnalysis a = analyze_import(p);
    require(a.ohlc_warnings.empty());
    require(a.gap_count == a.gap_details.size());
    require(a.date_range.has_value());
    return 0;
}
