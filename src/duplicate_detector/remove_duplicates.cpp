#include "duplicate_detector/remove_duplicates.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "database/plugin_enums.hpp"
#include "duplicate_detector/detect_duplicates.hpp"
#include "file_operations/bin_removal.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_coordination.hpp"

namespace vosterly {
namespace {

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Moves the removals into the bin with their rows marked as they go, and answers their paths.
// The cache no longer lists what left its folder; a failure after some moved names them, since
// the user will find them in the bin.
CommandResult remove_members(const std::vector<BinRemoval>& removals, bool use_admin) {
    // Until the rows are marked: a scan storing meanwhile would store them again. Its walk may
    // have seen them, so it reads their paths again.
    BundleChange change;
    for (const BinRemoval& removal : removals) change.touched(removal.path);
    const BinRemovalOutcome outcome = remove_to_bin(removals, use_admin);
    if (outcome.cancelled && outcome.moved.empty()) return std::unexpected(std::string(kUserCancelledText));
    // A failure before anything moved changed nothing the cache holds.
    if (!outcome.failure || !outcome.moved.empty()) clear_scan_cache();
    if (outcome.failure) return std::unexpected(with_moved_note(*outcome.failure, outcome.moved));
    Json paths = Json::array();
    for (const BinRemoval& removal : removals) paths.push_back(removal.path);
    return paths;
}

}  // namespace

CommandResult delete_duplicates_by_format(const std::string& preferred_format) {
    auto report = scan_and_detect_duplicates();
    if (!report) return std::unexpected(report.error());

    // Format texts are ASCII, so lower-casing the ASCII letters is the whole comparison.
    const std::string preferred = lower_ascii(preferred_format);
    std::vector<BinRemoval> removals;
    for (const DuplicateGroup& group : report->groups) {
        for (const DuplicatePlugin& member : group.duplicates) {
            if (lower_ascii(format_text(member.format)) == preferred) continue;
            removals.push_back({member.id, member.path});
        }
    }
    return remove_members(removals, true);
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

    std::vector<BinRemoval> removals;
    for (const DuplicatePlugin& member : group.duplicates) {
        if (std::find(keep_ids.begin(), keep_ids.end(), member.id) == keep_ids.end()) {
            removals.push_back({member.id, member.path});
        }
    }
    // Every member, also one under "/Library/", is a plain move: this removal never prompts.
    return remove_members(removals, false);
}

}  // namespace vosterly
