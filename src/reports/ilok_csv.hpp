#pragma once
// The licence list an iLok export gives, read into licence records. The file's first line is
// dropped whatever it holds (the export starts with a title line), the next record is the
// column header, every further record one licence, its fields taken by column.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "database/records.hpp"

namespace vosterly {

inline constexpr const char* kIlokCsvMissingHeaders = "CSV file is empty or missing headers";

// No product name or publisher is anywhere near this long; a field that is would make every
// comparison of the matching cost as much as a whole import.
inline constexpr std::size_t kMaxIlokFieldBytes = 64 * 1024;

// The licences in file order. The text's lines are split at line feeds, a carriage return
// before one dropped, no empty line after a final line feed; a lone carriage return does not
// end a line. Records with fewer than 3 fields or an empty product name (column 1) are
// skipped. Fails with "CSV file is empty or missing headers" for fewer than two lines, and
// with "Failed to parse CSV record: " and the reason for a quoted field left open, a NUL byte,
// text that is not UTF-8, or a field longer than kMaxIlokFieldBytes.
std::expected<std::vector<IlokLicense>, std::string> read_ilok_licenses(std::string_view text);

}  // namespace vosterly
