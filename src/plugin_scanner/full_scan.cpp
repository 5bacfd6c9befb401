// scan_plugins: the page's plug-in list, either as stored or from a full scan.
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>
#include <fmt/format.h>
#include <optional>
#include <unordered_set>
#include <variant>

#include "database/connection.hpp"
#include "database/database_mark.hpp"
#include "database/plugin_json.hpp"
#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "database/timestamp.hpp"
#include "platform/diagnostics.hpp"
#include "plugin_scanner/duration_text.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/kept_stored_list.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "plugin_scanner/scan_progress.hpp"
#include "plugin_scanner/stored_ids.hpp"

namespace vosterly {
namespace {

using Clock = std::chrono::steady_clock;

int64_t whole_milliseconds_since(Clock::time_point start) {
    const auto elapsed = Clock::now() - start;
    if (elapsed.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::size_t count_priced(const std::vector<Plugin>& plugins) {
    return static_cast<std::size_t>(std::count_if(plugins.begin(), plugins.end(),
                                                  [](const Plugin& p) { return p.current_price.has_value(); }));
}

// What the first line says of the stored rows: how many, and how many have a price. They are
// read as load_all_plugins reads them (rows that do not read count as none), none kept.
struct StoredCounts {
    std::size_t rows = 0;
    std::size_t priced = 0;
};

StoredCounts count_stored_rows() {
    auto guard = lock_database();
    if (!guard) return {};
    StoredCounts counts;
    // No text is needed: whether a price is there shows without it.
    auto read = for_each_listed_row(
        *guard,
        [&counts](PluginRow&& row) {
            ++counts.rows;
            if (row.current_price) ++counts.priced;
        },
        PluginColumns{0});
    return read ? counts : StoredCounts{};
}

// The listed rows as records, and the database's mark when they were read (none when it could
// not be taken: then nothing is kept for the next call).
struct StoredList {
    std::vector<Plugin> plugins;
    std::optional<DatabaseMark> mark;
};

// The stored list, or, when the cache holds it as read from a database that has not changed
// since, the answer written from it then. Rows that cannot be read make an empty list.
std::variant<StoredList, KeptStoredList> read_stored_list() {
    auto guard = lock_database();
    if (!guard) return StoredList{};
    std::optional<DatabaseMark> mark;
    if (auto taken = database_mark(*guard)) {
        mark = *taken;
        if (auto kept = kept_stored_list_at(*mark)) return std::move(*kept);
    }
    // Read on the same lock as the mark: no change of this program's comes between, and
    // another program's commit waits for the reading to end, so a later change always shows
    // in a later mark.
    return StoredList{load_listed_plugins(*guard).value_or(std::vector<Plugin>{}), mark};
}

void log_stored_counts(std::size_t rows, std::size_t priced) {
    log_stderr(fmt::format("[DEBUG] Database has {} plugins, {} with cached price data", rows, priced));
}

CommandResult answer_stored_list(AppHandle& app, std::string answer) {
    log_stderr("[DEBUG] Using cached plugins - no scan needed");
    emit_scan_progress(app, 100, "Using cached data");
    return RawJson{std::move(answer)};
}

CommandResult answer_stored_list(AppHandle& app, StoredList stored, HeldLibrary still) {
    ScanResult result;
    result.plugins = std::move(stored.plugins);
    result.api_available = true;
    // The answer is written first, so the records can go to the cache as they are, not copied.
    std::string answer = scan_result_to_json(result);
    if (stored.mark) {
        store_stored_list(std::move(result), *stored.mark, answer);
    } else {
        store_scan_result(std::move(result));
    }
    still = {};
    return answer_stored_list(app, std::move(answer));
}

// Marks every listed row whose id was not found as deleted, on the caller's lock and inside its
// transaction. The listed rows are those of `places`, read at the start of that transaction:
// every row the scan wrote since holds a bundle it found, so only they can have vanished, and a
// first launch has none to look for. Answers how many were marked, or the database's error: a
// scan that cannot mark them must not answer as if the list were up to date.
std::expected<int32_t, std::string> mark_vanished_plugins(DbGuard& db, const std::vector<Plugin>& found,
                                                          const std::vector<PluginPlace>& places,
                                                          const std::string& now) {
    if (found.empty()) {
        auto changed = execute(db.handle(), "UPDATE plugins SET deleted_at = ?1 WHERE deleted_at IS NULL", {now});
        if (!changed) return std::unexpected(changed.error());
        return static_cast<int32_t>(*changed);
    }
    const bool any_listed = std::any_of(places.begin(), places.end(), [](const PluginPlace& p) { return p.listed; });
    if (!any_listed) return 0;
    std::unordered_set<std::string_view> found_ids;
    found_ids.reserve(found.size());
    for (const Plugin& plugin : found) found_ids.insert(plugin.id);
    int32_t removed = 0;
    for (const PluginPlace& place : places) {
        if (!place.listed || found_ids.contains(place.id)) continue;
        auto marked = execute(db.handle(), "UPDATE plugins SET deleted_at = ?1 WHERE id = ?2", {now, place.id});
        if (!marked) return std::unexpected(marked.error());
        ++removed;
    }
    return removed;
}

// Looks the plug-ins at `positions` up in the catalogue, filling in what a match gives; answers
// how many matched. `progress`, when given, is told before each lookup.
uint32_t match_with_catalogue(CatalogMatcher& matcher, std::vector<Plugin>& plugins,
                              const std::vector<std::size_t>& positions,
                              const std::function<void(uint64_t, uint64_t)>& progress = {}) {
    uint32_t matches = 0;
    const uint64_t lookups = positions.size();
    for (uint64_t i = 0; i < lookups; ++i) {
        if (progress) progress(i, lookups);
        Plugin& plugin = plugins[positions[i]];
        if (auto match = matcher.match(plugin.name, plugin.manufacturer)) {
            plugin.current_price = std::move(match->price);
            plugin.shop_url = std::move(match->url);
            plugin.short_description = std::move(match->description);
            ++matches;
        }
    }
    return matches;
}

// A helper thread of the scan whose failure (an exception: memory that ran out, say) becomes
// the scan's own once it is joined, rather than the end of the program.
class BesideThread {
public:
    explicit BesideThread(std::function<void()> work)
        : thread_([this, work = std::move(work)] {
              try {
                  work();
              } catch (...) {
                  failure_ = std::current_exception();
              }
          }) {}
    // Waits for the work; an exception it ended with is thrown here.
    void join() {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    // The work's failure, once joined, kept for later instead of thrown.
    std::exception_ptr join_keeping_failure() {
        if (thread_.joinable()) thread_.join();
        return std::exchange(failure_, nullptr);
    }

private:
    std::exception_ptr failure_;
    std::jthread thread_;  // last: joined (by its destructor) before the failure goes
};

}  // namespace

CommandResult scan_plugins(AppHandle& app, bool force_rescan, bool force_rematch, const CatalogSource& catalog,
                           const ScanAnswerWriter& write_answer) {
    emit_scan_progress(app, 5, "Initializing scan...");
    emit_scan_progress(app, 10, "Loading cached plugins...");
    // Without a forced rescan the stored rows may be the answer, as the page's records; a forced
    // one only counts them.
    if (force_rescan) {
        const StoredCounts counts = count_stored_rows();
        log_stored_counts(counts.rows, counts.priced);
    } else {
        // Read and cached with the library held still, so the cache never gets a list from
        // before a plug-in was renamed after the renaming kept the cache in step.
        HeldLibrary still = hold_library_still();
        auto read = read_stored_list();
        if (auto* kept = std::get_if<KeptStoredList>(&read)) {
            log_stored_counts(kept->list->plugins.size(), count_priced(kept->list->plugins));
            still = {};
            return answer_stored_list(app, std::move(kept->json));
        }
        StoredList& stored = std::get<StoredList>(read);
        log_stored_counts(stored.plugins.size(), count_priced(stored.plugins));
        // Ids are the table's key, so the rows as read are already one per id; their order is
        // the order SQLite returns them (the page sorts the list itself).
        if (!stored.plugins.empty()) return answer_stored_list(app, std::move(stored), std::move(still));
    }

    emit_scan_progress(app, 15, "Scanning plugin directories...");
    const auto start = Clock::now();
    clear_scan_cache();
    emit_scan_progress(app, 25, "Scanning plugin directories...");
    // Every bundle a file operation changes from here on is read again before the rows are
    // stored: the walk may have passed it before the change.
    ScanWatch watch;
    // Matching needs the catalogue as soon as the first plug-in is looked up; its first build
    // parses megabytes of JSON, which runs on a thread of its own while the folders are walked.
    BesideThread catalogue_build([&catalog] { (void)catalog(); });
    auto folders = get_scan_paths();
    if (!folders) return std::unexpected(folders.error());
    ScanResult result = scan_plugins_in_paths(*folders);
    catalogue_build.join();
    log_stderr(fmt::format("[DEBUG] Scanned {} plugins in {}", result.plugins.size(),
                           duration_text(Clock::now() - start)));
    emit_scan_progress(app, 35, "Analyzing plugins for database lookup...");

    std::vector<std::size_t> lookup;
    for (std::size_t i = 0; i < result.plugins.size(); ++i) {
        const Plugin& p = result.plugins[i];
        if (!p.current_price && !p.shop_url && !p.short_description) lookup.push_back(i);
    }
    if (force_rematch) {
        std::vector<bool> listed(result.plugins.size(), false);
        for (std::size_t i : lookup) listed[i] = true;
        for (std::size_t i = 0; i < result.plugins.size(); ++i)
            if (!listed[i]) lookup.push_back(i);
    }
    log_stderr(fmt::format("[DEBUG] {} plugins need database lookup, {} have cached data", lookup.size(),
                           result.plugins.size() - lookup.size()));

    CatalogMatcher matcher(catalog);
    uint32_t matches = match_with_catalogue(matcher, result.plugins, lookup, [&app](uint64_t i, uint64_t lookups) {
        const uint64_t progress = 60 + (i * 25) / std::max<uint64_t>(lookups, 1);
        emit_scan_progress(app, static_cast<uint8_t>(progress),
                           fmt::format("Matching plugins with local database... ({}/{})", i + 1, lookups));
    });
    emit_scan_progress(app, 85, "Finalizing plugin matches...");

    // From here until the cache holds the result no file operation runs, and every path one
    // changed since the walk began is read again: what the walk found there goes, what is
    // there now comes in, matched like the rest. So no row is stored where its bundle no
    // longer is, and no row is marked gone whose bundle a toggle or a move has just put
    // elsewhere.
    HeldLibrary held = watch.hold();
    if (!held.touched.empty()) {
        std::erase_if(result.plugins, [&](const Plugin& plugin) {
            return std::any_of(held.touched.begin(), held.touched.end(),
                               [&](const std::string& path) { return at_or_below(plugin.path, path); });
        });
        std::vector<std::size_t> again;
        for (Plugin& plugin : read_changed_paths(*folders, held.touched)) {
            again.push_back(result.plugins.size());
            result.plugins.push_back(std::move(plugin));
        }
        matches += match_with_catalogue(matcher, result.plugins, again);
    }

    // The rows found and the marks of the rows not found commit together, in one transaction
    // (thousands of single-statement commits would also cost seconds). Ended between the two,
    // a scan would leave a moved plug-in listed twice: its new row and its old one. Each
    // bundle first takes the id of its row, read on the same lock, so a renamed bundle keeps
    // its row (and what the user stored on it) instead of getting a second one. From then on
    // the records are only read: the answer is written from them on a thread of its own while
    // they are stored, and then they go to the cache as they are, not copied. A failing row
    // ends the storing: the rows written before it are kept, committed, and no row is marked.
    // Marks that cannot be made undo the whole transaction, as does an answer that could not
    // be written.
    std::string answer;
    std::optional<BesideThread> answer_writer;
    std::exception_ptr writer_failure;
    std::optional<std::string> store_error, mark_error;
    int32_t removed = 0;
    auto committed = with_database_transaction([&](DbGuard& db) -> std::expected<void, std::string> {
        auto places = load_plugin_places(db);
        if (!places) {
            store_error = places.error();
            return {};
        }
        keep_stored_ids(result.plugins, *places);
        answer_writer.emplace([&answer, &result, &write_answer] { answer = write_answer(result); });
        auto upserter = PluginUpserter::prepare(db);
        if (!upserter) {
            store_error = upserter.error();
            return {};
        }
        // A bundle new to the library (every one on a first launch) has no row to refresh.
        std::unordered_set<std::string_view> stored_ids;
        stored_ids.reserve(places->size());
        for (const PluginPlace& place : *places) stored_ids.insert(place.id);
        for (const Plugin& plugin : result.plugins) {
            const PluginRow row = plugin_to_row(plugin);
            auto written = stored_ids.contains(plugin.id) ? upserter->upsert(row) : upserter->upsert_unstored(row);
            if (!written) {
                store_error = written.error();
                return {};
            }
        }
        auto marked = mark_vanished_plugins(db, result.plugins, *places, db_timestamp_now());
        if (!marked) {
            mark_error = marked.error();
            return std::unexpected(marked.error());
        }
        removed = *marked;
        writer_failure = answer_writer->join_keeping_failure();
        if (writer_failure) return std::unexpected(std::string("the answer could not be written"));
        return {};
    });
    if (answer_writer) {
        if (!writer_failure) writer_failure = answer_writer->join_keeping_failure();
        if (writer_failure) std::rethrow_exception(writer_failure);
    }
    if (store_error) return std::unexpected("Failed to save plugin to database: " + *store_error);
    if (mark_error) return std::unexpected("Failed to mark vanished plugins as deleted: " + *mark_error);
    if (!committed) return std::unexpected("Failed to save plugin to database: " + committed.error());

    log_stderr(fmt::format("[DEBUG] Found {} new database matches", matches));
    const std::size_t found = result.plugins.size();
    const std::size_t priced = count_priced(result.plugins);
    store_scan_result(std::move(result));
    held = {};
    emit_scan_progress(app, 90, "Saving plugin data to database...");
    (void)record_scan_history(static_cast<int32_t>(found), static_cast<int32_t>(lookup.size()), removed,
                              whole_milliseconds_since(start));
    log_stderr("[DEBUG] Total scan time: " + duration_text(Clock::now() - start));
    log_stderr(fmt::format("[DEBUG] Returning {} plugins, {} with price data", found, priced));
    emit_scan_progress(app, 100, "Scan complete!");
    return RawJson{std::move(answer)};
}

}  // namespace vosterly
