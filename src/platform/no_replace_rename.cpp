#include "platform/no_replace_rename.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vosterly {
namespace {

std::expected<void, int> fallback_rename(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return std::unexpected(errno);
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0) return std::unexpected(errno);
        // Only an empty folder that we just made is replaced; should anything have been put
        // into it meanwhile, rename fails with ENOTEMPTY and the folder is left alone.
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int error = errno;
            ::rmdir(to.c_str());
            return std::unexpected(error);
        }
        return {};
    }
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return std::unexpected(error);
    }
    return {};
}

}  // namespace

std::expected<void, int> rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return std::unexpected(error);
    return fallback_rename(from, to);
}

}  // namespace vosterly
