#pragma once
// The iLok licence import: the export's licences read, each matched to its best plug-in row,
// the winning licences stored in the rows' license_info, with progress events for the page
// ("license-import-progress", then one "licenses-updated") and a summary answer.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "command_interface/app_handle.hpp"
#include "command_interface/command.hpp"
#include "records/records.hpp"

namespace vosterly {

inline constexpr const char* kLicenseImportProgressEvent = "license-import-progress";
inline constexpr const char* kLicensesUpdatedEvent = "licenses-updated";

struct MatchedLicense {
    std::string plugin_id;
    IlokLicense license;
};

struct IlokImportResult {
    int32_t matched_count = 0;  // licences matched; a plug-in matched twice counts twice
    int32_t total_count = 0;    // licences read, skipped records not included
    std::vector<MatchedLicense> matched_plugins;  // one per match, in file order
};

std::string ilok_import_result_to_json(const IlokImportResult& result);

// Reads, matches and stores. A plug-in that several licences of the file match keeps the one
// that scored best (of equal scores the later); all of them are listed as matched. The stores
// are made once the matching is done, in one transaction; when the page stops receiving
// progress on the way, what was matched until then is stored before the import ends.
std::expected<IlokImportResult, std::string> import_ilok_licenses(std::string_view csv_text, AppHandle& app);

// Command import_ilok_csv.
CommandResult import_ilok_csv(const std::string& csv_content, AppHandle& app);

}  // namespace vosterly
