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

std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::expected<std::vector<IlokLicense>, std::string> read_ilok_licenses(std::string_view text) {
    const std::vector<std::string_view> lines = text_lines(text);
    if (lines.size() < 2) return std::unexpected(std::string(kIlokCsvMissingHeaders));

    std::vector<IlokLicense> licenses;
    std::vector<std::string> fields;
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
            fields.emplace_back(field);
        },
        [&] {
            if (!header_read) {
                header_read = true;  // the column names; the fields are taken by position
            } else if (fields.size() >= 3 && !fields[kNameColumn].empty()) {
                licenses.push_back(license_from(fields));
            }
            fields.clear();
        });

    // Line 1 is dropped; the rest is read as one CSV text, a line at a time so that a problem
    // can name its line.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        line_number = i + 1;
        const std::string_view line = lines[i];
        if (line.find('\0') != std::string_view::npos) {
            return std::unexpected(fmt::format("{}line {} holds a NUL byte", kRecordError, line_number));
        }
        if (!is_valid_utf8(line)) {
            return std::unexpected(fmt::format("{}line {} is not valid UTF-8", kRecordError, line_number));
        }
        auto fed = reader.feed(line);
        if (fed && i + 1 < lines.size()) fed = reader.feed("\n");
        if (!fed) return std::unexpected(kRecordError + fed.error());
        if (problem) return std::unexpected(kRecordError + *problem);
    }
    if (auto finished = reader.finish(); !finished) return std::unexpected(kRecordError + finished.error());
    if (problem) return std::unexpected(kRecordError + *problem);
    return licenses;
}

}  // namespace vosterly
