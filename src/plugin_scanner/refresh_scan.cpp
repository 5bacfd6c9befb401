// refresh_plugins: brings the stored list up to date with the disk without rewriting it, in the
// steps every scan takes: walk (reading the stored rows beside it), read again what a file
// operation touched meanwhile, remove what is gone, match and store what is new, answer.
#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "database/connection.hpp"
#include "database/plugin_json.hpp"
#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "database/stored_list_answer.hpp"
#include "platform/diagnostics.hpp"
#include "plugin_scanner/catalog_matching.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/found_rows.hpp"
#include "plugin_scanner/refresh_removal.hpp"
#include "plugin_scanner/refresh_stored_rows.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_clock.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "plugin_scanner/scan_progress.hpp"
#include "plugin_scanner/stored_ids.hpp"
#include "plugin_scanner/touched_paths.hpp"

namespace vosterly {
namespace {

// The refresh's reading again, once it holds the library still: the stored rows are read again
// too (the change may have renamed or moved one, and the early answer is then stale), what was
// found at a touched path goes, and what is there now counts as found, unread where a stored
// row has its path.
void read_touched_again(RefreshScan& found, RefreshStoredRows& stored, const std::vector<ScanPath>& folders,
                        const std::vector<std::string>& touched) {
    if (touched.empty()) return;
    stored.places = load_listed_places();
    stored.path_hashes = path_hashes_of(stored.places);
    stored.early = {};
    std::erase_if(found.unread_paths, [&](const std::string& path) { return touched_by(path, touched); });
    std::vector<Plugin>& read = found.scan.plugins;
    const std::size_t again = read_touched_again(read, folders, touched);
    auto kept = read.begin() + static_cast<std::ptrdiff_t>(again);
    for (auto it = kept; it != read.end(); ++it) {
        if (stored.path_hashes.contains(it->id)) {
            found.unread_paths.push_back(it->path);
        } else {
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
    }
    read.erase(kept, read.end());
}

// The bundles read, sorted out: those at no stored row's path. One renamed since its row was
// written (disabled or enabled outside the program, or by a command that was ended before it
// wrote the row) takes that row, which is then kept, not removed; one whose row was marked
// deleted takes it back. Only the others are new, with ids nobody has. A bundle just read has
// its path's hash as its id until it takes a row's.
struct ReadBundles {
    std::vector<Plugin*> fresh;
    std::vector<Plugin*> followed;  // the bundles that took a listed row whose path is gone
};

ReadBundles sort_out_read_bundles(RefreshScan& found, const KnownPathHashes& stored_path_hashes,
                                  std::vector<const ListedPlace*>& removals) {
    ReadBundles bundles;
    for (Plugin& plugin : found.scan.plugins)
        if (!stored_path_hashes.contains(plugin.id)) bundles.fresh.push_back(&plugin);
    if (bundles.fresh.empty()) return bundles;
    if (auto places = load_plugin_places()) keep_stored_ids(bundles.fresh, found.unread_paths, *places);
    std::unordered_set<std::string_view> removed_ids;
    for (const ListedPlace* row : removals) removed_ids.insert(row->id);
    std::unordered_set<std::string_view> kept_ids;
    std::erase_if(bundles.fresh, [&](Plugin* plugin) {
        if (!removed_ids.contains(plugin->id)) return false;
        kept_ids.insert(plugin->id);
        bundles.followed.push_back(plugin);
        return true;
    });
    std::erase_if(removals, [&](const ListedPlace* row) { return kept_ids.contains(row->id); });
    return bundles;
}

// Deletes the rows that go, in one transaction; each deletion is a savepoint of its own, so a
// failed one undoes only itself. Answers how many were deleted: a batch that could not be
// committed deleted nothing, whatever its statements said.
std::size_t delete_removed_rows(AppHandle& app, const std::vector<const ListedPlace*>& removals) {
    if (removals.empty()) return 0;
    emit_scan_progress(app, 50, fmt::format("Removing {} plugins...", removals.size()));
    std::size_t removed = 0;
    auto committed = with_database_transaction([&](DbGuard& db) -> std::expected<void, std::string> {
        for (const ListedPlace* row : removals) {
            if (auto deleted = delete_plugin_row(db, row->id); !deleted) {
                log_stderr(fmt::format("[ERROR] Failed to delete plugin {}: {}", row->id, deleted.error()));
            } else {
                ++removed;
            }
        }
        return {};
    });
    if (!committed) {
        log_stderr("[ERROR] Failed to delete vanished plugins: " + committed.error());
        return 0;
    }
    return removed;
}

// Looks up the new plug-ins that carry nothing of the catalogue yet.
void match_new_plugins(const CatalogSource& catalog, const std::vector<Plugin*>& fresh) {
    CatalogMatcher matcher(catalog);
    for (Plugin* plugin : fresh)
        if (lacks_catalog_data(*plugin)) match_with_catalog(matcher, *plugin);
}

// Stores, in one transaction, the rows that follow their bundles (they take the bundle's path
// and what was read of it; what the user stored on them stays) and then the new ones. A row
// that cannot be written ends the storing, the rows before it kept; its error is the answer.
std::expected<void, std::string> store_read_bundles(AppHandle& app, const ReadBundles& bundles) {
    std::optional<std::string> store_error;
    const uint64_t n = bundles.fresh.size();
    auto stored = with_database_transaction([&](DbGuard& db) -> std::expected<void, std::string> {
        FoundRowWriter rows(db);
        for (const Plugin* plugin : bundles.followed) {
            if (auto written = rows.write(*plugin); !written) {
                store_error = written.error();
                return {};
            }
        }
        for (uint64_t i = 0; i < n; ++i) {
            emit_scan_progress(app, static_cast<uint8_t>(50 + (30 * i) / n),
                               fmt::format("Processing new plugin {} of {}...", i + 1, n));
            if (auto written = rows.write(*bundles.fresh[i]); !written) {
                store_error = written.error();
                return {};
            }
        }
        return {};
    });
    if (!store_error && !stored) store_error = stored.error();
    if (store_error) return std::unexpected(*store_error);
    return {};
}

// The answer: the rows as read back now, written as they are read, unless the database is as it
// was at the first reading: then the answer written from those rows is the same text. Rows that
// cannot be read make it the empty list.
StoredListAnswer refreshed_list(EarlyAnswer& early) {
    StoredListAnswer answer = database_unchanged_since(early.mark)
                                  ? std::move(*early.answer)
                                  : stored_list_answer().value_or(StoredListAnswer{});
    if (answer.json.empty()) answer.json = scan_result_to_json(ScanResult{});
    return answer;
}

}  // namespace

std::string refresh_outcome_message(std::size_t added, std::size_t removed) {
    if (added > 0 && removed > 0) return fmt::format("Found {} new plugins and removed {} plugins", added, removed);
    if (added > 0) return fmt::format("Found {} new plugins", added);
    if (removed > 0) return fmt::format("Removed {} plugins from list", removed);
    return "No changes found - your plugin list is up to date";
}

RefreshScan scan_for_new_plugins(const std::vector<ScanPath>& folders, const StoredPathHashSource& stored) {
    std::vector<std::string> unread;
    ScanResult read = scan_plugins_after_walk(folders, stored, &unread);
    return RefreshScan(std::move(read), std::move(unread));
}

CommandResult refresh_plugins(AppHandle& app, const CatalogSource& catalog, const FolderScan& scan_folders) {
    const auto start = ScanClock::now();
    emit_scan_progress(app, 5, "Initializing refresh scan...");
    emit_scan_progress(app, 10, "Loading existing plugins...");
    // The folders are read before anything else takes the database: the walk needs them first.
    auto folders = get_scan_paths();
    // An unreadable folder list would read as "no folders", and with no folders every stored
    // row lies outside all of them: refuse instead of emptying the library.
    std::optional<std::string> refused = folders ? plugin_paths_setting_error() : folders.error();
    if (refused) {
        log_stored_place_count(load_listed_places().size());
        return std::unexpected(*refused);
    }

    // As the stored rows are read, beside the walk, the stored list is written as an answer: a
    // refresh that changes nothing, in a database that nothing else changed meanwhile, reads
    // back exactly these rows at its end. Otherwise they are read back then. The walk is told
    // which bundles are stored by their paths' hashes, not by the rows' ids: a row keeps its id
    // when its bundle is renamed, so its own id need not be that of its path. Every bundle a
    // file operation changes from here on is read again before anything is stored: the walk,
    // or the reading of the rows, may have come before the change.
    ScanWatch watch;
    StoredRowsBesideWalk stored_rows;
    std::vector<RefreshFolder> checked_folders = refresh_folders(*folders);

    emit_scan_progress(app, 20, "Scanning for new plugins...");
    // A refresh never rewrites a row it keeps, and a bundle at a row's path is that row's: the
    // walk tells which stored plug-ins are still there, and only the new ones are read.
    RefreshScan found = scan_folders(*folders, [&stored_rows]() -> const KnownPathHashes& {
        return stored_rows.path_hashes();
    });
    RefreshStoredRows stored = stored_rows.take();

    // From here until the new rows are stored no file operation runs.
    HeldLibrary held = watch.hold();
    read_touched_again(found, stored, *folders, held.touched);

    std::vector<const ListedPlace*> removals =
        rows_to_remove(stored.places, checked_folders, found.unread_paths, found.scan.plugins);
    log_unavailable_folders(checked_folders);
    const ReadBundles bundles = sort_out_read_bundles(found, stored.path_hashes, removals);
    found.unread_paths = {};

    const std::size_t removed = delete_removed_rows(app, removals);
    // The rows as first read are done with: the list is read back at the end.
    removals = {};
    stored.places = {};

    emit_scan_progress(app, 40, "Matching new plugins with database...");
    match_new_plugins(catalog, bundles.fresh);
    auto saved = store_read_bundles(app, bundles);
    held = {};
    if (!saved) return std::unexpected("Failed to save new plugin to database: " + saved.error());
    const uint64_t n = bundles.fresh.size();

    emit_scan_progress(app, 85, "Finalizing...");
    StoredListAnswer answer = refreshed_list(stored.early);
    (void)record_scan_history(static_cast<int32_t>(answer.count), static_cast<int32_t>(n),
                              static_cast<int32_t>(removed), whole_milliseconds_since(start));

    // The commands that take the list from the scan cache (the reports, uninstalling, moving)
    // would otherwise go on without the plug-ins just found and with the ones just removed.
    if (n > 0 || removed > 0) clear_scan_cache();

    const std::string message = refresh_outcome_message(n, removed);
    log_stderr("[DEBUG] About to emit final message: " + message);
    emit_scan_progress(app, 100, message);
    log_stderr("[DEBUG] Final message emitted");

    const double seconds = std::max(0.0, std::chrono::duration<double>(ScanClock::now() - start).count());
    log_stderr(fmt::format("[DEBUG] Refresh completed in {:.9f}s, added {} new plugins", seconds, n));
    return RawJson{std::move(answer.json)};
}

}  // namespace vosterly
