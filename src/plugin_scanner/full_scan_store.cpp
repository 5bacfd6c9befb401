#include "plugin_scanner/full_scan_store.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "database/connection.hpp"
#include "database/plugin_rows.hpp"
#include "database/sqlite_statement.hpp"
#include "database/timestamp.hpp"
#include "plugin_scanner/beside_thread.hpp"
#include "plugin_scanner/found_rows.hpp"
#include "plugin_scanner/stored_ids.hpp"

namespace vosterly {
namespace {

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

}  // namespace

std::expected<StoredFullScan, std::string> store_full_scan(ScanResult& result, const ScanAnswerWriter& write_answer) {
    // One transaction, not thousands of single-statement commits (which would also cost
    // seconds). Ended between the rows and the marks, a scan would leave a moved plug-in listed
    // twice: its new row and its old one. Each bundle first takes the id of its row, read on the
    // same lock, so a renamed bundle keeps its row (and what the user stored on it) instead of
    // getting a second one. From then on the records are only read: the answer is written from
    // them while they are stored.
    StoredFullScan stored;
    std::optional<BesideThread> answer_writer;
    std::exception_ptr writer_failure;
    std::optional<std::string> store_error, mark_error;
    auto committed = with_database_transaction([&](DbGuard& db) -> std::expected<void, std::string> {
        auto places = load_plugin_places(db);
        if (!places) {
            store_error = places.error();
            return {};
        }
        keep_stored_ids(result.plugins, *places);
        answer_writer.emplace([&stored, &result, &write_answer] { stored.answer = write_answer(result); });
        FoundRowWriter rows(db);
        if (auto prepared = rows.ready(); !prepared) {
            store_error = prepared.error();
            return {};
        }
        // A bundle new to the library (every one on a first launch) has no row to refresh.
        std::unordered_set<std::string_view> stored_ids;
        stored_ids.reserve(places->size());
        for (const PluginPlace& place : *places) stored_ids.insert(place.id);
        for (const Plugin& plugin : result.plugins) {
            if (auto written = rows.write(plugin, !stored_ids.contains(plugin.id)); !written) {
                store_error = written.error();
                return {};
            }
        }
        auto marked = mark_vanished_plugins(db, result.plugins, *places, db_timestamp_now());
        if (!marked) {
            mark_error = marked.error();
            return std::unexpected(marked.error());
        }
        stored.removed = *marked;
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
    return stored;
}

}  // namespace vosterly
