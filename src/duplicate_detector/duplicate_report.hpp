#pragma once
// The duplicate report the search answers and the duplicate finder pane shows: groups of
// plug-ins taken to be one product installed in several formats. Every record owns copies of
// its texts, so a report outlives the plug-in list it was built from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/records.hpp"

namespace vosterly {

struct DuplicatePlugin {
    std::string id;
    std::string name;
    std::string manufacturer;
    std::string version;
    PluginFormat format = PluginFormat::VST3;
    std::string path;
    std::optional<std::string> bundle_id;
    std::optional<uint64_t> file_size;
    std::optional<std::string> modified_date;
    bool is_standard_location = false;
    std::optional<Architecture> architecture;

    bool operator==(const DuplicatePlugin&) const = default;
};

struct DuplicateGroup {
    std::string plugin_name;   // the first member's name, as it stands
    std::string manufacturer;  // the first member's manufacturer
    std::vector<DuplicatePlugin> duplicates;
    std::optional<std::string> bundle_id;  // the shared identifier; none for a group by name
    float confidence = 0;                  // 1.0 by identifier, 0.8 by name

    bool operator==(const DuplicateGroup&) const = default;
};

struct DuplicateReport {
    std::vector<DuplicateGroup> groups;
    uint64_t total_plugins_scanned = 0;
    uint64_t total_duplicates_found = 0;  // every member of every group, the kept ones too
    uint64_t scan_time_ms = 0;
};

inline constexpr float kBundleIdConfidence = 1.0f;
inline constexpr float kNameConfidence = 0.8f;

DuplicatePlugin duplicate_member(const Plugin& plugin);
DuplicatePlugin duplicate_member(Plugin&& plugin);  // takes the record's texts

// Compact JSON, keys in field order; the confidence in its shortest form ("1.0", "0.8").
std::string duplicate_report_to_json(const DuplicateReport& report);

}  // namespace vosterly
