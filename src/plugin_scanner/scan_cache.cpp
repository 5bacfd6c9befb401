#include "plugin_scanner/scan_cache.hpp"

#include <utility>

#include "database/connection.hpp"
#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "plugin_scanner/cache_fill_scan.hpp"
#include "plugin_scanner/scan_cache_state.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "plugin_scanner/stored_ids.hpp"

namespace vosterly {

namespace scan_cache_state {

PluginCache& plugin_cache() {
    static PluginCache* cache = new PluginCache;  // lives until the process ends
    return *cache;
}

}  // namespace scan_cache_state

namespace {

using scan_cache_state::CacheGuard;
using scan_cache_state::plugin_cache;

std::string cache_lock_error() { return std::string("Cache lock error: ") + kPoisonedLockText; }

}  // namespace

ScanResult clone_scan_result(const ScanResult& result) { return result; }

std::expected<ScanResult, std::string> get_or_scan_plugins() { return get_or_scan_plugins(product_catalog); }

std::expected<ScanResult, std::string> get_or_scan_plugins(const CatalogSource& catalog) {
    auto shared = get_or_scan_plugins_shared(catalog);
    if (!shared) return std::unexpected(shared.error());
    return clone_scan_result(**shared);
}

std::expected<std::shared_ptr<const ScanResult>, std::string> get_or_scan_plugins_shared(const CatalogSource& catalog) {
    return get_or_scan_plugins_shared(catalog, scan_all_plugins_with_custom);
}

std::expected<std::shared_ptr<const ScanResult>, std::string> get_or_scan_plugins_shared(const CatalogSource& catalog,
                                                                                       const CacheFillScan& fill) {
    {
        CacheGuard guard(plugin_cache());
        if (guard.poisoned()) return std::unexpected(cache_lock_error());
        if (guard.value()) return std::shared_ptr<const ScanResult>(guard.value());
    }
    // Every bundle a file operation changes from here on is read again before the list is cached.
    ScanWatch watch;
    auto custom_folders = load_custom_folders();
    if (!custom_folders) return std::unexpected(custom_folders.error());
    auto result = std::make_shared<ScanResult>(fill(*custom_folders, catalog));
    // Held until the list is cached: a file operation after it finds the list there and keeps
    // it in step, and none comes between the reading again and the caching.
    const HeldLibrary held = watch.hold();
    read_touched_again(*result, *custom_folders, held.touched);
    // The commands find the page's plug-ins in this list by the ids of their rows, which a
    // bundle enabled or disabled since it was stored keeps. Rows that cannot be read leave
    // every plug-in the id of its path.
    if (auto places = load_plugin_places()) keep_stored_ids(result->plugins, *places);
    std::shared_ptr<ScanResult> replaced;  // freed after the lock is released
    {
        CacheGuard guard(plugin_cache());
        if (guard.poisoned()) return std::unexpected(cache_lock_error());
        replaced = std::exchange(guard.value(), result);
        guard.kept_answer().reset();
    }
    return std::shared_ptr<const ScanResult>(std::move(result));
}

const Plugin* first_plugin_with_id(const ScanResult& result, std::string_view id) {
    for (const Plugin& plugin : result.plugins) {
        if (plugin.id == id) return &plugin;
    }
    return nullptr;
}

void clear_scan_cache() {
    std::shared_ptr<ScanResult> dropped;  // freed after the lock is released
    CacheGuard guard(plugin_cache());
    if (guard.poisoned()) return;
    dropped = std::move(guard.value());
    guard.kept_answer().reset();
}

void update_cached_plugin(const std::string& id, const std::string& path, bool enabled) {
    update_cached_plugins({{id, path, enabled, std::nullopt}});
}

void update_cached_plugins(const std::vector<CachedPlace>& places) {
    if (places.empty()) return;
    std::shared_ptr<ScanResult> replaced;  // freed after the lock is released
    CacheGuard guard(plugin_cache());
    if (guard.poisoned() || !guard.value()) return;
    guard.kept_answer().reset();
    // Never changed in place, whoever else holds it: a reader gives its reference back
    // without this lock, and nothing would order its last reading before a change made here.
    // The changed copy takes the list's place instead.
    auto changed = std::make_shared<ScanResult>(clone_scan_result(*guard.value()));
    for (Plugin& plugin : changed->plugins) {
        for (const CachedPlace& place : places) {
            if (plugin.id != place.id) continue;
            plugin.path = place.path;
            plugin.enabled = place.enabled;
            if (place.is_standard_location) plugin.is_standard_location = *place.is_standard_location;
        }
    }
    replaced = std::exchange(guard.value(), std::move(changed));
}

void store_scan_result(const ScanResult& result) { store_scan_result(clone_scan_result(result)); }

void store_scan_result(ScanResult&& result) {
    auto stored = std::make_shared<ScanResult>(std::move(result));
    std::shared_ptr<ScanResult> replaced;  // freed after the lock is released
    CacheGuard guard(plugin_cache());
    if (guard.poisoned()) return;
    replaced = std::exchange(guard.value(), std::move(stored));
    guard.kept_answer().reset();
}

}  // namespace vosterly
