/*
 * Gathers database statistics while holding the database lock. It runs five row counts one after
 * another, adds the database file's size, and turns the result into the JSON object that
 * get_db_stats returns.
 */
#include "database/db_stats.hpp"

#include <sys/stat.h>

#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"

namespace vosterly {

Json db_stats_to_json(const DbStats& stats) {
    Json object = Json::object();
    object["total_plugins"] = stats.total_plugins;
    object["active_plugins"] = stats.active_plugins;
    object["deleted_plugins"] = stats.deleted_plugins;
    object["total_tags"] = stats.total_tags;
    object["plugins_with_api_data"] = stats.plugins_with_api_data;
    object["db_size_bytes"] = stats.db_size_bytes;
    return object;
}

std::expected<DbStats, std::string> read_db_stats() {
    auto guard = lock_database();
    if (!guard) return std::unexpected(guard.error());
    struct Count {
        const char* sql;
        int32_t DbStats::*field;
    };
    // Each query is paired with the DbStats member it fills, through a pointer to member, so the
    // loop sets stats.*field in turn. Adding a count takes one row here and one member in DbStats.
    static constexpr Count kCounts[] = {
        {"SELECT COUNT(*) FROM plugins", &DbStats::total_plugins},
        {"SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL", &DbStats::active_plugins},
        {"SELECT COUNT(*) FROM plugins WHERE deleted_at IS NOT NULL", &DbStats::deleted_plugins},
        {"SELECT COUNT(*) FROM tags", &DbStats::total_tags},
        {"SELECT COUNT(*) FROM plugins WHERE current_price IS NOT NULL", &DbStats::plugins_with_api_data},
    };
    DbStats stats;
    for (const Count& count : kCounts) {
        auto value = query_int32(guard->handle(), count.sql);
        // The first count that fails ends the read, and its error is returned with no partial
        // statistics.
        if (!value) return std::unexpected(value.error());
        stats.*count.field = *value;
    }
    struct stat status{};
    // A failed stat leaves db_size_bytes at 0 rather than failing the call, and the counts are
    // still returned.
    if (::stat(database_path().c_str(), &status) == 0) stats.db_size_bytes = static_cast<uint64_t>(status.st_size);
    return stats;
}

CommandResult get_db_stats() {
    auto stats = read_db_stats();
    // The read's error is prefixed, so a lock failure's text comes back after "Failed to get
    // database stats: ".
    if (!stats) return std::unexpected("Failed to get database stats: " + stats.error());
    return db_stats_to_json(*stats);
}

}  // namespace vosterly
