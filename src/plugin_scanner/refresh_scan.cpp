// refresh_plugins: brings the stored list up to date with the disk without rewriting it.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <future>
#include <optional>
#include <thread>
#include <unordered_set>

#include "database/connection.hpp"
#include "database/database_mark.hpp"
#include "database/plugin_json.hpp"
#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "database/stored_list_answer.hpp"
#include "platform/diagnostics.hpp"
#include "platform/home_folder.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/parallel_for.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "plugin_scanner/scan_progress.hpp"
#include "plugin_scanner/stored_ids.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

using Clock = std::chrono::steady_clock;

// A path's components as the comparison sees them: the root, then each name, with empty
// components (repeated or trailing separators) and "." after the first component left out.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    if (path.starts_with('/')) {
        parts.push_back("/");
        at = 1;
    }
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(at, slash - at);
        if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// One folder of the scan list as the removal rule sees it. A folder whose root is not there
// (an unplugged drive, an unmounted share) is unavailable, not empty: the plug-ins in it are
// not gone, and deleting their rows would take the user's tags and licences with them.
struct RefreshFolder {
    std::string expanded;
    bool available = true;
    std::size_t kept = 0;  // stored rows kept because the folder is unavailable
    std::vector<std::string_view> parts;  // of `expanded`, worked out once for every row
};

// Whether the components of `path`, as components() makes them, begin with `base`: worked out
// as they are met, since a refresh asks it for every stored row and every folder.
bool starts_with_parts(std::string_view path, const std::vector<std::string_view>& base) {
    if (base.empty()) return true;
    std::size_t matched = 0;
    std::size_t at = 0;
    if (path.starts_with('/')) {
        if (matched < base.size() && base[matched] != "/") return false;
        ++matched;
        at = 1;
    }
    bool first = matched == 0;
    while (matched < base.size() && at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || (part == "." && !first)) continue;
        first = false;
        if (base[matched] != part) return false;
        ++matched;
    }
    return matched == base.size();
}

// What the removal rule needs of a stored row. The rows are read as load_all_plugins reads
// them (one row that does not read fails the reading, which then counts as no rows at all),
// but only these two texts of each are kept.
struct ListedPlace {
    std::string id;
    std::string path;
};

std::vector<ListedPlace> load_listed_places(DbGuard& db) {
    std::vector<ListedPlace> places;
    places.reserve(listed_count(db));
    auto read = for_each_listed_row(
        db, [&places](PluginRow&& row) { places.push_back({std::move(row.id), std::move(row.path)}); },
        kPluginIdColumn | kPluginPathColumn);
    if (!read) return {};
    return places;
}

std::vector<ListedPlace> load_listed_places() {
    auto guard = lock_database();
    if (!guard) return {};
    return load_listed_places(*guard);
}

// The stored-list answer as written at some moment, with the database's mark at that moment.
struct EarlyAnswer {
    std::optional<StoredListAnswer> answer;
    std::optional<DatabaseMark> mark;
};

// The stored rows' places and, from the same reading, the stored list written as an answer.
struct StoredRows {
    std::vector<ListedPlace> places;
    EarlyAnswer early;
};

StoredRows read_stored_rows() {
    auto guard = lock_database();
    if (!guard) return {};
    auto mark = database_mark(*guard);
    if (!mark) return {load_listed_places(*guard), {}};  // the places without an answer to go with them
    StoredRows rows;
    rows.places.reserve(listed_count(*guard));
    auto answer = stored_list_answer(*guard, [&rows](const PluginRow& row) { rows.places.push_back({row.id, row.path}); });
    if (!answer) return {};  // a row that does not read: no stored rows, and no answer
    rows.early = {std::move(*answer), *mark};
    return rows;
}

// Whether the database is still as `mark` saw it.
bool database_unchanged_since(const std::optional<DatabaseMark>& mark) {
    if (!mark) return false;
    auto guard = lock_database();
    if (!guard) return false;
    auto now = database_mark(*guard);
    return now && *now == *mark;
}

constexpr std::size_t kNoFolder = static_cast<std::size_t>(-1);

