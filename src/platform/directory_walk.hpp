#pragma once
// The recursive directory walker every folder scan and size measurement uses: depth first,
// the starting path itself first, each folder's entries in the order the file system lists
// them, no depth limit, into other mounted volumes. Symbolic links below the start are
// reported as links and never followed; a start that is itself a link is followed.
// Entries that cannot be read (a folder without permission, an entry that vanished while the
// walk ran) are skipped and the walk goes on: one bad corner of a plug-in folder must not
// hide the rest of it.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vosterly {

enum class EntryKind { Regular, Directory, Symlink, Other };

struct WalkEntry {
    std::string path;  // the path's bytes, unchanged (not necessarily UTF-8)
    EntryKind kind;    // the entry's own type; for the start, the type of what it points to
};

// Calls `visit` once per entry. Nothing is reported for a start that does not exist (nor for
// one holding a NUL byte, which names nothing).
void walk_directory_tree(const std::string& start, const std::function<void(const WalkEntry&)>& visit);

// The same walk, ended as soon as `visit` answers false.
void walk_directory_tree_while(const std::string& start, const std::function<bool(const WalkEntry&)>& visit);

// One entry directly inside a folder. `size` is the entry's own size (its status not
// following links) when it is a regular file and sizes were asked for; `size_error` is the
// errno of a status call that failed instead (0 when none was made or it worked).
struct FolderEntry {
    std::string name;
    EntryKind kind;
    uint64_t size = 0;
    int size_error = 0;
};

// The entries of `folder` in listing order, read whole and closed again before anything below
// it is opened, so walking a deep tree holds one descriptor at a time. An unreadable folder
// gives nothing; an entry whose type cannot be learnt is left out. With `sizes`, each regular
// file's status is read through the open folder, which spares the lookup of its whole path.
std::vector<FolderEntry> read_folder(const std::string& folder, bool sizes = false);

// A folder held open, so that the folders inside it are opened by name: a walk opens tens of
// thousands of folders, and opened by their whole paths the kernel looks every one of them up
// again from the root. Move-only; closes the folder when it goes.
class OpenFolder {
public:
    // Not valid when the folder cannot be opened (or the text holds a NUL byte).
    static OpenFolder open(const std::string& path);
    // The folder `name` directly inside this one (a symbolic link is not followed).
    OpenFolder open_child(const std::string& name) const;
    bool valid() const { return fd_ >= 0; }
    // The entries as read_folder gives them; nothing when not valid. Lists the folder once:
    // a second call finds nothing more.
    std::vector<FolderEntry> entries(bool sizes = false) const;

    OpenFolder() = default;
    OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

private:
    explicit OpenFolder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The entries directly inside `folder` (not the folder itself), in listing order, with their
// own types; nothing when it cannot be listed.
std::vector<WalkEntry> list_directory(const std::string& folder);

// `parent` and `name` joined with one separator (none added when `parent` already ends in one).
std::string join_path(const std::string& parent, const std::string& name);

}  // namespace vosterly
