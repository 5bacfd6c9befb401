/*
 * Checks the path with stat or lstat. Success is true, ENOENT is false, and any other errno is
 * handed back.
 */
#include "platform/something_at.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace vosterly {

std::expected<bool, int> something_at(const std::string& path, Links links) {
    struct stat st;
    const int rc = links == Links::followed ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc == 0) return true;
    if (errno == ENOENT) return false;
    return std::unexpected(errno);
}

}  // namespace vosterly
