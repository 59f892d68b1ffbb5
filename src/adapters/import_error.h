// ImportError: why a price file, or one record of it, could not be read.
// Decoding, format detection, the parsers and the cell readers all report
// through this one type so that the import command can show one display text
// and the parsers can turn a record-level error into a "Row {}: " warning.
#pragma once

#include <cstddef>
#include <string>

namespace kovalo::adapters {

struct ImportError {
    // The order is fixed: it is the order users and the front end know.
    enum class Kind {
        Encoding,
        CsvParse,
        DateParse,
        NumberParse,
        NoTradeData,
        OhlcValidation,
        UnknownFormat,
        InvalidInstrumentCode,
        ColumnOutOfRange,
        DuplicateColumn,
        EmptyCsv,
        Io,
    };

    Kind kind = Kind::EmptyCsv;
    // Row number of the record as the calling parser counts it.
    std::size_t row = 0;
    // Encoding, CsvParse, OhlcValidation: the message; InvalidInstrumentCode:
    // the offending code; Io: the platform error's own description.
    std::string message;
    // NumberParse: the field that failed ("open", ..., "volume").
    std::string column;
    // DateParse, NumberParse: the cell text as it stood in the file.
    std::string value;
    // ColumnOutOfRange, DuplicateColumn: 0-based column; ColumnOutOfRange:
    // the number of columns of the row.
    std::size_t index = 0;
    std::size_t columns = 0;

    static ImportError encoding(std::string message);
    static ImportError csv_parse(std::size_t row, std::string message);
    static ImportError date_parse(std::size_t row, std::string value);
    static ImportError number_parse(std::size_t row, std::string column, std::string value);
    static ImportError no_trade_data(std::size_t row);
    static ImportError ohlc_validation(std::size_t row, std::string message);
    static ImportError unknown_format();
    static ImportError invalid_instrument_code(std::string code);
    static ImportError column_out_of_range(std::size_t index, std::size_t columns);
    static ImportError duplicate_column(std::size_t index);
    static ImportError empty_csv();
    static ImportError io(std::string description);

    // The text the user reads.
    std::string display() const;

    bool operator==(const ImportError&) const = default;
};

std::string format_import_error(const ImportError& error);

}  // namespace kovalo::adapters
