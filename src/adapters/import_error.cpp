// Why a price file or one of its records could not be read. See import_error.h.
#include "adapters/import_error.h"

#include <utility>

namespace kovalo::adapters {

namespace {

// Fields that a kind does not use keep their member defaults, 0 or empty. The defaulted operator==
// compares every field, so two errors of one kind built from equal arguments are equal only
// because nothing else is left set.
ImportError make(ImportError::Kind kind) {
    ImportError e;
    e.kind = kind;
    return e;
}

}  // namespace

ImportError ImportError::encoding(std::string message) {
    auto e = make(Kind::Encoding);
    e.message = std::move(message);
    return e;
}

ImportError ImportError::csv_parse(std::size_t row, std::string message) {
    auto e = make(Kind::CsvParse);
    e.row = row;
    e.message = std::move(message);
    return e;
}

// The cell text goes into `value`, not `message`, and display() reads it from there for this kind.
ImportError ImportError::date_parse(std::size_t row, std::string value) {
    auto e = make(Kind::DateParse);
    e.row = row;
    e.value = std::move(value);
    return e;
}

ImportError ImportError::number_parse(std::size_t row, std::string column, std::string value) {
    auto e = make(Kind::NumberParse);
    e.row = row;
    e.column = std::move(column);
    e.value = std::move(value);
    return e;
}

ImportError ImportError::no_trade_data(std::size_t row) {
    auto e = make(Kind::NoTradeData);
    e.row = row;
    return e;
}

ImportError ImportError::ohlc_validation(std::size_t row, std::string message) {
    auto e = make(Kind::OhlcValidation);
    e.row = row;
    e.message = std::move(message);
    return e;
}

ImportError ImportError::unknown_format() { return make(Kind::UnknownFormat); }

// The offending code travels in `message`; `value` stays empty, and `row` stays 0 because the code
// belongs to no record.
ImportError ImportError::invalid_instrument_code(std::string code) {
    auto e = make(Kind::InvalidInstrumentCode);
    e.message = std::move(code);
    return e;
}

// `index` is 0-based while `columns` is a count, so the first index out of range equals the count:
// index 6 in a row of six fields reads "Column index 6 out of range (CSV has 6 columns)".
ImportError ImportError::column_out_of_range(std::size_t index, std::size_t columns) {
    auto e = make(Kind::ColumnOutOfRange);
    e.index = index;
    e.columns = columns;
    return e;
}

ImportError ImportError::duplicate_column(std::size_t index) {
    auto e = make(Kind::DuplicateColumn);
    e.index = index;
    return e;
}

// EmptyCsv is also the default of `kind`, so a default-constructed ImportError compares equal to
// this one.
ImportError ImportError::empty_csv() { return make(Kind::EmptyCsv); }

ImportError ImportError::io(std::string description) {
    auto e = make(Kind::Io);
    e.message = std::move(description);
    return e;
}

// Each case prints only fields that the factory of the same kind fills, so a factory and its case
// have to change together. The switch has no default label: a kind added without a case here would
// leave it and yield the empty text below.
std::string ImportError::display() const {
    switch (kind) {
        case Kind::Encoding:
            return "Encoding detection failed: " + message;
        case Kind::CsvParse:
            return "CSV parse error at row " + std::to_string(row) + ": " + message;
        case Kind::DateParse:
            return "Date parse error at row " + std::to_string(row) + ": " + value;
        case Kind::NumberParse:
            return "Number parse error at row " + std::to_string(row) + ", column " + column + ": " + value;
        case Kind::NoTradeData:
            return "No trade data at row " + std::to_string(row);
        case Kind::OhlcValidation:
            return "OHLC validation error at row " + std::to_string(row) + ": " + message;
        case Kind::UnknownFormat:
            return "Unknown CSV format: could not detect source type from header";
        case Kind::InvalidInstrumentCode:
            return "Invalid instrument code: " + message;
        case Kind::ColumnOutOfRange:
            return "Column index " + std::to_string(index) + " out of range (CSV has " + std::to_string(columns) + " columns)";
        case Kind::DuplicateColumn:
            return "Duplicate column assignment: column " + std::to_string(index) + " assigned to multiple fields";
        case Kind::EmptyCsv:
            return "Empty CSV: no data rows found";
        case Kind::Io:
            return "IO error: " + message;
    }
    // Every enumerator returns inside the switch, so this is reached only by a value outside the
    // enumeration; without it such a value would run off the end of the function, which is
    // undefined behaviour.
    return {};
}

std::string format_import_error(const ImportError& error) { return error.display(); }

}  // namespace kovalo::adapters
