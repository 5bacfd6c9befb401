#include "platform/directory_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

struct Child {
    std::string name;
    EntryKind kind;
};

// Reads a folder's whole listing and closes it again before anything below it is opened, so
// the depth of a tree never costs more than one open descriptor. An unreadable folder gives
// an empty listing; an entry whose type cannot be learnt is left out.
std::vector<Child> list_folder(const std::string& path) {
    std::vector<Child> children;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return children;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        EntryKind kind;
        switch (entry->d_type) {
            case DT_REG: kind = EntryKind::Regular; break;
            case DT_DIR: kind = EntryKind::Directory; break;
            case DT_LNK: kind = EntryKind::Symlink; break;
            case DT_UNKNOWN: {
                // Some file systems do not report types in their listings.
                struct stat st;
                if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                kind = kind_of_mode(st.st_mode);
                break;
            }
            default: kind = EntryKind::Other; break;
        }
        children.push_back({name, kind});
    }
    ::closedir(dir);
    return children;
}

}  // namespace

std::vector<WalkEntry> list_directory(const std::string& folder) {
    std::vector<WalkEntry> entries;
    for (Child& child : list_folder(folder)) entries.push_back({join_path(folder, child.name), child.kind});
    return entries;
}

std::string join_path(const std::string& parent, const std::string& name) {
    std::string joined;
    joined.reserve(parent.size() + 1 + name.size());
    joined = parent;
    if (joined.empty() || joined.back() != '/') joined.push_back('/');
    joined += name;
    return joined;
}

void walk_directory_tree(const std::string& start, const std::function<void(const WalkEntry&)>& visit) {
    struct stat st;
    if (::stat(start.c_str(), &st) != 0) return;
    WalkEntry entry{start, kind_of_mode(st.st_mode)};
    visit(entry);
    if (entry.kind != EntryKind::Directory) return;

    struct Frame {
        std::string path;
        std::vector<Child> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({start, list_folder(start)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children.size()) {
            stack.pop_back();
            continue;
        }
        Child& child = top.children[top.next++];
        entry.path = join_path(top.path, child.name);
        entry.kind = child.kind;
        visit(entry);
        if (child.kind == EntryKind::Directory) {
            std::string path = std::move(entry.path);
            std::vector<Child> grandchildren = list_folder(path);
            stack.push_back({std::move(path), std::move(grandchildren)});
        }
    }
}

}  // namespace vosterly
