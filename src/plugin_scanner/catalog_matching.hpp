#pragma once
// The matching step of the scans: the plug-ins found looked up in the catalogue, each match
// filling in what the catalogue gives (current_price, shop_url, short_description).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "plugin_scanner/catalog.hpp"
#include "records/records.hpp"

namespace vosterly {

// Whether the plug-in carries nothing the catalogue gives yet: a scan looks such ones up first.
bool lacks_catalog_data(const Plugin& plugin);

// How many of the plug-ins carry a price, as the scans' diagnostic lines count them.
std::size_t count_priced(const std::vector<Plugin>& plugins);

// The positions in `plugins` a full scan looks up: those that lack catalogue data, in order,
// and with `rematch_all` then every other one, in order.
std::vector<std::size_t> positions_to_match(const std::vector<Plugin>& plugins, bool rematch_all);

// Looks the plug-in up, filling in what a match gives; answers whether it matched.
bool match_with_catalog(CatalogMatcher& matcher, Plugin& plugin);

// Looks the plug-ins at `positions` up; answers how many matched. `progress`, when given, is
// told before each lookup (the lookup's number from 0, and how many there are).
uint32_t match_with_catalog(CatalogMatcher& matcher, std::vector<Plugin>& plugins,
                              const std::vector<std::size_t>& positions,
                              const std::function<void(uint64_t, uint64_t)>& progress = {});

}  // namespace vosterly
