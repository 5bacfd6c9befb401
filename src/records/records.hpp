#pragma once
// The records every part of the back end passes plug-ins around in. Field order is the
// JSON key order; the writers live in database/plugin_members_json.hpp (every record that
// carries plug-ins to the page) and license_json.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vosterly {

enum class PluginFormat { AU, VST, VST3, AAX };
enum class Architecture { AppleSilicon, Intel, Universal, Unknown };

struct IlokLicense {
    std::string id;
    std::string name;
    std::string publisher;
    std::string license_type;
    std::string deposit_date;
    std::string activation_location;
    std::string user_name;
    std::string product_id;

    bool operator==(const IlokLicense&) const = default;
};

struct ManualLicense {
    std::string type;
    std::optional<std::string> serial_number;

    bool operator==(const ManualLicense&) const = default;
};

struct Plugin {
    std::string id;
    std::string name;
    std::string manufacturer;
    std::string version;
    PluginFormat format = PluginFormat::VST3;
    std::string path;
    bool enabled = true;
    std::optional<std::string> category;
    std::optional<std::string> description;
    std::optional<uint64_t> file_size;
    std::optional<std::string> modified_date;
    std::optional<std::string> current_price;
    std::optional<std::string> shop_url;
    std::optional<std::string> short_description;
    std::optional<std::string> bundle_id;
    std::optional<Architecture> architecture;
    bool is_standard_location = false;
    std::vector<std::string> tags;
    std::optional<IlokLicense> license_info;
    std::optional<ManualLicense> manual_license;

    bool operator==(const Plugin&) const = default;
};

struct ScanLocation {
    std::string path;
    PluginFormat format = PluginFormat::VST3;
    // Whether the walk looks only for the format's own extension (true) or for all four. Not
    // the file operations' test of a path under "/Library/" (is_system_location): it is said by
    // where the location comes from (the standard list's system folders, a scan-list folder
    // whose text does not begin with "~"), and a custom folder under "/Library/" may be false.
    // The name is the key the page reads it by.
    bool is_system = false;

    bool operator==(const ScanLocation&) const = default;
};

struct ScanResult {
    std::vector<Plugin> plugins;
    std::vector<ScanLocation> locations;
    std::vector<std::string> errors;
    bool api_available = true;
};

}  // namespace vosterly
