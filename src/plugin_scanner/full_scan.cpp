// scan_plugins: the page's plug-in list, either as stored or from a full scan made of the steps
// every scan takes: walk, read again what a file operation touched meanwhile, match, store (and
// mark what vanished) in one transaction, answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fmt/format.h>
#include <utility>
#include <vector>

#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "platform/diagnostics.hpp"
#include "plugin_scanner/beside_thread.hpp"
#include "plugin_scanner/catalog_matching.hpp"
#include "plugin_scanner/duration_text.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/full_scan_store.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_clock.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "plugin_scanner/scan_progress.hpp"
#include "plugin_scanner/stored_list_reply.hpp"
#include "plugin_scanner/touched_paths.hpp"

namespace vosterly {
namespace {

// The scan list's folders and what the walk of them found.
struct WalkedFolders {
    std::vector<ScanPath> folders;
    ScanResult result;
};

// Walks the scan list's folders. Matching needs the catalogue as soon as the first plug-in is
// looked up; its first build parses megabytes of JSON, which runs on a thread of its own
// meanwhile. Fails with the folder list's reading error.
std::expected<WalkedFolders, std::string> walk_scan_folders(const CatalogSource& catalog) {
    BesideThread catalog_build([&catalog] { (void)catalog(); });
    auto folders = get_scan_paths();
    if (!folders) return std::unexpected(folders.error());
    ScanResult result = scan_plugins_in_paths(*folders);
    catalog_build.join();
    return WalkedFolders{std::move(*folders), std::move(result)};
}

// Every position from `first` to the list's end.
std::vector<std::size_t> positions_from(std::size_t first, std::size_t end) {
    std::vector<std::size_t> positions;
    for (std::size_t i = first; i < end; ++i) positions.push_back(i);
    return positions;
}

}  // namespace

CommandResult scan_plugins(AppHandle& app, bool force_rescan, bool force_rematch, const CatalogSource& catalog,
                           const ScanAnswerWriter& write_answer) {
    emit_scan_progress(app, 5, "Initializing scan...");
    emit_scan_progress(app, 10, "Loading cached plugins...");
    // Without a forced rescan the stored rows may be the answer, as the page's records; a forced
    // one only counts them.
    if (force_rescan) {
        log_stored_row_counts();
    } else if (auto stored = answer_from_stored_list(app)) {
        return std::move(*stored);
    }

    emit_scan_progress(app, 15, "Scanning plugin directories...");
    const auto start = ScanClock::now();
    clear_scan_cache();
    emit_scan_progress(app, 25, "Scanning plugin directories...");
    // Every bundle a file operation changes from here on is read again before the rows are
    // stored: the walk may have passed it before the change.
    ScanWatch watch;
    auto walked = walk_scan_folders(catalog);
    if (!walked) return std::unexpected(walked.error());
    ScanResult& result = walked->result;
    log_stderr(fmt::format("[DEBUG] Scanned {} plugins in {}", result.plugins.size(),
                           duration_text(ScanClock::now() - start)));
    emit_scan_progress(app, 35, "Analyzing plugins for database lookup...");

    const std::vector<std::size_t> lookup = positions_to_match(result.plugins, force_rematch);
    log_stderr(fmt::format("[DEBUG] {} plugins need database lookup, {} have cached data", lookup.size(),
                           result.plugins.size() - lookup.size()));
    CatalogMatcher matcher(catalog);
    uint32_t matches = match_with_catalog(matcher, result.plugins, lookup, [&app](uint64_t i, uint64_t lookups) {
        const uint64_t progress = 60 + (i * 25) / std::max<uint64_t>(lookups, 1);
        emit_scan_progress(app, static_cast<uint8_t>(progress),
                           fmt::format("Matching plugins with local database... ({}/{})", i + 1, lookups));
    });
    emit_scan_progress(app, 85, "Finalizing plugin matches...");

    // From here until the cache holds the result no file operation runs, and every path one
    // changed since the walk began is read again, matched like the rest. So no row is stored
    // where its bundle no longer is, and no row is marked gone whose bundle a toggle or a move
    // has just put elsewhere.
    HeldLibrary held = watch.hold();
    const std::size_t again = read_touched_again(result.plugins, walked->folders, held.touched);
    matches += match_with_catalog(matcher, result.plugins, positions_from(again, result.plugins.size()));

    auto stored = store_full_scan(result, write_answer);
    if (!stored) return std::unexpected(stored.error());

    // The records are done with once stored: they go to the cache as they are, not copied.
    log_stderr(fmt::format("[DEBUG] Found {} new database matches", matches));
    const std::size_t found = result.plugins.size();
    const std::size_t priced = count_priced(result.plugins);
    store_scan_result(std::move(result));
    held = {};
    emit_scan_progress(app, 90, "Saving plugin data to database...");
    (void)record_scan_history(static_cast<int32_t>(found), static_cast<int32_t>(lookup.size()), stored->removed,
                              whole_milliseconds_since(start));
    log_stderr("[DEBUG] Total scan time: " + duration_text(ScanClock::now() - start));
    log_stderr(fmt::format("[DEBUG] Returning {} plugins, {} with price data", found, priced));
    emit_scan_progress(app, 100, "Scan complete!");
    return RawJson{std::move(stored->answer)};
}

}  // namespace vosterly
