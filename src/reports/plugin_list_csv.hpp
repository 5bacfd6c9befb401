#pragma once
// The plug-in list file: the page writes it (name, type, publisher, version, authentication,
// licence key, tags for each plug-in) and hands it to save_csv_to_path; the import reads one
// back and re-applies each line's tags and licence data to the plug-in it names. The import
// never adds, removes or renames plug-ins.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "command_interface/command.hpp"
#include "database/connection.hpp"

namespace vosterly {

// The colour of a tag the import creates.
inline constexpr const char* kImportedTagColor = "#3498DB";

struct ListImportResult {
    uint32_t imported_count = 0;
    uint32_t failed_count = 0;
    std::vector<std::string> imported_plugins;  // "{name} - {publisher}"
    std::vector<std::string> failed_plugins;    // "{name} - {publisher} ({type})"
};

std::string list_import_result_to_json(const ListImportResult& result);

// The manual licence a line's authentication gives: "none" stores {"type":"none"}, "serial"
// {"serial_number":KEY,"type":"serial"} (an absent key as the empty text), "ilok" clears it,
// anything else writes nothing.
std::expected<void, std::string> set_auth_method(const std::string& plugin_id, const std::string& method,
                                                 const std::optional<std::string>& key);
std::expected<void, std::string> set_auth_method(DbGuard& db, const std::string& plugin_id,
                                                 const std::string& method, const std::optional<std::string>& key);

// Command save_csv_to_path: writes `content` as the file `filename` in the folder `path`
// (a leading "~" is HOME; missing folders are made), replacing a file that is there.
CommandResult save_csv_to_path(const std::string& content, const std::string& path, const std::string& filename);

// Command validate_import_csv: whether the file's first line names the seven columns, in any
// order, case and quoting, among any others.
CommandResult validate_import_csv(const std::string& file_path);

// The import itself. Its statements share one transaction, so a list of thousands of lines
// does not pay a commit per statement; when a line fails, the changes made up to the failing
// step are committed all the same, as if each statement had committed on its own.
std::expected<ListImportResult, std::string> import_plugin_list(const std::string& file_path);

// Command import_plugin_data.
CommandResult import_plugin_data(const std::string& file_path);

}  // namespace vosterly
