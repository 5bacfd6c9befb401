#include "plugin_scanner/folder_walk.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>

#include "platform/diagnostics.hpp"
#include "platform/home_folder.hpp"
#include "platform/something_at.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

}  // namespace

std::string debug_type_text(const std::optional<std::string>& type_text) {
    if (!type_text) return "None";
    return fmt::format("Some({})", debug_quoted(*type_text));
}

DirectoryScan scan_directory(const ScanLocation& location) {
    LocationScanner scanner({location});
    return scanner.take(0);
}

namespace {

struct FolderPlan {
    std::string expanded;
    bool exists = false;  // something_at(expanded), links followed: there is a folder to walk
    std::size_t first_location = 0;
};

// The locations of the scan list, each folder's text expanded and looked up once.
struct ScanPlan {
    std::vector<FolderPlan> plans;
    std::vector<ScanLocation> locations;
};

ScanPlan plan_scan(const std::vector<ScanPath>& folders) {
    ScanPlan plan_of_scan;
    std::vector<FolderPlan>& plans = plan_of_scan.plans;
    std::vector<ScanLocation>& locations = plan_of_scan.locations;
    for (const auto& [folder, type_text] : folders) {
        FolderPlan plan;
        plan.expanded = expand_home(folder);
        plan.exists = something_at(plan.expanded, Links::followed).value_or(false);
        plan.first_location = locations.size();
        if (plan.exists) {
            const bool is_system = folder.empty() || folder[0] != '~';
            if (type_text) {
                locations.push_back({plan.expanded, format_from_folder_type(*type_text), is_system});
            } else {
                for (PluginFormat format : kAllFormats) locations.push_back({plan.expanded, format, is_system});
            }
        }
        plans.push_back(std::move(plan));
    }
    return plan_of_scan;
}

// Writes the scan's lines, from its first, and gathers what the walked scanner found. Nothing
// is written before: the walk itself writes nothing.
ScanResult write_and_take(const std::vector<ScanPath>& folders, const ScanPlan& plan_of_scan, LocationScanner& scanner,
                          std::vector<std::string>* unread) {
    log_stderr(fmt::format("[DEBUG] scan_plugins_in_paths called with {} paths", folders.size()));
    const std::vector<FolderPlan>& plans = plan_of_scan.plans;
    const std::vector<ScanLocation>& locations = plan_of_scan.locations;
    std::size_t found = 0;
    for (std::size_t i = 0; i < locations.size(); ++i) found += scanner.found_count(i);
    // Every location's findings are taken straight into one list each for the plug-ins read and
    // for the unread paths, with room for all of them made beforehand (a list of 20,000
    // records costs as much to fill as to read), and the first reading of a path wins: a later
    // one is dropped where it landed. The set views the paths kept, which never move.
    DirectoryScan taken;
    taken.plugins.reserve(found);
    taken.unread.reserve(unread != nullptr ? found : 0);
    std::unordered_set<std::string_view> seen;
    seen.reserve(found);
    auto keep_first = [&seen](auto& list, std::size_t from, auto path_of) {
        std::size_t kept = from;
        for (std::size_t k = from; k < list.size(); ++k) {
            if (seen.contains(path_of(list[k]))) continue;
            if (kept != k) list[kept] = std::move(list[k]);
            seen.insert(path_of(list[kept]));
            ++kept;
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
    };
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const auto& [folder, type_text] = folders[i];
        const FolderPlan& plan = plans[i];
        log_stderr(fmt::format("[DEBUG] Scanning path: {} (type: {})", folder, debug_type_text(type_text)));
        log_stderr(fmt::format("[DEBUG] Expanded path: {}", plan.expanded));
        if (!plan.exists) {
            log_stderr(fmt::format("[DEBUG] Path does not exist: {}", plan.expanded));
            continue;
        }
        const std::size_t passes = type_text ? 1 : kAllFormats.size();
        for (std::size_t pass = 0; pass < passes; ++pass) {
            const ScanLocation& location = locations[plan.first_location + pass];
            const std::size_t plugins_before = taken.plugins.size(), unread_before = taken.unread.size();
            scanner.take(plan.first_location + pass, taken);
            const std::size_t count = taken.plugins.size() - plugins_before + taken.unread.size() - unread_before;
            if (type_text || count > 0) {
                log_stderr(fmt::format("[DEBUG] Found {} {} plugins in {}", count, format_text(location.format),
                                       plan.expanded));
            }
            keep_first(taken.plugins, plugins_before, [](const Plugin& plugin) -> std::string_view { return plugin.path; });
            keep_first(taken.unread, unread_before, [](const std::string& path) -> std::string_view { return path; });
        }
    }
    const std::size_t unique = taken.plugins.size() + taken.unread.size();
    ScanResult result;
    result.plugins = std::move(taken.plugins);
    result.errors = std::move(taken.errors);
    if (unread != nullptr) *unread = std::move(taken.unread);
    log_stderr(fmt::format("[DEBUG] Total unique plugins found: {}", unique));
    result.api_available = true;
    return result;
}

}  // namespace

