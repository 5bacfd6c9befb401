#pragma once
// Removing a folder with everything under it without ever leaving its volume. Another volume
// mounted somewhere inside (a disk, a bind mount of a folder from elsewhere) holds files that
// do not belong to the folder being removed: the mount point and everything below it are left
// as they are, and so are the folders on the way to it, which cannot be removed while they hold
// it.
#include <expected>
#include <string>
#include <vector>

#include "platform/entry_identity.hpp"

namespace vosterly {

struct TreeRemovalFailure {
    std::string path;  // what could not be removed
    int error = 0;     // the system's error number; 0 when `path` is no longer the entry meant
};

// Removes `path` and what is under it; links are removed as links and never followed. `volume`
// is the device the removal keeps to: a folder on another one, or the root of a mount (a bind
// mount of the same device), is a mount point and is left. Answers the mount points left, in
// the order they were met (`path` itself stays when there are any). The first removal that
// fails ends it; what was removed before stays removed.
std::expected<std::vector<std::string>, TreeRemovalFailure> remove_tree_on_volume(const std::string& path,
                                                                                  unsigned long long volume);

// The same for the entry `name` of the folder open at `folder` (or AT_FDCWD), named `path` in
// what it answers: every step is taken relative to the folders it holds open, so a name on the
// way renamed or replaced by a link meanwhile cannot lead the removal into another folder.
std::expected<std::vector<std::string>, TreeRemovalFailure> remove_tree_at(int folder, const std::string& name,
                                                                            const std::string& path,
                                                                            unsigned long long volume);

// The same for the entry at `path` only while it is the entry `identity` names: it is opened
// (not followed), the opened folder is checked and emptied through its descriptor, so that a
// name swapped meanwhile takes nothing of what it came to name with it. Another entry there
// fails with error 0, nothing removed.
std::expected<std::vector<std::string>, TreeRemovalFailure> remove_tree_if_same(const std::string& path,
                                                                                const EntryIdentity& identity);

// Whether the entry at `path` (not followed when it is a link) is a mount point: on another
// device than `volume`, or the root of a mount.
bool is_mount_point(const std::string& path, unsigned long long volume);

}  // namespace vosterly
