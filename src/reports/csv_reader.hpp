#pragma once
// CSV reading on libcsv: comma-separated, double-quoted fields in which a doubled quote
// stands for one, records of any length. Two dialects: the licence export's, where a record
// ends at a line break and blanks belong to the field; and one line of the plug-in list,
// where line breaks were split off beforehand and unquoted cells lose their blanks.
#include <csv.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vosterly {

class CsvReader {
public:
    enum class Dialect {
        Records,  // a carriage return or line feed ends a record, empty lines are skipped, nothing trimmed
        OneLine,  // the whole input is one record; spaces, tabs, vertical tabs, form feeds and carriage returns are trimmed
    };
    using FieldSink = std::function<void(std::string_view)>;
    using RecordSink = std::function<void()>;

    CsvReader(Dialect dialect, FieldSink on_field, RecordSink on_record);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Reads more of the text; fields and records are handed to the sinks as they end.
    std::expected<void, std::string> feed(std::string_view bytes);
    // Ends the text: the last field and record are handed over, and the reader can read a new
    // text. A quoted field still open at the end either fails the text or takes the rest.
    enum class QuoteAtEnd { Fails, TakesTheRest };
    std::expected<void, std::string> finish(QuoteAtEnd open_quote = QuoteAtEnd::Fails);

private:
    static void field_ended(void* data, std::size_t length, void* self);
    static void record_ended(int terminator, void* self);

    csv_parser parser_{};
    FieldSink on_field_;
    RecordSink on_record_;
};

// The cells of one line of the plug-in list, handed out in turn by next_csv_field: a cell
// whose first non-blank character is a double quote runs to the quote that closes it, any
// other is the text up to the next comma with blanks trimmed. The number of cells is the
// number of separating commas plus one, so an empty line has one empty cell. A quote that is
// never closed takes the rest of the line. Only the first `most_kept` cells are kept, the
// others only counted: a line of commas is millions of empty cells.
class CsvLine {
public:
    explicit CsvLine(std::string_view line, std::size_t most_kept);
    // The next cell kept; nothing after the last one.
    std::optional<std::string> next_csv_field();
    // Every cell of the line, kept or not.
    std::size_t cell_count() const { return count_; }

private:
    std::vector<std::string> cells_;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

}  // namespace vosterly
