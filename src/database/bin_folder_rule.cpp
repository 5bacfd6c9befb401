#include "database/bin_folder_rule.hpp"

#include <vector>

#include "database/connection.hpp"
#include "database/settings.hpp"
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
    const std::string bin = real_path(*expanded);
    const std::string refused = folder + " cannot be the bin: ";
    if (bin == "/") return refused + "it is the root folder";
    if (auto home = home_folder(); home && path_within(real_path(*home), bin))
        return refused + "it is the home folder or a folder above it";
    const std::string support = real_path(support_folder());
    if (path_within(support, bin) || path_within(real_path(database_path()), bin))
        return refused + "it holds the library of Vosterly (" + support + ")";
    auto folders = plugin_folders();
    if (!folders) return refused + folders.error();
    for (const std::string& plugin_folder : *folders) {
        if (plugin_folder.empty()) continue;
        if (path_within(real_path(plugin_folder), bin))
            return refused + "it is the plug-in folder " + plugin_folder + " or a folder above it";
    }
    return std::nullopt;
}

}  // namespace vosterly
