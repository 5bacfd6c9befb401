#include "duplicate_detector/detect_duplicates.hpp"

#include <chrono>
#include <string_view>
#include <unordered_map>
#include <utility>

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

// Candidate sets keyed by text, kept in the order their key first occurred. The keys are
// views: the texts they view outlive the sets.
class CandidateSets {
public:
    explicit CandidateSets(std::size_t plugins) { index_.reserve(plugins); }

    void add(std::string_view key, std::size_t plugin) {
        auto [it, fresh] = index_.try_emplace(key, sets_.size());
        if (fresh) sets_.emplace_back();
        sets_[it->second].push_back(plugin);
    }

    std::vector<std::vector<std::size_t>>& sets() { return sets_; }

private:
    std::unordered_map<std::string_view, std::size_t> index_;
    std::vector<std::vector<std::size_t>> sets_;
};

bool spans_several_formats(const std::vector<Plugin>& plugins, const std::vector<std::size_t>& members) {
    for (std::size_t member : members) {
        if (plugins[member].format != plugins[members.front()].format) return true;
    }
    return false;
}

// The groups a list makes, as positions in it: every plug-in is a member of one group at most.
struct PlannedGroup {
    std::vector<std::size_t> members;
    bool by_bundle_id = false;
};

std::vector<PlannedGroup> plan_groups(const std::vector<Plugin>& plugins) {
    std::vector<PlannedGroup> groups;
    CandidateSets by_bundle_id(plugins.size());
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        if (plugins[i].bundle_id) by_bundle_id.add(*plugins[i].bundle_id, i);
    }
    std::vector<bool> grouped(plugins.size(), false);
    for (auto& members : by_bundle_id.sets()) {
        if (members.size() < 2 || !spans_several_formats(plugins, members)) continue;
        for (std::size_t member : members) grouped[member] = true;
        groups.push_back({std::move(members), true});
    }

    // Ids are unique within one scan, so leaving out the grouped positions leaves out exactly
    // the grouped ids.
    std::vector<std::string> keys(plugins.size());
    CandidateSets by_name(plugins.size());
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        if (grouped[i]) continue;
        keys[i] = duplicate_name_key(plugins[i].name);
        by_name.add(keys[i], i);
    }
    for (auto& members : by_name.sets()) {
        if (members.size() < 2 || !spans_several_formats(plugins, members)) continue;
        groups.push_back({std::move(members), false});
    }
    return groups;
}

// The report of the planned groups, each member made by `member_of` from its position.
template <typename MemberOf>
DuplicateReport build_report(std::size_t scanned, std::vector<PlannedGroup> planned, MemberOf member_of) {
    DuplicateReport report;
    report.total_plugins_scanned = scanned;
    report.groups.reserve(planned.size());
    for (const PlannedGroup& plan : planned) {
        DuplicateGroup group;
        group.duplicates.reserve(plan.members.size());
        for (std::size_t member : plan.members) group.duplicates.push_back(member_of(member));
        const DuplicatePlugin& first = group.duplicates.front();
        group.plugin_name = first.name;
        group.manufacturer = first.manufacturer;
        if (plan.by_bundle_id) group.bundle_id = first.bundle_id;
        group.confidence = plan.by_bundle_id ? kBundleIdConfidence : kNameConfidence;
        report.total_duplicates_found += group.duplicates.size();
        report.groups.push_back(std::move(group));
    }
    return report;
}

}  // namespace

DuplicateReport detect_duplicate_groups(const std::vector<Plugin>& plugins) {
    const auto start = Clock::now();
    DuplicateReport report = build_report(plugins.size(), plan_groups(plugins),
                                          [&](std::size_t i) { return duplicate_member(plugins[i]); });
    report.scan_time_ms = milliseconds_since(start);
    return report;
}

DuplicateReport detect_duplicate_groups(std::vector<Plugin>&& plugins) {
    const auto start = Clock::now();
    // No plug-in is in two groups, so each is taken apart once.
    DuplicateReport report = build_report(plugins.size(), plan_groups(plugins),
                                          [&](std::size_t i) { return duplicate_member(std::move(plugins[i])); });
    report.scan_time_ms = milliseconds_since(start);
    return report;
}

std::expected<DuplicateReport, std::string> scan_and_detect_duplicates() {
    auto folders = get_scan_paths();
    if (!folders) return std::unexpected(folders.error());
    ScanResult scanned = scan_plugins_in_paths(*folders);
    // The members are removed and their rows marked by id: the ids of their rows.
    if (auto places = load_plugin_places()) keep_stored_ids(scanned.plugins, *places);
    // The scanned records are needed no further: the members take their texts from them.
    return detect_duplicate_groups(std::move(scanned.plugins));
}

CommandResult find_duplicates() {
    const auto start = Clock::now();
    auto report = scan_and_detect_duplicates();
    if (!report) return std::unexpected(report.error());
    report->scan_time_ms = milliseconds_since(start);
    return RawJson{duplicate_report_to_json(*report)};
}

}  // namespace vosterly
