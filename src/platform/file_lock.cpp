/*
 * Opens or creates the file and takes a one-byte OFD write lock without waiting, retrying either
 * call when a signal interrupts it.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.hpp"

namespace vosterly {

std::expected<int, FileLockFailure> hold_file_lock_for_process(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(FileLockFailure{false, os_error_text(errno)});
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kProcessLockByte;
    lock.l_len = 1;
    int locked;
    do {
        locked = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        // A conflicting lock fails with EAGAIN or EACCES, which is read as held elsewhere; the
        // descriptor is closed because no lock came with it.
        return std::unexpected(FileLockFailure{error == EAGAIN || error == EACCES, os_error_text(error)});
    }
    // Never closed: closing the descriptor would end the lock.
    return fd;
}

}  // namespace vosterly