struct RemovalCheck {
    bool remove = false;
    std::size_t kept_by = kNoFolder;  // the unavailable folder that keeps the row
};

// The paths (as text) of the bundles the walk has just found, read or not. A row at one of
// them is there without asking again; and a status call could not tell, where a name on the
// way is not UTF-8 on disk: the text stored for such a path names nothing.
using SeenPaths = std::unordered_set<std::string_view>;

SeenPaths found_paths(const std::vector<std::string>& unread, const std::vector<Plugin>& read) {
    SeenPaths seen;
    seen.reserve(unread.size() + read.size());
    for (const std::string& path : unread) seen.insert(path);
    for (const Plugin& plugin : read) seen.insert(plugin.path);
    return seen;
}

// A stored row goes when it lies in no folder of the list, or when its bundle is gone from a
// folder that is there. A row inside an unavailable folder stays as it is. A bundle the walk
// has just seen is there without asking again.
RemovalCheck check_row(const ListedPlace& row, const std::vector<RefreshFolder>& folders, const SeenPaths& seen) {
    const auto parent = parent_path(row.path);
    if (!parent) return {true};
    bool inside = false;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        if (!starts_with_parts(*parent, folders[f].parts)) continue;
        inside = true;
        if (!folders[f].available) return {false, f};
    }
    if (!inside) return {true};
    return {!seen.contains(row.path) && !exists(row.path)};
}

// Every stored row's check, the status calls made on several threads: a library of many
// thousand plug-ins makes as many calls. Rows come out in their order.
std::vector<const ListedPlace*> rows_to_remove(const std::vector<ListedPlace>& stored,
                                               std::vector<RefreshFolder>& folders,
                                               const std::vector<std::string>& unread,
                                               const std::vector<Plugin>& read) {
    for (RefreshFolder& folder : folders) folder.parts = components(folder.expanded);
    const SeenPaths seen = found_paths(unread, read);
    std::vector<RemovalCheck> checks(stored.size());
    parallel_for(stored.size(), [&](std::size_t i) { checks[i] = check_row(stored[i], folders, seen); });
    std::vector<const ListedPlace*> removals;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (checks[i].kept_by != kNoFolder) ++folders[checks[i].kept_by].kept;
        if (checks[i].remove) removals.push_back(&stored[i]);
    }
    return removals;
}

}  // namespace

