#include "lib/reset_command.hpp"

#include <cstdio>
#include <cstdlib>

#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"
#include "plugin_scanner/scan_cache.hpp"

namespace vosterly {
namespace {

// Each its own statement, committing on its own. The links go first: a plug-in row that is
// still linked cannot be deleted.
constexpr const char* kClearPlugins[] = {
    "DELETE FROM plugin_tags",
    "DELETE FROM plugins",
    "DELETE FROM sqlite_sequence WHERE name='plugins'",
    "DELETE FROM sqlite_sequence WHERE name='plugin_tags'",
};

}  // namespace

CommandResult reset_vosterly(AppHandle& app) {
    clear_scan_cache();
    {
        auto guard = try_lock_database();
        if (!guard) return std::unexpected("Failed to acquire database lock: " + guard.error());
        for (const char* statement : kClearPlugins) {
            if (auto cleared = execute(guard->handle(), statement); !cleared) {
                return std::unexpected("Failed to clear plugins database: " + cleared.error());
            }
        }
    }
    {
        auto guard = try_lock_database();
        if (!guard) return std::unexpected("Failed to acquire database lock: " + guard.error());
        if (auto cleared = execute(guard->handle(), "DELETE FROM settings"); !cleared) {
            return std::unexpected("Failed to clear settings: " + cleared.error());
        }
    }
    if (!app.request_exit(0)) {
        // Ended from this worker while other threads still run: flush what was written, then
        // leave without exit handlers or static destructors, as the hosts themselves end.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return Json(nullptr);
}

}  // namespace vosterly
