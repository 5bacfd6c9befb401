#pragma once
// Finding plug-ins in folders: bundles and single plug-in files recognised by their names
// (entry_name_rules.hpp), each read by its format's reader.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/settings.hpp"  // ScanPath
#include "plugin_scanner/location_scanner.hpp"
#include "records/records.hpp"

namespace vosterly {

// Walks one location. Looks only for the location format's extension when `is_system`,
// for all four otherwise. A folder that does not exist gives nothing.
DirectoryScan scan_directory(const ScanLocation& location);

// Scans the folders in list order (an untyped folder for each of the four formats) and keeps
// the first reading of every path, so each plug-in id occurs once.
// `folders` as get_scan_paths gives them: folder texts with "~/" not yet expanded.
// With `known`, the plug-ins whose path hashes it holds are found and counted, but not read
// and not in the result: what comes back is only what was not known yet.
// With `unread` as well, the paths (as text) of the plug-ins not read go there, each once.
ScanResult scan_plugins_in_paths(const std::vector<ScanPath>& folders, const KnownPathHashes* known = nullptr,
                                 std::vector<std::string>* unread = nullptr);

// The same scan, lines and all, for a caller that learns which paths it knows while the folders
// are walked: `known` is asked once, when the walk is done and before anything is written.
ScanResult scan_plugins_after_walk(const std::vector<ScanPath>& folders,
                                   const std::function<const KnownPathHashes&()>& known,
                                   std::vector<std::string>* unread = nullptr);

// Whether `path` is `base` or lies below it, compared as texts: the paths a walk names are its
// folder's text joined with the names below it.
bool at_or_below(std::string_view path, std::string_view base);

// What a walk of `folders` (as scan_plugins_in_paths takes them) finds now at the paths
// `changed` and below them, read from the disk: the same plug-ins, with the same formats, that
// walking every folder again would find there, in location order and each path once. A scan
// whose walk a file operation outran reads these few paths again instead of walking again.
std::vector<Plugin> read_changed_paths(const std::vector<ScanPath>& folders, const std::vector<std::string>& changed);
// The same for a walk of these locations, each as LocationScanner takes it.
std::vector<Plugin> read_changed_paths(const std::vector<ScanLocation>& walked, const std::vector<std::string>& changed);

// The debug form of an optional type text: Some("vst3") or None.
std::string debug_type_text(const std::optional<std::string>& type_text);

}  // namespace vosterly
