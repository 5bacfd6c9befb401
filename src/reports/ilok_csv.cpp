#include "reports/ilok_csv.hpp"

#include <fmt/format.h>

#include <optional>

#include "database/home_folder.hpp"
#include "reports/csv_reader.hpp"

namespace vosterly {
namespace {

constexpr const char* kRecordError = "Failed to parse CSV record: ";

// Column of each licence field in the export; the licence id and the product id are the same
// column.
constexpr std::size_t kIdColumn = 17;
constexpr std::size_t kNameColumn = 1;
constexpr std::size_t kPublisherColumn = 2;
constexpr std::size_t kLicenseTypeColumn = 6;
constexpr std::size_t kDepositDateColumn = 5;
constexpr std::size_t kActivationLocationColumn = 10;
constexpr std::size_t kUserNameColumn = 11;

std::string column(const std::vector<std::string>& fields, std::size_t index) {
    return index < fields.size() ? fields[index] : std::string();
}

IlokLicense license_from(const std::vector<std::string>& fields) {
    IlokLicense license;
    license.id = column(fields, kIdColumn);
    license.name = column(fields, kNameColumn);
    license.publisher = column(fields, kPublisherColumn);
    license.license_type = column(fields, kLicenseTypeColumn);
    license.deposit_date = column(fields, kDepositDateColumn);
    license.activation_location = column(fields, kActivationLocationColumn);
    license.user_name = column(fields, kUserNameColumn);
    license.product_id = license.id;
    return license;
}

}  // namespace

std::expected<std::vector<IlokLicense>, std::string> read_ilok_licenses(std::string_view text) {
    std::vector<IlokLicense> licenses;
    // Only the columns a licence takes are kept, the others only counted: a line of commas is
    // millions of empty fields.
    std::vector<std::string> fields;
    std::size_t field_count = 0;
    bool header_read = false;
    std::optional<std::string> problem;
    std::size_t line_number = 0;  // the file's line being read, counting from 1
    CsvReader reader(
        CsvReader::Dialect::Records,
        [&](std::string_view field) {
            if (field.size() > kMaxIlokFieldBytes && !problem) {
                problem = fmt::format("a field ending in line {} is longer than {} bytes", line_number,
                                      kMaxIlokFieldBytes);
            }
            if (field_count++ <= kIdColumn) fields.emplace_back(field);
        },
        [&] {
            if (!header_read) {
                header_read = true;  // the column names; the fields are taken by position
            } else if (field_count >= 3 && !fields[kNameColumn].empty()) {
                licenses.push_back(license_from(fields));
            }
            fields.clear();
            field_count = 0;
        });

    // Line 1 is dropped; the rest is read as one CSV text, a line at a time so that a problem
    // can name its line. The lines are taken in turn: a list of them all, for a text of line
    // feeds, was many times the text's size.
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // A line feed at the very end makes no empty line after it.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (++line_number == 1) continue;
        if (line.find('\0') != std::string_view::npos) {
            return std::unexpected(fmt::format("{}line {} holds a NUL byte", kRecordError, line_number));
        }
        if (!is_valid_utf8(line)) {
            return std::unexpected(fmt::format("{}line {} is not valid UTF-8", kRecordError, line_number));
        }
        auto fed = reader.feed(line);
        if (fed && !rest.empty()) fed = reader.feed("\n");
        if (!fed) return std::unexpected(kRecordError + fed.error());
        if (problem) return std::unexpected(kRecordError + *problem);
    }
    if (line_number < 2) return std::unexpected(std::string(kIlokCsvMissingHeaders));
    if (auto finished = reader.finish(); !finished) return std::unexpected(kRecordError + finished.error());
    if (problem) return std::unexpected(kRecordError + *problem);
    return licenses;
}

}  // namespace vosterly
