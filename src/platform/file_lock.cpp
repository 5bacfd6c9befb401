#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.hpp"

namespace vosterly {
namespace {

int open_retrying(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::expected<void, FileLockFailure> hold_file_lock_for_process(const std::string& path) {
    int fd = open_retrying(path, O_RDWR | O_CREAT);
    // A lock file another user made (a start under sudo) can still be locked through a
    // descriptor open for reading.
    if (fd < 0 && errno == EACCES) fd = open_retrying(path, O_RDONLY);
    if (fd < 0) return std::unexpected(FileLockFailure{false, os_error_text(errno)});
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(FileLockFailure{error == EWOULDBLOCK, os_error_text(error)});
    }
    // Never closed: closing the descriptor would end the lock.
    return {};
}

}  // namespace vosterly
