#include "reports/csv_reader.hpp"

#include <stdexcept>

namespace vosterly {
namespace {

int no_blanks(unsigned char) { return 0; }
int no_terminators(unsigned char) { return 0; }
// A line of the list has lost its line feed and one carriage return before it; any other
// carriage return in it is white space around a cell like a blank.
int ascii_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string reader_error(csv_parser& parser) { return csv_strerror(csv_error(&parser)); }

}  // namespace

CsvReader::CsvReader(Dialect dialect, FieldSink on_field, RecordSink on_record)
    : on_field_(std::move(on_field)), on_record_(std::move(on_record)) {
    if (csv_init(&parser_, 0) != 0) throw std::runtime_error("csv_init failed");
    // The field buffer grows by this much at a time, so a large cell is not copied again every
    // 128 bytes (the library's default).
    csv_set_blk_size(&parser_, 64 * 1024);
    if (dialect == Dialect::Records) {
        csv_set_space_func(&parser_, no_blanks);
    } else {
        csv_set_space_func(&parser_, ascii_blank);
        csv_set_term_func(&parser_, no_terminators);
    }
}

CsvReader::~CsvReader() { csv_free(&parser_); }

void CsvReader::field_ended(void* data, std::size_t length, void* self) {
    static_cast<CsvReader*>(self)->on_field_(std::string_view(static_cast<const char*>(data), length));
}

void CsvReader::record_ended(int, void* self) { static_cast<CsvReader*>(self)->on_record_(); }

std::expected<void, std::string> CsvReader::feed(std::string_view bytes) {
    // The lenient mode reads what it can of stray quotes (a quote inside an unquoted field is
    // a character like any other), as the exports of other programs need.
    if (csv_parse(&parser_, bytes.data(), bytes.size(), field_ended, record_ended, this) != bytes.size()) {
        return std::unexpected(reader_error(parser_));
    }
    return {};
}

std::expected<void, std::string> CsvReader::finish(QuoteAtEnd open_quote) {
    if (open_quote == QuoteAtEnd::TakesTheRest) {
        csv_fini(&parser_, field_ended, record_ended, this);
        return {};
    }
    // Strict only for the end: a quoted field still open there swallowed everything after its
    // quote, which must not pass for one long field.
    const auto lenient = static_cast<unsigned char>(csv_get_opts(&parser_));
    csv_set_opts(&parser_, CSV_STRICT | CSV_STRICT_FINI);
    const bool closed = csv_fini(&parser_, field_ended, record_ended, this) == 0;
    csv_set_opts(&parser_, lenient);
    if (!closed) return std::unexpected(std::string("a quoted field is not closed before the end of the text"));
    return {};
}

CsvLine::CsvLine(std::string_view line, std::size_t most_kept) {
    CsvReader reader(
        CsvReader::Dialect::OneLine,
        [&](std::string_view cell) {
            if (count_++ < most_kept) cells_.emplace_back(cell);
        },
        [] {});
    // Without terminators and in lenient mode only running out of memory can fail here.
    if (auto fed = reader.feed(line); !fed) throw std::runtime_error(fed.error());
    (void)reader.finish(CsvReader::QuoteAtEnd::TakesTheRest);
    // libcsv reports no field at all for a line that is empty or blank.
    if (count_ == 0) {
        count_ = 1;
        if (most_kept > 0) cells_.emplace_back();
    }
}

std::optional<std::string> CsvLine::next_csv_field() {
    if (next_ >= cells_.size()) return std::nullopt;
    return std::move(cells_[next_++]);
}

}  // namespace vosterly
