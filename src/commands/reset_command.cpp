#include "commands/reset_command.hpp"

#include <cstdio>
#include <cstdlib>

#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_coordination.hpp"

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

// Empties the plug-in rows with their links, then the settings; stops at the first failure.
CommandResult clear_library() {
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
    return Json(nullptr);
}

}  // namespace

CommandResult reset_vosterly(AppHandle& app) {
    // A scan under way would write its rows back after they were deleted, and the next start
    // would find them: wait for the running scans, and start no new one from here to the end.
    close_scan_gate();
    if (auto cleared = clear_library(); !cleared) {
        reopen_scan_gate();  // the program keeps running, and so may its scans
        return cleared;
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
