/*
 * Removes a folder tree entry by entry through open folder descriptors, never crossing onto
 * another device or into the root of a mount. empty_folder is the recursion shared by
 * remove_tree_at, which starts from a name inside an open folder, and remove_tree_if_same, which
 * first checks the entry against a device and inode identity. Each call lists a folder completely
 * and then removes its entries. It adds every mount point it meets to one shared list and keeps
 * any folder whose subtree added to that list. mount_point_at is the single mount test, and the
 * first failing step ends the whole removal with its path and error number.
 */
#include "platform/tree_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor.hpp"

namespace vosterly {
namespace {

// The entry `name` of the folder open at `folder`, not followed.
bool mount_point_at(int folder, const char* name, unsigned long long volume) {
    // statx is used because only it reports whether an entry is the root of a mount. A bind mount
    // of a folder from the same device has the same device number, so the device test alone would
    // miss it. AT_NO_AUTOMOUNT keeps the check itself from mounting anything.
    struct statx entry;
    // An entry that cannot be examined counts as no mount point.
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &entry) != 0) return false;
    if (::makedev(entry.stx_dev_major, entry.stx_dev_minor) != volume) return true;
    // The attribute counts only when the mask says the file system reports it; otherwise only a
    // change of device marks a mount point.
    return (entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (entry.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Empties the folder open at `fd` (named `path`), keeping to `volume`; the mount points left
// are added to `left`.
std::expected<void, TreeRemovalFailure> empty_folder(int fd, const std::string& path, unsigned long long volume,
                                                     std::vector<std::string>& left) {
    // All names are gathered before anything is removed, because removing entries while a listing
    // is in progress may make readdir skip or repeat entries.
    std::vector<std::string> names;
    {
        // fdopendir takes over the descriptor it is given, and closedir closes it. A duplicate is
        // listed so that `fd` stays open for the removals below and for the caller that owns it.
        const int listed = ::dup(fd);
        if (listed < 0) return std::unexpected(TreeRemovalFailure{path, errno});
        DIR* dir = ::fdopendir(listed);
        if (dir == nullptr) {
            const int error = errno;
            ::close(listed);
            return std::unexpected(TreeRemovalFailure{path, error});
        }
        while (true) {
            // A null answer from readdir means either the end of the listing or an error, and only
            // a cleared errno tells the two apart.
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                const int error = errno;
                ::closedir(dir);
                if (error != 0) return std::unexpected(TreeRemovalFailure{path, error});
                break;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
    }
    for (const std::string& name : names) {
        const std::string entry_path = path + "/" + name;
        struct stat entry;
        if (::fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry gone since the listing is already what the removal wants.
            if (errno == ENOENT) continue;
            return std::unexpected(TreeRemovalFailure{entry_path, errno});
        }
        if (!S_ISDIR(entry.st_mode)) {
            if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT)
                return std::unexpected(TreeRemovalFailure{entry_path, errno});
            continue;
        }
        // A mount point is recorded under its full path and is never entered.
        if (mount_point_at(fd, name.c_str(), volume)) {
            left.push_back(entry_path);
            continue;
        }
        const std::size_t left_before = left.size();
        // O_NOFOLLOW with O_DIRECTORY makes the open fail, instead of leading elsewhere, if the
        // entry became a link or a file after fstatat.
        Descriptor inner(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.get() < 0) return std::unexpected(TreeRemovalFailure{entry_path, errno});
        if (auto emptied = empty_folder(inner.get(), entry_path, volume, left); !emptied) return emptied;
        // Example: while path/a is emptied and path/a/m turns out to be a mount point, `left`
        // grows from 0 to 1. So a is kept, and so is every folder above it.
        if (left.size() != left_before) continue;  // it holds a mount point, and stays
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return std::unexpected(TreeRemovalFailure{entry_path, errno});
    }
    return {};
}

}  // namespace

bool is_mount_point(const std::string& path, unsigned long long volume) {
    return mount_point_at(AT_FDCWD, path.c_str(), volume);
}

std::expected<std::vector<std::string>, TreeRemovalFailure> remove_tree_at(int folder, const std::string& name,
                                                                            const std::string& path,
                                                                            unsigned long long volume) {
    std::vector<std::string> left;
    struct stat entry;
    // Unlike entries found inside, a missing top entry is a failure.
    if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(TreeRemovalFailure{path, errno});
    if (!S_ISDIR(entry.st_mode)) {
        if (::unlinkat(folder, name.c_str(), 0) != 0) return std::unexpected(TreeRemovalFailure{path, errno});
        return left;
    }
    // When the top entry is itself a mount point, it is answered as the only one left and nothing
    // is removed.
    if (mount_point_at(folder, name.c_str(), volume)) {
        left.push_back(path);
        return left;
    }
    Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner.is_open()) return std::unexpected(TreeRemovalFailure{path, errno});
    if (auto emptied = empty_folder(inner.get(), path, volume, left); !emptied) return std::unexpected(emptied.error());
    // The top folder goes only when no mount point was met anywhere under it.
    if (left.empty() && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
        return std::unexpected(TreeRemovalFailure{path, errno});
    return left;
}

std::expected<std::vector<std::string>, TreeRemovalFailure> remove_tree_on_volume(const std::string& path,
                                                                                  unsigned long long volume) {
    // `path` is both the name opened relative to the working folder and the text reported.
    return remove_tree_at(AT_FDCWD, path, path, volume);
}

std::expected<std::vector<std::string>, TreeRemovalFailure> remove_tree_if_same(const std::string& path,
                                                                                const EntryIdentity& identity) {
    std::vector<std::string> left;
    Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        const int error = errno;
        // ENOTDIR means the entry is not a folder, and ELOOP means it is a link, which O_NOFOLLOW
        // refuses to open.
        if (error != ENOTDIR && error != ELOOP) return std::unexpected(TreeRemovalFailure{path, error});
        // A file or a link: nothing below it to keep apart, checked just before it goes.
        struct stat entry;
        if (::lstat(path.c_str(), &entry) != 0) return std::unexpected(TreeRemovalFailure{path, errno});
        if (EntryIdentity{entry.st_dev, entry.st_ino} != identity) return std::unexpected(TreeRemovalFailure{path, 0});
        if (::unlink(path.c_str()) != 0) return std::unexpected(TreeRemovalFailure{path, errno});
        return left;
    }
    struct stat opened;
    if (::fstat(folder.get(), &opened) != 0) return std::unexpected(TreeRemovalFailure{path, errno});
    if (EntryIdentity{opened.st_dev, opened.st_ino} != identity) return std::unexpected(TreeRemovalFailure{path, 0});
    // The identity's device is the volume kept to, and this check goes by the name.
    if (is_mount_point(path, identity.device)) {
        left.push_back(path);
        return left;
    }
    if (auto emptied = empty_folder(folder.get(), path, identity.device, left); !emptied) {
        return std::unexpected(emptied.error());
    }
    // Anything left means the folder stays, and the mount points are the answer.
    if (!left.empty()) return left;
    // Only an empty folder goes by name, and only while the name is still the folder emptied.
    struct stat named;
    if (::lstat(path.c_str(), &named) != 0) return std::unexpected(TreeRemovalFailure{path, errno});
    if (EntryIdentity{named.st_dev, named.st_ino} != identity) return std::unexpected(TreeRemovalFailure{path, 0});
    if (::rmdir(path.c_str()) != 0) return std::unexpected(TreeRemovalFailure{path, errno});
    return left;
}

}  // namespace vosterly
