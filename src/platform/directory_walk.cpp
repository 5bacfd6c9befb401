/*
 * Lists folders straight from the kernel and walks trees depth first with an explicit stack
 * instead of recursion. OpenFolder owns one folder descriptor, and entries() reads its whole
 * listing into FolderEntry values. An entry's type comes from the listing, or from a status call
 * that does not follow links when the listing gives none. The walk keeps only finished lists on
 * its stack, never descriptors, so at any depth at most one folder is open.
 */
#include "platform/directory_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace vosterly {
namespace {

EntryKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::Regular;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISLNK(mode)) return EntryKind::Symlink;
    return EntryKind::Other;
}

}  // namespace

OpenFolder OpenFolder::open(const std::string& path) {
    // A text holding a NUL byte names no folder; opened, it would open the folder named by the
    // part before the NUL, and a walk would find that folder below itself again and again.
    if (path.find('\0') != std::string::npos) return OpenFolder();
    // O_DIRECTORY makes the open fail on anything but a folder, so a file's path gives an invalid
    // OpenFolder.
    return OpenFolder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

OpenFolder OpenFolder::open_child(const std::string& name) const {
    if (fd_ < 0 || name.find('\0') != std::string::npos) return OpenFolder();
    // With O_NOFOLLOW, a link called `name` fails to open rather than leading elsewhere.
    return OpenFolder(::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<FolderEntry> OpenFolder::entries(bool sizes) const {
    std::vector<FolderEntry> children;
    if (fd_ < 0) return children;
    // The listing is read straight from the kernel: a plug-in library has tens of thousands of
    // small folders, and a directory stream costs one more status call and a 32 KiB buffer each.
    alignas(8) char buffer[16384];
    // Each getdents64 call fills the buffer with whole records and moves the descriptor's offset
    // on, which is why a second entries() call finds nothing; an interrupted call is retried.
    while (true) {
        const ssize_t got = ::getdents64(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the end, or a folder that cannot be read further
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            // Records vary in length, and `at` steps past this one before anything can `continue`,
            // so a skipped record still advances the loop.
            at += entry->d_reclen;
            const char* name = entry->d_name;
            // "." and ".." are left out, or a walk would revisit the folder and its parent
            // forever.
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            EntryKind kind;
            struct stat st;
            bool have_status = false;
            switch (entry->d_type) {
                case DT_REG: kind = EntryKind::Regular; break;
                case DT_DIR: kind = EntryKind::Directory; break;
                case DT_LNK: kind = EntryKind::Symlink; break;
                case DT_UNKNOWN: {
                    // Some file systems do not report types in their listings.
                    if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    // An entry that vanished before its status could be read was dropped by the
                    // continue above; the status kept here is reused for the size.
                    have_status = true;
                    kind = kind_of_mode(st.st_mode);
                    break;
                }
                default: kind = EntryKind::Other; break;
            }
            FolderEntry child{name, kind};
            if (sizes && kind == EntryKind::Regular) {
                // A type taken from the listing came without a status, so a regular file's size
                // costs one fstatat here, never following a link.
                if (have_status || ::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    child.size = static_cast<uint64_t>(st.st_size);
                } else {
                    // The entry is still kept, with its kind and the errno in place of a size.
                    child.size_error = errno;
                }
            }
            children.push_back(std::move(child));
        }
    }
    return children;
}

std::vector<FolderEntry> read_folder(const std::string& path, bool sizes) {
    // The temporary OpenFolder closes its descriptor at the end of this statement, before the
    // caller opens anything below.
    return OpenFolder::open(path).entries(sizes);
}

std::vector<WalkEntry> list_directory(const std::string& folder) {
    std::vector<WalkEntry> entries;
    for (FolderEntry& child : read_folder(folder)) entries.push_back({join_path(folder, child.name), child.kind});
    return entries;
}

std::string join_path(const std::string& parent, const std::string& name) {
    std::string joined;
    joined.reserve(parent.size() + 1 + name.size());
    joined = parent;
    // ("/a", "b") and ("/a/", "b") both give "/a/b"; ("", "b") gives "/b".
    if (joined.empty() || joined.back() != '/') joined.push_back('/');
    joined += name;
    return joined;
}

void walk_directory_tree(const std::string& start, const std::function<void(const WalkEntry&)>& visit) {
    walk_directory_tree_while(start, [&visit](const WalkEntry& entry) {
        visit(entry);
        return true;
    });
}

void walk_directory_tree_while(const std::string& start, const std::function<bool(const WalkEntry&)>& visit) {
    struct stat st;
    // stat follows links, so a start that is a link is reported and walked as what it points to.
    if (start.find('\0') != std::string::npos || ::stat(start.c_str(), &st) != 0) return;  // see read_folder
    WalkEntry entry{start, kind_of_mode(st.st_mode)};
    if (!visit(entry)) return;
    if (entry.kind != EntryKind::Directory) return;

    struct Frame {
        std::string path;
        std::vector<FolderEntry> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({start, read_folder(start)});
    while (!stack.empty()) {
        // top and child refer into the stack's storage, so both are finished with before
        // push_back, which may move the frames.
        Frame& top = stack.back();
        if (top.next == top.children.size()) {
            stack.pop_back();
            continue;
        }
        FolderEntry& child = top.children[top.next++];
        entry.path = join_path(top.path, child.name);
        entry.kind = child.kind;
        if (!visit(entry)) return;
        if (child.kind == EntryKind::Directory) {
            // entry.path is rebuilt on the next step, so it is moved into the new frame rather
            // than copied; the new frame goes on top, so its children are visited next, depth
            // first.
            std::string path = std::move(entry.path);
            std::vector<FolderEntry> grandchildren = read_folder(path);
            stack.push_back({std::move(path), std::move(grandchildren)});
        }
    }
}

}  // namespace vosterly
