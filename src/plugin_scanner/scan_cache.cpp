#include "plugin_scanner/scan_cache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <exception>
#include <fmt/format.h>
#include <mutex>
#include <utility>
#include <optional>

#include "database/connection.hpp"
#include "database/plugin_enums.hpp"
#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "platform/diagnostics.hpp"
#include "platform/home_folder.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "plugin_scanner/stored_ids.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

// The cached list is shared with the readers that hold it and never changed once cached: a
// change is made on a copy that then takes its place.
// The stored list's answer as written from the cached list, and the database's mark when its
// rows were read (see store_stored_list).
struct KeptAnswer {
    DatabaseMark mark;
    std::string json;
};

struct PluginCache {
    std::mutex mutex;
    bool poisoned = false;  // set for good when a holder left by an exception
    std::shared_ptr<ScanResult> value;
    // When `value` is the stored list as read from the database: the database's mark then and
    // the answer written from it. Gone with any change to `value`.
    std::optional<KeptAnswer> kept_answer;
};

PluginCache& plugin_cache() {
    static PluginCache* cache = new PluginCache;  // lives until the process ends
    return *cache;
}

// Holds the cache's lock; leaving its scope through an exception (a copy that ran out of
// memory) poisons the lock, since the cached value may then be half replaced.
class CacheGuard {
public:
    explicit CacheGuard(PluginCache& cache)
        : cache_(cache), lock_(cache.mutex), exceptions_(std::uncaught_exceptions()) {}
    ~CacheGuard() {
        if (std::uncaught_exceptions() > exceptions_) cache_.poisoned = true;
    }
    bool poisoned() const { return cache_.poisoned; }
    std::shared_ptr<ScanResult>& value() { return cache_.value; }
    std::optional<KeptAnswer>& kept_answer() { return cache_.kept_answer; }

private:
    PluginCache& cache_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
};

std::string cache_lock_error() { return std::string("Cache lock error: ") + kPoisonedLockText; }

bool path_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

ScanResult clone_scan_result(const ScanResult& result) { return result; }

std::expected<ScanResult, std::string> get_or_scan_plugins() { return get_or_scan_plugins(product_catalog); }

std::expected<ScanResult, std::string> get_or_scan_plugins(const CatalogSource& catalog) {
    auto shared = get_or_scan_plugins_shared(catalog);
    if (!shared) return std::unexpected(shared.error());
    return clone_scan_result(**shared);
}

std::expected<std::shared_ptr<const ScanResult>, std::string> get_or_scan_plugins_shared(const CatalogSource& catalog) {
    {
        CacheGuard guard(plugin_cache());
        if (guard.poisoned()) return std::unexpected(cache_lock_error());
        if (guard.value()) return std::shared_ptr<const ScanResult>(guard.value());
    }
    auto custom_folders = load_custom_folders();
    if (!custom_folders) return std::unexpected(custom_folders.error());
    auto result = std::make_shared<ScanResult>(scan_all_plugins_with_custom(*custom_folders, catalog));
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

void store_stored_list(ScanResult&& result, const DatabaseMark& mark, std::string answer) {
    auto stored = std::make_shared<ScanResult>(std::move(result));
    std::shared_ptr<ScanResult> replaced;  // freed after the lock is released
    std::optional<KeptAnswer> kept = KeptAnswer{mark, std::move(answer)};
    CacheGuard guard(plugin_cache());
    if (guard.poisoned()) return;
    replaced = std::exchange(guard.value(), std::move(stored));
    std::swap(guard.kept_answer(), kept);
}

std::optional<KeptStoredList> kept_stored_list_at(const DatabaseMark& mark) {
    CacheGuard guard(plugin_cache());
    if (guard.poisoned() || !guard.value() || !guard.kept_answer() || guard.kept_answer()->mark != mark) {
        return std::nullopt;
    }
    return KeptStoredList{guard.kept_answer()->json, guard.value()};
}

ScanResult scan_all_plugins_with_custom(const std::vector<std::string>& custom_folders,
                                        const CatalogSource& catalog) {
    log_stderr(fmt::format("[DEBUG] scan_all_plugins_with_custom called with {} custom folders",
                           custom_folders.size()));
    std::vector<ScanLocation> locations = standard_plugin_locations();
    const std::size_t standard_count = locations.size();
    for (const std::string& folder : custom_folders) {
        log_stderr("[DEBUG] Processing custom folder: " + folder);
        const std::string expanded = expand_home(folder);
        log_stderr("[DEBUG] Expanded path: " + expanded);
        if (!path_exists(expanded)) {
            log_stderr("[DEBUG] Custom folder does not exist: " + expanded);
            continue;
        }
        locations.push_back({expanded, PluginFormat::VST, false});
    }
    log_stderr(fmt::format("[DEBUG] Scanning {} total locations ({} default + {} custom)", locations.size(),
                           standard_count, custom_folders.size()));

    ScanResult result;
    LocationScanner scanner(locations);
    std::size_t total = 0;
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
        for (std::string& error : scan.errors) result.errors.push_back(std::move(error));
    }
    // Sorted by name, equal names in the order found. A sort moves whole records around many
    // times over; the order is worked out on their positions and each record moved once.
    std::vector<uint32_t> order(found.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&found](uint32_t a, uint32_t b) { return found[a].name < found[b].name; });
    result.plugins.reserve(found.size());
    for (uint32_t i : order) result.plugins.push_back(std::move(found[i]));
    found = {};
    result.api_available = !catalog().empty();
    const auto priced = std::count_if(result.plugins.begin(), result.plugins.end(),
                                      [](const Plugin& p) { return p.current_price.has_value(); });
    log_stderr(fmt::format("[DEBUG] Returning {} plugins, {} with price data", result.plugins.size(), priced));
    result.locations = standard_plugin_locations();
    return result;
}

}  // namespace vosterly
