#pragma once
// The back end's own settings in the `settings` table: the bin folder and where plug-ins are
// looked for. Every value is read from the database at each use; nothing is kept in memory.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace vosterly {

inline constexpr const char* kSettingSavedText = "Setting saved successfully";
inline constexpr const char* kDefaultBinPath = "~/Documents/vosterly.bin";

// The stored value of `key`; a missing key is an error like any other ("Failed to query
// setting: Query returned no rows"), and every caller treats an error as "not set".
std::expected<std::string, std::string> get_setting(const std::string& key);

// Stores the pair with the current time; answers "Setting saved successfully".
std::expected<std::string, std::string> save_setting(const std::string& key, const std::string& value);

// The bin folder (binPath, or "~/Documents/vosterly.bin" when not set) with a leading "~/"
// expanded to HOME, created with its parents on every call.
std::expected<std::string, std::string> get_bin_path();

// One folder to scan and the type text it was configured with, if any.
struct ScanPath {
    std::string folder;
    std::optional<std::string> type;

    bool operator==(const ScanPath&) const = default;
};

// The configured folders (pluginPaths, or the eight default folders when not set) each with
// its pluginPathTypes entry, then the custom folders without a type. Texts are as stored:
// "~" is not expanded here. Fails only when the custom folders cannot be read.
std::expected<std::vector<ScanPath>, std::string> get_scan_paths();

// Why a stored pluginPaths text is not a list of folder texts ("Failed to read plugin paths
// setting: " and the cause); nothing when it is one or is not set. get_scan_paths treats such a
// text as no configured folders at all, so a caller that removes what lies outside every
// configured folder asks this first instead of removing everything.
std::optional<std::string> plugin_paths_setting_error();

// The eight folders scanned when pluginPaths is not set.
std::vector<std::string> default_scan_folders();

// The customFolders setting; a missing one is the empty list.
std::expected<std::vector<std::string>, std::string> load_custom_folders();

// A list of texts as diagnostic lines show it: ["a", "b"].
std::string diagnostic_list(const std::vector<std::string>& texts);

// The four settings commands.
CommandResult save_bin_path_setting(const std::string& bin_path);
CommandResult save_custom_folders_setting(const std::vector<std::string>& custom_folders);
CommandResult save_plugin_paths_setting(const std::vector<std::string>& plugin_paths);
CommandResult save_plugin_path_types_setting(const StringMap& plugin_path_types);

}  // namespace vosterly
