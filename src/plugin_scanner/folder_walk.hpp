#pragma once
// Finding plug-ins in folders: bundles and single plug-in files recognised by their names,
// disabled ones (a name followed by ".disabled") included, each read by its format's reader.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/records.hpp"
#include "database/settings.hpp"  // ScanPath

namespace vosterly {

struct DirectoryScan {
    std::vector<Plugin> plugins;      // in the order the walk met them
    std::vector<std::string> errors;  // the readers never fail, so this stays empty
};

// Walks one location. Looks only for the location format's extension when `is_system`,
// for all four otherwise. A folder that does not exist gives nothing.
DirectoryScan scan_directory(const ScanLocation& location);

// Walks several locations as one job: a folder that several locations share is listed once,
// every bundle is read once (on several threads), and each location's diagnostics and
// plug-ins come out exactly as scanning them one after the other would give them.
class LocationScanner {
public:
    explicit LocationScanner(std::vector<ScanLocation> locations);
    ~LocationScanner();
    LocationScanner(const LocationScanner&) = delete;
    LocationScanner& operator=(const LocationScanner&) = delete;

    // Writes the diagnostic lines of location `index` and hands over its findings. Call once
    // per location, in order, so the lines keep the order of a sequential scan.
    DirectoryScan take(std::size_t index);

private:
    struct State;
    State* state_;
};

// Scans the folders in list order (an untyped folder for each of the four formats) and keeps
// the first reading of every path, so each plug-in id occurs once.
// `folders` as get_scan_paths gives them: folder texts with "~/" not yet expanded.
ScanResult scan_plugins_in_paths(const std::vector<ScanPath>& folders);

// Whether an entry's own name marks a plug-in of extension `extension` (without the dot):
// "X.vst3", "X.vst3.disabled" and "Xvst3.disabled" for a folder; for a file, its extension
// or the same disabled forms.
bool entry_matches_extension(bool is_directory, std::string_view name,
                             std::optional<std::string_view> file_extension, std::string_view extension);

// The debug form of an optional type text: Some("vst3") or None.
std::string debug_type_text(const std::optional<std::string>& type_text);

}  // namespace vosterly
