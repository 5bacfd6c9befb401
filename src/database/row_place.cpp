/*
 * Moves a row to a new path on one lock and in one transaction: listed rows of other ids at that
 * path are stamped deleted first, then the id's row takes the path and any flags given.
 */
#include "database/row_place.hpp"

#include "database/sqlite_statement.hpp"
#include "database/timestamp.hpp"

namespace vosterly {
namespace {

// An absent flag binds SQL NULL, which the COALESCE in the move turns back into the stored value;
// true or false replaces it.
SqlParam optional_flag(const std::optional<bool>& flag) {
    if (!flag) return nullptr;
    return sql_param(*flag);
}

}  // namespace

std::expected<int, std::string> move_plugin_row(const RowPlace& place) {
    auto db = lock_database();
    if (!db) return std::unexpected(db.error());
    return move_plugin_row(*db, place);
}

std::expected<int, std::string> move_plugin_row(DbGuard& db, const RowPlace& place) {
    int changed = 0;
    // One timestamp, taken before the transaction, marks every displaced row alike.
    const std::string now = db_timestamp_now();
    auto done = in_transaction(db, [&]() -> std::expected<void, std::string> {
        auto displaced = execute(db.handle(),
                                 "UPDATE plugins SET deleted_at = ?1 WHERE path = ?2 AND id != ?3 AND deleted_at IS NULL",
                                 {now, place.path, place.id});
        if (!displaced) return std::unexpected(displaced.error());
        auto moved = execute(db.handle(),
                             "UPDATE plugins SET path = ?1, enabled = COALESCE(?2, enabled), "
                             "is_standard_location = COALESCE(?3, is_standard_location) WHERE id = ?4",
                             {place.path, optional_flag(place.enabled), optional_flag(place.is_standard_location),
                              place.id});
        if (!moved) return std::unexpected(moved.error());
        // Only the second update's count is answered, so displaced rows are not counted.
        changed = *moved;
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return changed;
}

}  // namespace vosterly
