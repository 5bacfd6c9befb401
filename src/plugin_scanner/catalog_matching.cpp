/*
 * Helpers that let a scan choose which plug-ins to look up in the catalogue and write the results
 * into them. positions_to_match orders the lookups, and the vector overload of match_with_catalog
 * walks those positions with one matcher, reporting progress before each lookup.
 */
#include "plugin_scanner/catalog_matching.hpp"

#include <algorithm>
#include <utility>

namespace vosterly {

bool lacks_catalog_data(const Plugin& plugin) {
    // True only when all three are absent; a plug-in holding only a shop address is not looked up
    // again unless rematch_all is set.
    return !plugin.current_price && !plugin.shop_url && !plugin.short_description;
}

std::size_t count_priced(const std::vector<Plugin>& plugins) {
    return static_cast<std::size_t>(std::count_if(plugins.begin(), plugins.end(),
                                                  [](const Plugin& p) { return p.current_price.has_value(); }));
}

std::vector<std::size_t> positions_to_match(const std::vector<Plugin>& plugins, bool rematch_all) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < plugins.size(); ++i)
        if (lacks_catalog_data(plugins[i])) positions.push_back(i);
    // Plug-ins lacking data come first, in ascending order, then the rest: for [priced, bare,
    // bare] this gives [1, 2, 0].
    if (rematch_all) {
        std::vector<bool> listed(plugins.size(), false);
        for (std::size_t i : positions) listed[i] = true;
        for (std::size_t i = 0; i < plugins.size(); ++i)
            if (!listed[i]) positions.push_back(i);
    }
    return positions;
}

bool match_with_catalog(CatalogMatcher& matcher, Plugin& plugin) {
    auto match = matcher.match(plugin.name, plugin.manufacturer);
    // On a miss the plug-in keeps whatever catalogue data it already had.
    if (!match) return false;
    plugin.current_price = std::move(match->price);
    plugin.shop_url = std::move(match->url);
    plugin.short_description = std::move(match->description);
    return true;
}

uint32_t match_with_catalog(CatalogMatcher& matcher, std::vector<Plugin>& plugins,
                              const std::vector<std::size_t>& positions,
                              const std::function<void(uint64_t, uint64_t)>& progress) {
    uint32_t matches = 0;
    const uint64_t lookups = positions.size();
    for (uint64_t i = 0; i < lookups; ++i) {
        // Called before each lookup, so the last call is (n-1, n) and never (n, n); with no
        // positions it is never called.
        if (progress) progress(i, lookups);
        if (match_with_catalog(matcher, plugins[positions[i]])) ++matches;
    }
    return matches;
}

}  // namespace vosterly
