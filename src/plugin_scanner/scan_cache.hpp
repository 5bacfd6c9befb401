#pragma once
// The scan cache: the last scan result, shared by the commands that need the whole plug-in
// list, so they do not walk the plug-in folders on every call. When empty it fills itself with
// a scan of its own (cache_fill_scan.hpp); beside the stored list it may keep the answer written
// from it (kept_stored_list.hpp).
//
// Lock order: the cache's lock is the last one taken. It may be taken while the database's is
// held (the stored list's answer is looked up on the lock its rows are read on) and while a
// file operation or a scan holds the library still (scan_coordination.hpp), never the other way
// round: nothing here takes another lock while holding the cache's.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_scanner/catalog.hpp"
#include "records/records.hpp"

namespace vosterly {

// A copy of the cached result, or, when nothing is cached, a fresh scan of the eight standard
// folders and the custom folders (no catalogue matching, nothing written to the database), each
// plug-in with the id of its stored row (keep_stored_ids), stored and answered. Fails with
// "Cache lock error: ..." when the cache's lock is poisoned and with the custom-folders reading
// error.
std::expected<ScanResult, std::string> get_or_scan_plugins();

// The same, with the catalogue taken from `catalog` (for measuring with a catalogue of one's own).
std::expected<ScanResult, std::string> get_or_scan_plugins(const CatalogSource& catalog);

// The same list for a caller that only reads it: the cached value itself, which is never
// changed once cached (a change to the cache replaces it), so it reads as a copy would without
// copying the whole list for every report.
std::expected<std::shared_ptr<const ScanResult>, std::string> get_or_scan_plugins_shared(
    const CatalogSource& catalog = product_catalog);

// The scan the cache fills itself with: scan_all_plugins_with_custom, or a test's own around it.
using CacheFillScan = std::function<ScanResult(const std::vector<std::string>& custom_folders, const CatalogSource&)>;
// The same with the fill's scan given. A file operation may rename, move or remove a bundle
// while the fill walks; the fill then reads what it changed again and stores the list while the
// library is held still, so a toggle or a move that kept the cache in step while it was empty
// is not undone by a list from before it.
std::expected<std::shared_ptr<const ScanResult>, std::string> get_or_scan_plugins_shared(const CatalogSource& catalog,
                                                                                       const CacheFillScan& fill);

// The first plug-in of the list with this id (one path may be listed twice), or nothing.
const Plugin* first_plugin_with_id(const ScanResult& result, std::string_view id);

// Empties the cache, so the next reader scans again. Does nothing when the lock is poisoned.
void clear_scan_cache();

// Keeps the cache in step with a plug-in renamed on disk (enabled or disabled): every cached
// record with this id gets the new path and flag, so a command that takes the list from the
// cache acts on the bundle where it now is. Nothing when nothing is cached or the lock is poisoned.
void update_cached_plugin(const std::string& id, const std::string& path, bool enabled);

// Where a cached plug-in's bundle is now, after it was renamed or moved.
struct CachedPlace {
    std::string id;
    std::string path;
    bool enabled = true;
    std::optional<bool> is_standard_location;  // none: as cached
};
// The same for several plug-ins at once. The cached list is never changed where it lies: a
// changed copy replaces it, so a reader still holding the old one reads it unchanged.
void update_cached_plugins(const std::vector<CachedPlace>& places);

// Replaces the cached value with a copy of `result`; nothing when the lock is poisoned.
void store_scan_result(const ScanResult& result);
// The same without a copy, for a caller done with its result.
void store_scan_result(ScanResult&& result);

ScanResult clone_scan_result(const ScanResult& result);

}  // namespace vosterly
