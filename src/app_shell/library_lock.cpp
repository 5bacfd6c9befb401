#include "app_shell/library_lock.hpp"

#include "database/connection.hpp"
#include "platform/diagnostics.hpp"
#include "platform/file_lock.hpp"

namespace vosterly {

std::expected<void, LibraryLockRefusal> hold_library_lock() {
    // The lock is on the database itself, the one thing a running host's library cannot lose:
    // a lock file beside it could be removed or replaced while the host runs, and another HOME
    // whose database is a link to this one would take a lock file of its own.
    const std::string folder = support_folder();
    const std::string path = database_path();
    auto held = hold_file_lock_for_process(path);
    if (held) {
        // The file locked is the library: a copy renamed into its place later is not opened.
        keep_to_locked_library_file(*held);
        return {};
    }
    if (held.error().held_elsewhere) {
        return std::unexpected(LibraryLockRefusal{
            "Vosterly is already running",
            "another Vosterly window or vosterly-serve is using the library in " + folder +
                ". Use that one, or quit it before starting Vosterly again."});
    }
    // No other host is known to hold the library; refusing to start would shut the user out of
    // a library on a file system without locks, so the start goes on unguarded and says so.
    log_stderr("[DEBUG] Could not lock the library at " + path + ": " + held.error().cause +
               "; another Vosterly started on it would not be stopped");
    return {};
}

}  // namespace vosterly