ScanResult scan_plugins_in_paths(const std::vector<ScanPath>& folders, const KnownPathHashes* known,
                                 std::vector<std::string>* unread) {
    const ScanPlan plan = plan_scan(folders);
    LocationScanner scanner(plan.locations, known);
    return write_and_take(folders, plan, scanner, unread);
}

ScanResult scan_plugins_after_walk(const std::vector<ScanPath>& folders,
                                   const std::function<const KnownPathHashes&()>& known,
                                   std::vector<std::string>* unread) {
    const ScanPlan plan = plan_scan(folders);
    LocationScanner scanner(plan.locations, LocationScanner::DeferReading{});
    scanner.read_found(known());
    return write_and_take(folders, plan, scanner, unread);
}

bool at_or_below(std::string_view path, std::string_view base) {
    if (!path.starts_with(base)) return false;
    return path.size() == base.size() || base.ends_with('/') || path[base.size()] == '/';
}

namespace {

// Whether the walk of `folder` reaches `path`: the path lies below the folder's text, and every
// entry on the way down is a folder itself, since the walk follows no link below its start.
bool walk_reaches(const std::string& folder, const std::string& path) {
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    if (path.size() <= prefix.size() || !path.starts_with(prefix)) return false;
    for (std::size_t slash = path.find('/', prefix.size()); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        struct stat st;
        if (::lstat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

}  // namespace

std::vector<Plugin> read_changed_paths(const std::vector<ScanPath>& folders, const std::vector<std::string>& changed) {
    return read_changed_paths(plan_scan(folders).locations, changed);
}

std::vector<Plugin> read_changed_paths(const std::vector<ScanLocation>& walked, const std::vector<std::string>& changed) {
    // Each changed path once, and none below another: the walk of one covers the other.
    std::vector<std::string> roots;
    for (const std::string& path : changed) {
        if (std::any_of(roots.begin(), roots.end(), [&](const std::string& root) { return at_or_below(path, root); }))
            continue;
        std::erase_if(roots, [&](const std::string& root) { return at_or_below(root, path); });
        roots.push_back(path);
    }
    // Every location that reaches a root looks at that root's tree as it would have inside its
    // own walk: the same extensions, in the same order of locations, so the first reading of a
    // path is the one the whole walk keeps.
    std::vector<ScanLocation> locations;
    for (const std::string& root : roots) {
        struct stat st;
        if (::lstat(root.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) continue;
        for (const ScanLocation& location : walked) {
            if (walk_reaches(location.path, root)) locations.push_back({root, location.format, location.is_system});
        }
    }
    std::vector<Plugin> found;
    if (locations.empty()) return found;
    LocationScanner scanner(locations);
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        for (Plugin& plugin : scanner.take(i).plugins) {
            if (seen.insert(plugin.path).second) found.push_back(std::move(plugin));
        }
    }
    return found;
}

}  // namespace vosterly
