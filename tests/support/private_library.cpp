/*
 * Gives a test an empty tmpfs on /Library inside a mount namespace of its own, or records why it
 * cannot. The constructor works in a fixed order: root, lock, mount point, namespace, private
 * mounts, tmpfs. It stops at the first failure with why_not_ set and ready_ false. Flags record
 * each step done, so the destructor undoes only those.
 */
#include "support/private_library.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vosterly::test {
namespace {

constexpr const char* kMountPoint = "/Library";
constexpr const char* kLockFile = "/tmp/vosterly-private-library.lock";

// Must run right after the failing call, before anything else can change errno.
std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

const char* PrivateLibrary::lock_file() { return kLockFile; }

PrivateLibrary::PrivateLibrary() {
    if (::geteuid() != 0) {
        why_not_ = "a private /Library needs root (a mount namespace and a tmpfs); running as uid " +
                   std::to_string(::geteuid());
        return;
    }
    lock_fd_ = ::open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock blocks until any other holder of the lock lets go; O_CLOEXEC keeps started processes
    // from inheriting the descriptor.
    if (lock_fd_ < 0 || ::flock(lock_fd_, LOCK_EX) != 0) {
        why_not_ = failed("cannot take the private /Library lock");
        return;
    }
    struct stat st;
    if (::lstat(kMountPoint, &st) != 0) {
        if (::mkdir(kMountPoint, 0755) != 0) {
            why_not_ = failed("cannot make the /Library mount point");
            return;
        }
        made_mount_point_ = true;
    } else if (!S_ISDIR(st.st_mode)) {
        why_not_ = "/Library exists and is not a folder";
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        why_not_ = failed("cannot make a private mount namespace");
        return;
    }
    // Nothing mounted from here on reaches the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why_not_ = failed("cannot make the mounts private");
        return;
    }
    if (::mount("vosterly-library", kMountPoint, "tmpfs", 0, "mode=0755") != 0) {
        why_not_ = failed("cannot mount a tmpfs on /Library");
        return;
    }
    mounted_ = true;
    ready_ = true;
}

PrivateLibrary::~PrivateLibrary() {
    // Unmounting comes before rmdir, which would fail on a mount point still in use; closing the
    // descriptor last releases the lock.
    if (mounted_) ::umount2(kMountPoint, MNT_DETACH);
    if (made_mount_point_) ::rmdir(kMountPoint);  // only when empty: never the machine's own
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace vosterly::test
