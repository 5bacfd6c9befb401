#pragma once
// The few keys the scanner reads from a bundle's Info.plist (binary, XML or the old text form).
#include <optional>
#include <string>

namespace vosterly {

struct BundleInfo {
    std::optional<std::string> name;              // CFBundleName
    std::optional<std::string> short_version;     // CFBundleShortVersionString
    std::optional<std::string> identifier;        // CFBundleIdentifier
    std::optional<std::string> au_manufacturer;   // AudioComponents[0].manufacturer
};

// Nothing when the file cannot be read or parsed, when it is larger, nests deeper or would
// expand to more than any real Info.plist, or when its top level is not a dictionary. A key
// whose value is not a string counts as missing.
std::optional<BundleInfo> read_bundle_info(const std::string& plist_path);

// The same for property-list text already in memory.
std::optional<BundleInfo> parse_bundle_info(const std::string& data);

}  // namespace vosterly