bool folder_contains(std::string_view folder, std::string_view parent) {
    return starts_with_parts(parent, components(folder));
}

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
    const auto start = Clock::now();
    emit_scan_progress(app, 5, "Initializing refresh scan...");
    emit_scan_progress(app, 10, "Loading existing plugins...");
    std::vector<ListedPlace> stored;
    auto tell_count = [&stored] {
        log_stderr(fmt::format("[DEBUG] Found {} existing plugins in database", stored.size()));
    };
    // The folders are read before anything else takes the database: the walk needs them first.
    auto folders = get_scan_paths();
    // An unreadable folder list would read as "no folders", and with no folders every stored
    // row lies outside all of them: refuse instead of emptying the library.
    std::optional<std::string> refused = folders ? plugin_paths_setting_error() : folders.error();
    if (refused) {
        stored = load_listed_places();
        tell_count();
        return std::unexpected(*refused);
    }

    // The stored rows are read while the folders are walked (the walk needs their paths only to
    // choose what to read, once it is done), and as they are read the stored list is written as
    // an answer: a refresh that changes nothing, in a database that nothing else changed
    // meanwhile, reads back exactly these rows at its end. Otherwise they are read back then.
    // The walk is told which bundles are stored by their paths' hashes, not by the rows' ids: a
    // row keeps its id when its bundle is renamed, so its own id need not be that of its path.
    // Every bundle a file operation changes from here on is read again before anything is
    // stored: the walk, or the reading of the rows, may have come before the change.
    ScanWatch watch;
    KnownPathHashes stored_path_hashes;
    EarlyAnswer early;
    std::promise<void> stored_read;
    std::shared_future<void> stored_ready = stored_read.get_future().share();
    std::jthread reader([&] {
        try {
            StoredRows rows = read_stored_rows();
            stored = std::move(rows.places);
            early = std::move(rows.early);
            stored_path_hashes.reserve(stored.size());
            for (const ListedPlace& row : stored) stored_path_hashes.insert(make_plugin_id(row.path));
            stored_read.set_value();
        } catch (...) {
            // Thrown again where the hashes are asked for.
            stored_read.set_exception(std::current_exception());
        }
    });
    // The line about the stored rows comes before every line of the walk; it is written when the
    // scan first asks for the path hashes, or at the latest once the scan is done.
    bool stored_told = false;
    auto tell_stored = [&]() -> const KnownPathHashes& {
        stored_ready.get();
        if (!std::exchange(stored_told, true)) tell_count();
        return stored_path_hashes;
    };

    std::vector<RefreshFolder> refresh_folders;
    refresh_folders.reserve(folders->size());
    for (const ScanPath& entry : *folders) {
        std::string expanded = expand_home(entry.folder);
        const bool available = exists(expanded);
        refresh_folders.push_back({std::move(expanded), available, 0, {}});
    }

    emit_scan_progress(app, 20, "Scanning for new plugins...");
    // A refresh never rewrites a row it keeps, and a bundle at a row's path is that row's: the walk tells
    // which stored plug-ins are still there, and only the new ones are read.
    RefreshScan found = scan_folders(*folders, tell_stored);
    tell_stored();
    reader.join();

    // From here until the new rows are stored no file operation runs. The paths one changed
    // meanwhile are read again, and the rows with them: what was found there goes, and what
    // is there now counts as found, unread where a stored row has its path.
    HeldLibrary held = watch.hold();
    if (!held.touched.empty()) {
        stored = load_listed_places();
        stored_path_hashes.clear();
        for (const ListedPlace& row : stored) stored_path_hashes.insert(make_plugin_id(row.path));
        early = {};
        auto changed = [&](std::string_view path) {
            return std::any_of(held.touched.begin(), held.touched.end(),
                               [&](const std::string& touched) { return at_or_below(path, touched); });
        };
        std::erase_if(found.scan.plugins, [&](const Plugin& plugin) { return changed(plugin.path); });
        std::erase_if(found.unread_paths, [&](const std::string& path) { return changed(path); });
        for (Plugin& plugin : read_changed_paths(*folders, held.touched)) {
            if (stored_path_hashes.contains(plugin.id)) {
                found.unread_paths.push_back(plugin.path);
            } else {
                found.scan.plugins.push_back(std::move(plugin));
            }
        }
    }

    std::vector<const ListedPlace*> removals = rows_to_remove(stored, refresh_folders, found.unread_paths, found.scan.plugins);
    for (const RefreshFolder& folder : refresh_folders) {
        if (folder.kept == 0) continue;
        log_stderr(fmt::format("[WARNING] Folder {} is not available; keeping its {} stored plugins",
                               path_to_text(folder.expanded), folder.kept));
    }

    // The bundles read are those at no stored row's path. One renamed since its row was written
    // (disabled or enabled outside the program, or by a command that was ended before it wrote
    // the row) takes that row, which is then kept, not removed; one whose row was marked deleted
    // takes it back. Only the others are new, with ids nobody has. A bundle just read has its
    // path's hash as its id until it takes a row's.
    std::vector<Plugin*> fresh;
    for (Plugin& plugin : found.scan.plugins)
        if (!stored_path_hashes.contains(plugin.id)) fresh.push_back(&plugin);
    std::vector<Plugin*> followed;  // the bundles that took a listed row whose path is gone
    if (!fresh.empty()) {
        if (auto places = load_plugin_places()) keep_stored_ids(fresh, found.unread_paths, *places);
        std::unordered_set<std::string_view> removed_ids;
        for (const ListedPlace* row : removals) removed_ids.insert(row->id);
        std::unordered_set<std::string_view> kept_ids;
        std::erase_if(fresh, [&](Plugin* plugin) {
            if (!removed_ids.contains(plugin->id)) return false;
            kept_ids.insert(plugin->id);
            followed.push_back(plugin);
            return true;
        });
        std::erase_if(removals, [&](const ListedPlace* row) { return kept_ids.contains(row->id); });
    }
    found.unread_paths = {};

    std::size_t removed = 0;
    if (!removals.empty()) {
        emit_scan_progress(app, 50, fmt::format("Removing {} plugins...", removals.size()));
        // One transaction for all deletions; each deletion is a savepoint of its own, so a
        // failed one undoes only itself. Only rows actually deleted are counted.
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
        // A batch that could not be committed deleted nothing, whatever its statements said.
        if (!committed) {
            log_stderr("[ERROR] Failed to delete vanished plugins: " + committed.error());
            removed = 0;
        }
    }
    // The rows as first read are done with: the list is read back at the end.
    removals = {};
    stored = {};

    emit_scan_progress(app, 40, "Matching new plugins with database...");

    CatalogMatcher matcher(catalog);
    for (Plugin* plugin : fresh) {
        if (plugin->current_price || plugin->shop_url || plugin->short_description) continue;
        if (auto match = matcher.match(plugin->name, plugin->manufacturer)) {
            plugin->current_price = std::move(match->price);
            plugin->shop_url = std::move(match->url);
            plugin->short_description = std::move(match->description);
        }
    }
    std::optional<std::string> store_error;
    const uint64_t n = fresh.size();
    auto stored_new = with_database_transaction([&](DbGuard& db) -> std::expected<void, std::string> {
        std::optional<PluginUpserter> upserter;
        // The rows that follow their bundles take the bundle's path and what was read of it;
        // what the user stored on them stays.
        if (!followed.empty()) {
            auto prepared = PluginUpserter::prepare(db);
            if (!prepared) {
                store_error = prepared.error();
                return {};
            }
            upserter.emplace(std::move(*prepared));
            for (const Plugin* plugin : followed) {
                if (auto written = upserter->upsert(plugin_to_row(*plugin)); !written) {
                    store_error = written.error();
                    return {};
                }
            }
        }
        for (uint64_t i = 0; i < n; ++i) {
            emit_scan_progress(app, static_cast<uint8_t>(50 + (30 * i) / n),
                               fmt::format("Processing new plugin {} of {}...", i + 1, n));
            if (!upserter) {
                auto prepared = PluginUpserter::prepare(db);
                if (!prepared) {
                    store_error = prepared.error();
                    return {};
                }
                upserter.emplace(std::move(*prepared));
            }
            if (auto written = upserter->upsert(plugin_to_row(*fresh[i])); !written) {
                store_error = written.error();
                return {};  // the rows written before it are kept
            }
        }
        return {};
    });
    held = {};
    if (!store_error && !stored_new) store_error = stored_new.error();
    if (store_error) return std::unexpected("Failed to save new plugin to database: " + *store_error);

    emit_scan_progress(app, 85, "Finalizing...");
    // The answer is the rows as read back now, written as they are read, unless the database
    // is as it was at the first read: then the answer written from those rows is the same
    // text. Rows that cannot be read make it the empty list.
    StoredListAnswer answer = database_unchanged_since(early.mark)
                                  ? std::move(*early.answer)
                                  : stored_list_answer().value_or(StoredListAnswer{});
    if (answer.json.empty()) answer.json = scan_result_to_json(ScanResult{});
    const auto elapsed = Clock::now() - start;
    const int64_t elapsed_ms =
        elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    (void)record_scan_history(static_cast<int32_t>(answer.count), static_cast<int32_t>(n),
                              static_cast<int32_t>(removed), elapsed_ms);

    // The commands that take the list from the scan cache (the reports, uninstalling, moving)
    // would otherwise go on without the plug-ins just found and with the ones just removed.
    if (n > 0 || removed > 0) clear_scan_cache();

    const std::string message = refresh_outcome_message(n, removed);
    log_stderr("[DEBUG] About to emit final message: " + message);
    emit_scan_progress(app, 100, message);
    log_stderr("[DEBUG] Final message emitted");

    const double seconds =
        elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(Clock::now() - start).count();
    log_stderr(fmt::format("[DEBUG] Refresh completed in {:.9f}s, added {} new plugins", seconds, n));
    return RawJson{std::move(answer.json)};
}

}  // namespace vosterly
