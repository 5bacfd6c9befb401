#include "plugin_scanner/stored_list_reply.hpp"

#include <cstddef>
#include <fmt/format.h>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "database/connection.hpp"
#include "database/database_mark.hpp"
#include "database/plugin_json.hpp"
#include "database/plugin_rows.hpp"
#include "platform/diagnostics.hpp"
#include "plugin_scanner/catalog_matching.hpp"
#include "plugin_scanner/kept_stored_list.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "plugin_scanner/scan_progress.hpp"

namespace vosterly {
namespace {

void log_stored_counts(std::size_t rows, std::size_t priced) {
    log_stderr(fmt::format("[DEBUG] Database has {} plugins, {} with cached price data", rows, priced));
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

}  // namespace

std::optional<CommandResult> answer_from_stored_list(AppHandle& app) {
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
    if (stored.plugins.empty()) return std::nullopt;
    return answer_stored_list(app, std::move(stored), std::move(still));
}

void log_stored_row_counts() {
    std::size_t rows = 0, priced = 0;
    if (auto guard = lock_database()) {
        // No text is needed: whether a price is there shows without it.
        auto read = for_each_listed_row(
            *guard,
            [&](PluginRow&& row) {
                ++rows;
                if (row.current_price) ++priced;
            },
            PluginColumns{0});
        if (!read) rows = priced = 0;
    }
    log_stored_counts(rows, priced);
}

}  // namespace vosterly
