#pragma once
// The scan the scan cache fills itself with when a command needs the list and nothing is
// cached: the standard folders and the custom ones, without the database.
#include <string>
#include <vector>

#include "plugin_scanner/catalog.hpp"
#include "records/records.hpp"

namespace vosterly {

// The standard locations, then each existing custom folder (as a non-system location, so all
// four extensions are looked for), the plug-ins sorted stably by name in byte order,
// `locations` the eight standard ones, `api_available` whether the catalogue has entries.
ScanResult scan_all_plugins_with_custom(const std::vector<std::string>& custom_folders,
                                        const CatalogSource& catalog = product_catalog);

// For a fill whose walk a file operation outran: what that walk found at the paths `touched`
// and below them goes, and what is there now comes in, read from the disk as the walk would
// have read it, the list again in name order.
void read_touched_again(ScanResult& result, const std::vector<std::string>& custom_folders,
                        const std::vector<std::string>& touched);

}  // namespace vosterly
