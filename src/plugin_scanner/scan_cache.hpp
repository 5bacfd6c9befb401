#pragma once
// The scan cache: the last scan result, shared by the commands that need the whole plug-in
// list, so they do not walk the plug-in folders on every call.
//
// Lock order: the cache's lock is the last one taken. It may be taken while the database's is
// held (the stored list's answer is looked up on the lock its rows are read on) and while a
// file operation or a scan holds the library still (bundle_changes.hpp), never the other way
// round: nothing here takes another lock while holding the cache's.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/plugin_rows.hpp"
#include "plugin_scanner/catalog.hpp"
#include "records/records.hpp"

namespace vosterly {

// A copy of the cached result, or, when nothing is cached, a fresh scan of the eight standard
// folders and the custom folders (no catalogue matching, nothing written to the database), each
// plug-in with the id of its stored row (keep_stored_ids), stored and answered. Fails with "Cache lock error: ..." when the cache's lock is poisoned
// and with the custom-folders reading error.
std::expected<ScanResult, std::string> get_or_scan_plugins();

// The same, with the catalogue taken from `catalog` (for measuring with a catalogue of one's own).
std::expected<ScanResult, std::string> get_or_scan_plugins(const CatalogSource& catalog);

// The same list for a caller that only reads it: the cached value itself, which is never
// changed once cached (a change to the cache replaces it), so it reads as a copy would without
// copying 20,000 records for every report.
std::expected<std::shared_ptr<const ScanResult>, std::string> get_or_scan_plugins_shared(
    const CatalogSource& catalog = product_catalog);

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

// Caches the stored list as read from the database at `mark` together with the answer written
// from it. Opened again while nothing in the database changed, the page is answered with that
// text instead of the same 20,000 rows read and written out again; any change to the cache
// (a scan, a plug-in renamed, emptying it) forgets the text. Nothing when the lock is poisoned.
void store_stored_list(ScanResult&& result, const DatabaseMark& mark, std::string answer);

// A copy of the kept answer, with the cached list it was written from, when the cached list is
// the stored list read at `mark`; nothing otherwise.
struct KeptStoredList {
    std::string json;
    std::shared_ptr<const ScanResult> list;
};
std::optional<KeptStoredList> kept_stored_list_at(const DatabaseMark& mark);

// The cache's own scan: the standard locations, then each existing custom folder (as a
// non-system location, so all four extensions are looked for), the plug-ins sorted stably by
// name in byte order, `locations` the eight standard ones, `api_available` whether the
// catalogue has entries.
ScanResult scan_all_plugins_with_custom(const std::vector<std::string>& custom_folders,
                                        const CatalogSource& catalog = product_catalog);

ScanResult clone_scan_result(const ScanResult& result);

}  // namespace vosterly
