/*
 * Removes from a scan's found plug-ins those at or below changed paths and appends what a new walk
 * finds there, with both walk-list forms sharing one template.
 */
#include "plugin_scanner/touched_paths.hpp"

#include <algorithm>
#include <utility>

#include "plugin_scanner/folder_walk.hpp"

namespace vosterly {
namespace {

// Both forms of read_touched_again: `walk` is the scan's own walk, which read_changed_paths
// takes as it is.
template <typename Walk>
std::size_t replace_touched(std::vector<Plugin>& found, const Walk& walk, const std::vector<std::string>& touched) {
    // With nothing touched, the answer is found.size(), an empty range of plug-ins read again, and
    // `found` is left as it is.
    if (touched.empty()) return found.size();
    std::erase_if(found, [&](const Plugin& plugin) { return touched_by(plugin.path, touched); });
    // Taken after the erase, so it is where the appended plug-ins begin: with 10 found and 3
    // touched, it is 7.
    const std::size_t again = found.size();
    for (Plugin& plugin : read_changed_paths(walk, touched)) found.push_back(std::move(plugin));
    return again;
}

}  // namespace

bool touched_by(std::string_view path, const std::vector<std::string>& touched) {
    return std::any_of(touched.begin(), touched.end(),
                       [&](const std::string& changed) { return at_or_below(path, changed); });
}

std::size_t read_touched_again(std::vector<Plugin>& found, const std::vector<ScanLocation>& walked,
                               const std::vector<std::string>& touched) {
    return replace_touched(found, walked, touched);
}

std::size_t read_touched_again(std::vector<Plugin>& found, const std::vector<ScanPath>& folders,
                               const std::vector<std::string>& touched) {
    return replace_touched(found, folders, touched);
}

}  // namespace vosterly
