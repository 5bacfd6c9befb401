#include "plugin_scanner/refresh_removal.hpp"

#include <fmt/format.h>
#include <unordered_set>
#include <utility>

#include "platform/diagnostics.hpp"
#include "platform/home_folder.hpp"
#include "platform/something_at.hpp"
#include "plugin_scanner/parallel_for.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

// A path's components as the comparison sees them: the root, then each name, with empty
// components (repeated or trailing separators) and "." after the first component left out.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    if (path.starts_with('/')) {
        parts.push_back("/");
        at = 1;
    }
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(at, slash - at);
        if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

// Whether the components of `path`, as components() makes them, begin with `base`: worked out
// as they are met, since a refresh asks it for every stored row and every folder.
bool starts_with_parts(std::string_view path, const std::vector<std::string_view>& base) {
    if (base.empty()) return true;
    std::size_t matched = 0;
    std::size_t at = 0;
    if (path.starts_with('/')) {
        if (matched < base.size() && base[matched] != "/") return false;
        ++matched;
        at = 1;
    }
    bool first = matched == 0;
    while (matched < base.size() && at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || (part == "." && !first)) continue;
        first = false;
        if (base[matched] != part) return false;
        ++matched;
    }
    return matched == base.size();
}

constexpr std::size_t kNoFolder = static_cast<std::size_t>(-1);

struct RemovalCheck {
    bool remove = false;
    std::size_t kept_by = kNoFolder;  // the unavailable folder that keeps the row
};

// The paths (as text) of the bundles the walk has just found, read or not. A row at one of
// them is there without asking again; and a status call could not tell, where a name on the
// way is not UTF-8 on disk: the text stored for such a path names nothing.
using SeenPaths = std::unordered_set<std::string_view>;

SeenPaths found_paths(const std::vector<std::string>& unread, const std::vector<Plugin>& read) {
    SeenPaths seen;
    seen.reserve(unread.size() + read.size());
    for (const std::string& path : unread) seen.insert(path);
    for (const Plugin& plugin : read) seen.insert(plugin.path);
    return seen;
}

// A stored row goes when it lies in no folder of the list, or when its bundle is gone from a
// folder that is there. A row inside an unavailable folder stays as it is. A bundle the walk
// has just seen is there without asking again.
RemovalCheck check_row(const ListedPlace& row, const std::vector<RefreshFolder>& folders, const SeenPaths& seen) {
    const auto parent = parent_path(row.path);
    if (!parent) return {true};
    bool inside = false;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        if (!starts_with_parts(*parent, folders[f].parts)) continue;
        inside = true;
        if (!folders[f].available) return {false, f};
    }
    if (!inside) return {true};
    return {!seen.contains(row.path) && !something_at(row.path, Links::followed).value_or(false)};
}

}  // namespace

std::vector<RefreshFolder> refresh_folders(const std::vector<ScanPath>& folders) {
    std::vector<RefreshFolder> made;
    made.reserve(folders.size());
    for (const ScanPath& entry : folders) {
        std::string expanded = expand_home(entry.folder);
        const bool available = something_at(expanded, Links::followed).value_or(false);
        made.push_back({std::move(expanded), available, 0, {}});
    }
    return made;
}

std::vector<const ListedPlace*> rows_to_remove(const std::vector<ListedPlace>& stored,
                                               std::vector<RefreshFolder>& folders,
                                               const std::vector<std::string>& unread,
                                               const std::vector<Plugin>& read) {
    for (RefreshFolder& folder : folders) folder.parts = components(folder.expanded);
    const SeenPaths seen = found_paths(unread, read);
    std::vector<RemovalCheck> checks(stored.size());
    parallel_for(stored.size(), [&](std::size_t i) { checks[i] = check_row(stored[i], folders, seen); });
    std::vector<const ListedPlace*> removals;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (checks[i].kept_by != kNoFolder) ++folders[checks[i].kept_by].kept;
        if (checks[i].remove) removals.push_back(&stored[i]);
    }
    return removals;
}

void log_unavailable_folders(const std::vector<RefreshFolder>& folders) {
    for (const RefreshFolder& folder : folders) {
        if (folder.kept == 0) continue;
        log_stderr(fmt::format("[WARNING] Folder {} is not available; keeping its {} stored plugins",
                               path_to_text(folder.expanded), folder.kept));
    }
}

bool folder_contains(std::string_view folder, std::string_view parent) {
    return starts_with_parts(parent, components(folder));
}

}  // namespace vosterly
