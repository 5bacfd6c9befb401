#pragma once
// The back end's own settings in the `settings` table: the bin folder and where plug-ins are
// looked for. Every value is read from the database at each use; nothing is kept in memory.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

inline constexpr const char* kSettingSavedText = "Setting saved successfully";
inline constexpr const char* kDefaultBinPath = "~/Documents/vosterly.bin";

// The stored value of `key`, or nothing when the key is not set. The error says the value
// could not be read at all (a database another program holds locked, a damaged file): that is
// not "not set", and a reader that took its default then would scan the wrong folders or
// forget where the bin is.
std::expected<std::optional<std::string>, std::string> read_setting(const std::string& key);

// The stored value of `key`; a missing key is an error ("Failed to query setting: Query
// returned no rows"), as is a value that could not be read.
std::expected<std::string, std::string> get_setting(const std::string& key);

// Stores the pair with the current time; answers "Setting saved successfully".
std::expected<std::string, std::string> save_setting(const std::string& key, const std::string& value);

// The bin folder (binPath, or "~/Documents/vosterly.bin" when not set) with a leading "~/"
// expanded to HOME, created with its parents on every call. Fails when binPath cannot be read,
// and with bin_folder_refusal's text when the folder may not be the bin.
std::expected<std::string, std::string> get_bin_path();
// The same folder text, made nowhere: for a check that must come before anything changes.
std::expected<std::string, std::string> bin_path_text();

// One folder to scan and the type text it was configured with, if any.
struct ScanPath {
    std::string folder;
    std::optional<std::string> type;

    bool operator==(const ScanPath&) const = default;
};

// The configured folders (pluginPaths, or the eight default folders when not set) each with
// its pluginPathTypes entry, then the custom folders without a type. Texts are as stored:
// "~" is not expanded here. A setting that is not set or does not hold what it should takes its
// default; one that cannot be read fails the whole list, as do custom folders that are not a
// list of texts.
std::expected<std::vector<ScanPath>, std::string> get_scan_paths();
// The same without the diagnostic line about the custom folders, for a command that only
// checks a path against the folders and writes no line of its own for that.
std::expected<std::vector<ScanPath>, std::string> get_scan_paths_silently();

// Why a stored pluginPaths text is not a list of folder texts ("Failed to read plugin paths
// setting: " and the cause), or the error of a value that could not be read; nothing when it
// is a list or is not set. get_scan_paths treats such a text as no configured folders at all,
// so a caller that removes what lies outside every configured folder asks this first instead
// of removing everything.
std::optional<std::string> plugin_paths_setting_error();

// The eight folders scanned when pluginPaths is not set.
std::vector<std::string> default_scan_folders();

// The customFolders setting; a missing one is the empty list, an unreadable one an error.
std::expected<std::vector<std::string>, std::string> load_custom_folders();

// A list of texts as diagnostic lines show it: ["a", "b"].
std::string diagnostic_list(const std::vector<std::string>& texts);

// The four settings commands.
CommandResult save_bin_path_setting(const std::string& bin_path);
CommandResult save_custom_folders_setting(const std::vector<std::string>& custom_folders);
CommandResult save_plugin_paths_setting(const std::vector<std::string>& plugin_paths);
CommandResult save_plugin_path_types_setting(const StringMap& plugin_path_types);

}  // namespace vosterly
