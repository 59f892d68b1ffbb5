// A CSV reader with exactly the rules the price import needs: comma or tab
// between fields, double-quote quoting with doubled quotes inside, records
// ended by CR, LF or CR LF, records of uneven length, no trimming.
//
// Lenient where files are sloppy: a quote that does not open a field is an
// ordinary character, and characters after a closing quote (up to the
// separator) are appended to the field. A quoted field left open runs to the
// end of the text. Blank lines are no records. Reading never fails.
//
// Records are read one at a time from the text, so a preview can stop after
// a few and a large file is never split up front.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kovalo::adapters {

struct CsvRecord {
    // 1-based position among the records of the text; blank lines are not
    // counted. The header, when there is one, is record 1.
    std::size_t number = 0;
    std::vector<std::string> fields;
};

class CsvReader {
public:
    // `text` must outlive the reader. `delimiter` is ',' or '\t'.
    explicit CsvReader(std::string_view text, char delimiter = ',');

    // Reads the next record into `record`, reusing its storage. Returns
    // false, leaving `record` unchanged, once the text is used up.
    bool next(CsvRecord& record);

    // Number of records read so far.
    std::size_t records_read() const { return count_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    char delimiter_;
    std::size_t count_ = 0;
};

}  // namespace kovalo::adapters
