#include "duplicate_detector/remove_duplicates.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

#include "database/plugin_enums.hpp"
#include "database/settings.hpp"
#include "duplicate_detector/detect_duplicates.hpp"
#include "file_operations/admin_commands.hpp"
#include "file_operations/bin.hpp"
#include "file_operations/shell_command.hpp"
#include "platform/diagnostics.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_coordination.hpp"

namespace vosterly {
namespace {

struct Removal {
    std::string id;
    std::string path;
};

bool is_system_path(const std::string& path) { return path.starts_with("/Library/"); }

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool something_at(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// move_to_bin's own failures already name the path; the others ("Path does not exist", the
// bin folder's) get the path put in front.
std::string move_failure(const std::string& path, const std::string& error) {
    const std::string prefix = "Failed to move " + path + " to bin: ";
    return error.starts_with(prefix) ? error : prefix + error;
}

// A failure after some plug-ins were already moved says which, since the user will find them
// in the bin.
std::string with_moved_note(const std::string& error, const std::vector<Removal>& moved) {
    if (moved.empty()) return error;
    std::string paths;
    for (const Removal& removal : moved) paths += (paths.empty() ? "" : ", ") + removal.path;
    return fmt::format("{} ({} already moved to the bin: {})", error, moved.size(), paths);
}

void mark_deleted(const std::vector<Removal>& removals) {
    for (const Removal& removal : removals) {
        if (auto marked = mark_plugin_deleted(removal.id); !marked) {
            log_stderr(fmt::format("Warning: Failed to mark plugin {} as deleted: {}", removal.id, marked.error()));
        }
    }
}

// What a command that stops half-way does for the plug-ins it did move: their rows leave the
// lists and the cache no longer holds them.
std::string stop_after(const std::string& error, const std::vector<Removal>& moved) {
    if (!moved.empty()) {
        mark_deleted(moved);
        clear_scan_cache();
    }
    return with_moved_note(error, moved);
}

}  // namespace

CommandResult delete_duplicates_by_format(const std::string& preferred_format) {
    auto report = scan_and_detect_duplicates();
    if (!report) return std::unexpected(report.error());

    // Format texts are ASCII, so lower-casing the ASCII letters is the whole comparison.
    const std::string preferred = lower_ascii(preferred_format);
    std::vector<Removal> removals, plain, system;
    for (const DuplicateGroup& group : report->groups) {
        for (const DuplicatePlugin& member : group.duplicates) {
            if (lower_ascii(format_text(member.format)) == preferred) continue;
            removals.push_back({member.id, member.path});
            (is_system_path(member.path) ? system : plain).push_back(removals.back());
        }
    }

    // Until their rows are marked: a scan storing meanwhile would store them again. Its walk
    // may have seen them, so it reads their paths again.
    BundleChange change;
    for (const Removal& removal : removals) change.touched(removal.path);
    std::vector<Removal> moved;
    for (const Removal& removal : plain) {
        if (auto done = move_to_bin(removal.path); !done) {
            return std::unexpected(stop_after(move_failure(removal.path, done.error()), moved));
        }
        moved.push_back(removal);
    }

    if (!system.empty()) {
        auto bin = get_bin_path();
        if (!bin) return std::unexpected(stop_after(bin.error(), moved));
        // One naming object for the whole batch: its destinations are chosen before any move
        // runs, and two plug-ins of one file name must not be given the same entry.
        BinNames names(*bin);
        std::vector<std::string> destinations, commands;
        for (const Removal& removal : system) {
            destinations.push_back(names.destination_for(removal.path));
            commands.push_back(bin_move_command(removal.path, destinations.back()));
        }
        if (auto ran = run_admin_batch(commands); !ran) {
            // The moves of the batch before a failing one have run.
            for (std::size_t i = 0; i < system.size(); ++i) {
                if (!something_at(system[i].path) && something_at(destinations[i])) moved.push_back(system[i]);
            }
            if (ran.error() == kCancelledText && moved.empty()) return std::unexpected(std::string(kUserCancelledText));
            return std::unexpected(stop_after(ran.error(), moved));
        }
    }

    mark_deleted(removals);
    clear_scan_cache();
    Json paths = Json::array();
    for (const Removal& removal : removals) paths.push_back(removal.path);
    return paths;
}

CommandResult delete_selected_duplicates(uint64_t group_index, const std::vector<std::string>& keep_ids) {
    auto report = scan_and_detect_duplicates();
    if (!report) return std::unexpected(report.error());
    if (group_index >= report->groups.size()) return std::unexpected(std::string("Invalid group index"));
    const DuplicateGroup& group = report->groups[group_index];

    // The page names the members it keeps by the ids it was shown. One that this group does
    // not have means the plug-ins changed since then and the index may now address another
    // group, whose members must not be moved on the strength of a stale report.
    for (const std::string& id : keep_ids) {
        const bool member = std::any_of(group.duplicates.begin(), group.duplicates.end(),
                                        [&](const DuplicatePlugin& plugin) { return plugin.id == id; });
        if (!member) {
            return std::unexpected(fmt::format(
                "Plugin {} is not in duplicate group {}: the duplicates have changed since they were listed, search again",
                id, group_index));
        }
    }

    BundleChange change;  // as above
    std::vector<Removal> moved;
    Json paths = Json::array();
    for (const DuplicatePlugin& member : group.duplicates) {
        if (std::find(keep_ids.begin(), keep_ids.end(), member.id) == keep_ids.end()) change.touched(member.path);
    }
    for (const DuplicatePlugin& member : group.duplicates) {
        if (std::find(keep_ids.begin(), keep_ids.end(), member.id) != keep_ids.end()) continue;
        if (auto done = move_to_bin(member.path); !done) {
            // The members moved before are marked already; the cache must not list them either.
            if (!moved.empty()) clear_scan_cache();
            return std::unexpected(with_moved_note(move_failure(member.path, done.error()), moved));
        }
        moved.push_back({member.id, member.path});
        mark_deleted({moved.back()});
        paths.push_back(member.path);
    }
    clear_scan_cache();
    return paths;
}

}  // namespace vosterly
