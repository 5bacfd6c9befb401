#include "database/bin_folder_rule.hpp"

#include <vector>

#include "database/connection.hpp"
#include "database/settings.hpp"
#include "platform/folder_identity.hpp"
#include "platform/home_folder.hpp"
#include "platform/real_path.hpp"

namespace vosterly {
namespace {

// Every folder scanned for plug-ins, or that would be with the settings left at their
// defaults: a bin above the standard folders is refused even while they are not scanned.
std::expected<std::vector<std::string>, std::string> plugin_folders() {
    std::vector<std::string> folders = default_scan_folders();
    auto configured = get_scan_paths_silently();
    if (!configured) return std::unexpected(configured.error());
    for (const ScanPath& path : *configured) folders.push_back(expand_home(path.folder));
    return folders;
}

}  // namespace

std::optional<std::string> bin_folder_refusal(const std::string& folder) {
    auto expanded = home_expanded(folder);
    if (!expanded) return expanded.error();
    const std::string& bin = *expanded;
    const std::string refused = folder + " cannot be the bin: ";
    if (real_path(bin) == "/") return refused + "it is the root folder";
    if (auto home = home_folder(); home && lies_within(*home, bin))
        return refused + "it is the home folder or a folder above it";
    const std::string support = support_folder();
    if (lies_within(support, bin) || lies_within(database_path(), bin))
        return refused + "it holds the library of Vosterly (" + real_path(support) + ")";
    auto folders = plugin_folders();
    if (!folders) return refused + folders.error();
    for (const std::string& plugin_folder : *folders) {
        if (plugin_folder.empty()) continue;
        if (lies_within(plugin_folder, bin))
            return refused + "it is the plug-in folder " + plugin_folder + " or a folder above it";
    }
    // A bin below a plug-in folder would be scanned with it: what was binned would be listed as
    // installed again, and a host that searches below the folder's top would still load it.
    for (const std::string& plugin_folder : *folders) {
        if (plugin_folder.empty()) continue;
        if (lies_within(bin, plugin_folder)) return refused + "it lies inside the plug-in folder " + plugin_folder;
    }
    return std::nullopt;
}

}  // namespace vosterly
