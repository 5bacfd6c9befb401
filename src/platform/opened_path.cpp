#include "platform/opened_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace vosterly {

std::optional<std::string> opened_path(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(4096, '\0');
    while (true) {
        const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    // Anything but a path ("pipe:[...]") is not a place, and a removed entry has none (the
    // system then writes its old path with " (deleted)" after it).
    struct stat status;
    if (!target.starts_with('/') || ::fstat(fd, &status) != 0 || status.st_nlink == 0) return std::nullopt;
    return target;
}

}  // namespace vosterly
