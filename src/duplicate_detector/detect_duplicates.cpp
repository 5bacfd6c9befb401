#include "duplicate_detector/detect_duplicates.hpp"

#include <chrono>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "duplicate_detector/name_key.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/stored_ids.hpp"

namespace vosterly {
namespace {

using Clock = std::chrono::steady_clock;

uint64_t milliseconds_since(Clock::time_point start) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Candidate sets keyed by text, kept in the order their key first occurred.
class CandidateSets {
public:
    void add(std::string key, std::size_t plugin) {
        auto [it, fresh] = index_.try_emplace(std::move(key), sets_.size());
        if (fresh) sets_.push_back({it->first, {}});
        sets_[it->second].members.push_back(plugin);
    }

    struct Set {
        std::string key;
        std::vector<std::size_t> members;
    };
    const std::vector<Set>& sets() const { return sets_; }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<Set> sets_;
};

bool spans_several_formats(const std::vector<Plugin>& plugins, const std::vector<std::size_t>& members) {
    for (std::size_t member : members) {
        if (plugins[member].format != plugins[members.front()].format) return true;
    }
    return false;
}

DuplicateGroup make_group(const std::vector<Plugin>& plugins, const std::vector<std::size_t>& members,
                          std::optional<std::string> bundle_id, float confidence) {
    DuplicateGroup group;
    group.plugin_name = plugins[members.front()].name;
    group.manufacturer = plugins[members.front()].manufacturer;
    for (std::size_t member : members) group.duplicates.push_back(duplicate_member(plugins[member]));
    group.bundle_id = std::move(bundle_id);
    group.confidence = confidence;
    return group;
}

}  // namespace

DuplicateReport detect_duplicate_groups(const std::vector<Plugin>& plugins) {
    const auto start = Clock::now();
    DuplicateReport report;
    report.total_plugins_scanned = plugins.size();

    CandidateSets by_bundle_id;
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        if (plugins[i].bundle_id) by_bundle_id.add(*plugins[i].bundle_id, i);
    }
    std::vector<bool> grouped(plugins.size(), false);
    for (const auto& set : by_bundle_id.sets()) {
        if (set.members.size() < 2 || !spans_several_formats(plugins, set.members)) continue;
        report.groups.push_back(make_group(plugins, set.members, set.key, kBundleIdConfidence));
        for (std::size_t member : set.members) grouped[member] = true;
    }

    // Ids are unique within one scan, so leaving out the grouped positions leaves out exactly
    // the grouped ids.
    CandidateSets by_name;
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        if (!grouped[i]) by_name.add(duplicate_name_key(plugins[i].name), i);
    }
    for (const auto& set : by_name.sets()) {
        if (set.members.size() < 2 || !spans_several_formats(plugins, set.members)) continue;
        report.groups.push_back(make_group(plugins, set.members, std::nullopt, kNameConfidence));
    }

    for (const DuplicateGroup& group : report.groups) report.total_duplicates_found += group.duplicates.size();
    report.scan_time_ms = milliseconds_since(start);
    return report;
}

std::expected<DuplicateReport, std::string> scan_and_detect_duplicates() {
    auto folders = get_scan_paths();
    if (!folders) return std::unexpected(folders.error());
    ScanResult scanned = scan_plugins_in_paths(*folders);
    // The members are removed and their rows marked by id: the ids of their rows.
    if (auto places = load_plugin_places()) keep_stored_ids(scanned.plugins, *places);
    return detect_duplicate_groups(scanned.plugins);
}

CommandResult find_duplicates() {
    const auto start = Clock::now();
    auto report = scan_and_detect_duplicates();
    if (!report) return std::unexpected(report.error());
    report->scan_time_ms = milliseconds_since(start);
    return RawJson{duplicate_report_to_json(*report)};
}

}  // namespace vosterly
