#include "support/immutable_folder.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vosterly::test {

ImmutableFolder::ImmutableFolder(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return;
    int immutable = flags_ | FS_IMMUTABLE_FL;
    ready_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &immutable) == 0;
}

ImmutableFolder::~ImmutableFolder() {
    // The flag goes again, so that the temporary home can be removed.
    if (ready_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vosterly::test
