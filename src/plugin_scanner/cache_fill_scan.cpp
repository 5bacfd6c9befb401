/*
 * Builds the plug-in list for a cache fill. fill_locations puts the standard locations first, then
 * each custom folder that exists. A LocationScanner is asked, location by location, for what it
 * found, and the records are gathered in location order and then sorted by name.
 * read_touched_again reuses the same location list, without its diagnostics, to update a finished
 * fill for the paths a file operation changed. Nothing here touches the database; the catalogue is
 * only asked whether it has entries.
 */
#include "plugin_scanner/cache_fill_scan.hpp"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <numeric>

#include "database/plugin_enums.hpp"
#include "platform/diagnostics.hpp"
#include "platform/home_folder.hpp"
#include "platform/something_at.hpp"
#include "plugin_scanner/catalog_matching.hpp"
#include "plugin_scanner/location_scanner.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "plugin_scanner/touched_paths.hpp"

namespace vosterly {
namespace {

// The standard locations, then every custom folder that is there, as a location that looks for
// all four formats. With `say`, the diagnostic lines of each folder.
std::vector<ScanLocation> fill_locations(const std::vector<std::string>& custom_folders, bool say) {
    std::vector<ScanLocation> locations = standard_plugin_locations();
    for (const std::string& folder : custom_folders) {
        if (say) log_stderr("[DEBUG] Processing custom folder: " + folder);
        const std::string expanded = expand_home(folder);
        if (say) log_stderr("[DEBUG] Expanded path: " + expanded);
        // An error while checking counts as absent, so an unreadable custom folder is skipped the
        // same way a missing one is.
        if (!something_at(expanded, Links::followed).value_or(false)) {
            if (say) log_stderr("[DEBUG] Custom folder does not exist: " + expanded);
            continue;
        }
        // The false third member marks the location as non-system; the format member is given as
        // VST.
        locations.push_back({expanded, PluginFormat::VST, false});
    }
    return locations;
}

// Sorted by name, equal names in the order found. A sort moves whole records around many
// times over; the order is worked out on their positions and each record moved once.
std::vector<Plugin> sorted_by_name(std::vector<Plugin> found) {
    std::vector<uint32_t> order(found.size());
    std::iota(order.begin(), order.end(), 0u);
    // std::string's < compares bytes, so "Zeta" sorts before "alpha" ('Z' is 0x5A, 'a' is 0x61),
    // and stable_sort keeps equal names in the order the locations gave them.
    std::stable_sort(order.begin(), order.end(), [&found](uint32_t a, uint32_t b) { return found[a].name < found[b].name; });
    std::vector<Plugin> sorted;
    sorted.reserve(found.size());
    for (uint32_t i : order) sorted.push_back(std::move(found[i]));
    return sorted;
}

}  // namespace

ScanResult scan_all_plugins_with_custom(const std::vector<std::string>& custom_folders,
                                        const CatalogSource& catalog) {
    log_stderr(fmt::format("[DEBUG] scan_all_plugins_with_custom called with {} custom folders",
                           custom_folders.size()));
    const std::vector<ScanLocation> locations = fill_locations(custom_folders, true);
    const std::size_t standard_count = standard_plugin_locations().size();
    // The custom count is the number of folders passed in, taken before missing ones were dropped.
    log_stderr(fmt::format("[DEBUG] Scanning {} total locations ({} default + {} custom)", locations.size(),
                           standard_count, custom_folders.size()));

    ScanResult result;
    LocationScanner scanner(locations);
    std::size_t total = 0;
    // The counts are summed before any take, so that found is reserved once for every location.
    for (std::size_t i = 0; i < locations.size(); ++i) total += scanner.found_count(i);
    std::vector<Plugin> found;
    found.reserve(total);
    for (std::size_t i = 0; i < locations.size(); ++i) {
        const ScanLocation& location = locations[i];
        log_stderr(fmt::format("[DEBUG] Scanning location: {} (format: {}, system: {})", location.path,
                               format_text(location.format), location.is_system));
        DirectoryScan scan = scanner.take(i);
        log_stderr(fmt::format("[DEBUG] Found {} plugins in {}", scan.plugins.size(), location.path));
        for (Plugin& plugin : scan.plugins) found.push_back(std::move(plugin));
        // Errors keep the location order; they are not sorted along with the plug-ins.
        for (std::string& error : scan.errors) result.errors.push_back(std::move(error));
    }
    result.plugins = sorted_by_name(std::move(found));
    // Only whether the catalogue has entries is asked; with product_catalog this may be the call
    // that parses the embedded text.
    result.api_available = !catalog().empty();
    log_stderr(fmt::format("[DEBUG] Returning {} plugins, {} with price data", result.plugins.size(),
                           count_priced(result.plugins)));
    result.locations = standard_plugin_locations();
    return result;
}

void read_touched_again(ScanResult& result, const std::vector<std::string>& custom_folders,
                        const std::vector<std::string>& touched) {
    // With nothing touched the list stays as it is, and neither the locations are rebuilt nor the
    // list sorted again.
    if (touched.empty()) return;
    read_touched_again(result.plugins, fill_locations(custom_folders, false), touched);
    // Sorted again so that the list given back keeps the fill's name order.
    result.plugins = sorted_by_name(std::move(result.plugins));
}

}  // namespace vosterly
