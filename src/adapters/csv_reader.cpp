// The CSV reader of the price import. See csv_reader.h.
#include "adapters/csv_reader.h"

namespace kovalo::adapters {

namespace {

bool is_terminator(char c) { return c == '\r' || c == '\n'; }

}  // namespace

CsvReader::CsvReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

bool CsvReader::next(CsvRecord& record) {
    const std::size_t n = text_.size();
    // A terminator where a record would start ends an empty line, which
    // holds no record; CR LF is one such terminator, CR CR LF two.
    while (pos_ < n && is_terminator(text_[pos_])) ++pos_;
    if (pos_ >= n) return false;

    record.fields.clear();
    for (;;) {
        std::string& field = record.fields.emplace_back();
        bool quoted = pos_ < n && text_[pos_] == '"';
        if (quoted) ++pos_;
        // Scan the field; `quoted` drops to false at its closing quote, after
        // which the rest up to the separator is taken as it stands.
        while (pos_ < n) {
            const char c = text_[pos_];
            if (quoted) {
                const auto close = text_.find('"', pos_);
                if (close == std::string_view::npos) {
                    field.append(text_.substr(pos_));
                    pos_ = n;
                    break;
                }
                field.append(text_.substr(pos_, close - pos_));
                pos_ = close + 1;
                if (pos_ < n && text_[pos_] == '"') {
                    field += '"';
                    ++pos_;
                } else {
                    quoted = false;
                }
                continue;
            }
            if (c == delimiter_ || is_terminator(c)) break;
            const std::size_t start = pos_;
            while (pos_ < n && text_[pos_] != delimiter_ && !is_terminator(text_[pos_])) ++pos_;
            field.append(text_.substr(start, pos_ - start));
        }
        if (pos_ < n && text_[pos_] == delimiter_) {
            // A separator at the very end still opens one last, empty field.
            ++pos_;
            continue;
        }
        // End of the text or a terminator; the next call steps over the
        // terminator with the blank lines.
        break;
    }
    record.number = ++count_;
    return true;
}

}  // namespace kovalo::adapters
