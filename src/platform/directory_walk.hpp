#pragma once
// The recursive directory walker every folder scan and size measurement uses: depth first,
// the starting path itself first, each folder's entries in the order the file system lists
// them, no depth limit, into other mounted volumes. Symbolic links below the start are
// reported as links and never followed; a start that is itself a link is followed.
// Entries that cannot be read (a folder without permission, an entry that vanished while the
// walk ran) are skipped and the walk goes on: one bad corner of a plug-in folder must not
// hide the rest of it.
#include <functional>
#include <string>
#include <vector>

namespace vosterly {

enum class EntryKind { Regular, Directory, Symlink, Other };

struct WalkEntry {
    std::string path;  // the path's bytes, unchanged (not necessarily UTF-8)
    EntryKind kind;    // the entry's own type; for the start, the type of what it points to
};

// Calls `visit` once per entry. Nothing is reported for a start that does not exist.
void walk_directory_tree(const std::string& start, const std::function<void(const WalkEntry&)>& visit);

// The entries directly inside `folder` (not the folder itself), in listing order, with their
// own types; nothing when it cannot be listed.
std::vector<WalkEntry> list_directory(const std::string& folder);

// `parent` and `name` joined with one separator (none added when `parent` already ends in one).
std::string join_path(const std::string& parent, const std::string& name);

}  // namespace vosterly
