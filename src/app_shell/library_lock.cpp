#include "app_shell/library_lock.hpp"

#include "database/connection.hpp"
#include "platform/file_lock.hpp"

namespace vosterly {

std::expected<void, LibraryLockRefusal> hold_library_lock() {
    const std::string folder = support_folder();
    const std::string path = folder + "/" + kLibraryLockFileName;
    auto held = hold_file_lock_for_process(path);
    if (held) return {};
    if (held.error().held_elsewhere) {
        return std::unexpected(LibraryLockRefusal{
            "Vosterly is already running",
            "another Vosterly window or vosterly-serve is using the library in " + folder +
                ". Use that one, or quit it before starting Vosterly again."});
    }
    return std::unexpected(
        LibraryLockRefusal{"Vosterly cannot start", "the library lock " + path + " cannot be taken: " + held.error().cause});
}

}  // namespace vosterly
