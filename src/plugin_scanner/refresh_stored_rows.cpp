/*
 * Reads the stored rows' ids and paths, alone or together with the stored-list answer and the
 * database mark taken under the same lock, and hashes their paths. StoredRowsBesideWalk starts
 * that reading on its own thread when constructed. path_hashes waits for it, rethrows its failure
 * and writes the count line once. take waits, joins the thread and moves everything out, so it
 * comes after every path_hashes call.
 */
#include "plugin_scanner/refresh_stored_rows.hpp"

#include <exception>
#include <fmt/format.h>
#include <utility>

#include "database/plugin_rows.hpp"
#include "platform/diagnostics.hpp"
#include "plugin_scanner/plugin_id.hpp"

namespace vosterly {

std::vector<ListedPlace> load_listed_places(DbGuard& db) {
    std::vector<ListedPlace> places;
    places.reserve(listed_count(db));
    auto read = for_each_listed_row(
        db, [&places](PluginRow&& row) { places.push_back({std::move(row.id), std::move(row.path)}); },
        kPluginIdColumn | kPluginPathColumn);
    // A failed reading gives no rows at all, not the rows read before the failure.
    if (!read) return {};
    return places;
}

std::vector<ListedPlace> load_listed_places() {
    auto guard = lock_database();
    if (!guard) return {};
    return load_listed_places(*guard);
}

StoredRows read_stored_rows() {
    auto guard = lock_database();
    if (!guard) return {};
    auto mark = database_mark(*guard);
    // Without a mark the early answer could never be shown current, so only the places are read.
    if (!mark) return {load_listed_places(*guard), {}};
    StoredRows rows;
    rows.places.reserve(listed_count(*guard));
    auto answer = stored_list_answer(*guard, [&rows](const PluginRow& row) { rows.places.push_back({row.id, row.path}); });
    if (!answer) return {};
    rows.early = {std::move(*answer), *mark};
    return rows;
}

bool database_unchanged_since(const std::optional<DatabaseMark>& mark) {
    // No mark counts as changed, so the caller reads the list back.
    if (!mark) return false;
    auto guard = lock_database();
    if (!guard) return false;
    auto now = database_mark(*guard);
    return now && *now == *mark;
}

KnownPathHashes path_hashes_of(const std::vector<ListedPlace>& places) {
    KnownPathHashes hashes;
    hashes.reserve(places.size());
    // Rows sharing a path give one hash.
    for (const ListedPlace& row : places) hashes.insert(make_plugin_id(row.path));
    return hashes;
}

void log_stored_place_count(std::size_t count) {
    log_stderr(fmt::format("[DEBUG] Found {} existing plugins in database", count));
}

StoredRowsBesideWalk::StoredRowsBesideWalk()
    : ready_(done_.get_future().share()), reader_([this] {
          try {
              StoredRows rows = read_stored_rows();
              read_.places = std::move(rows.places);
              read_.early = std::move(rows.early);
              read_.path_hashes = path_hashes_of(read_.places);
              done_.set_value();
          } catch (...) {
              // Thrown again where the hashes are asked for.
              done_.set_exception(std::current_exception());
          }
      }) {}

const KnownPathHashes& StoredRowsBesideWalk::path_hashes() {
    ready_.get();
    // The exchange makes only the first call write the count line.
    if (!std::exchange(told_, true)) log_stored_place_count(read_.places.size());
    return read_.path_hashes;
}

RefreshStoredRows StoredRowsBesideWalk::take() {
    path_hashes();
    // Joining before the move ensures the thread no longer touches read_.
    reader_.join();
    return std::move(read_);
}

}  // namespace vosterly
