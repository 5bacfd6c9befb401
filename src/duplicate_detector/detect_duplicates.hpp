#pragma once
// Finding the same plug-in installed in several formats: first by shared bundle identifier,
// then, among the rest, by name key. Copies in one format alone never make a group.
#include <expected>
#include <string>
#include <vector>

#include "command_interface/command.hpp"
#include "duplicate_detector/duplicate_report.hpp"
#include "records/records.hpp"

namespace vosterly {

// Groups in a fixed order for a given list (identifier groups, then name groups, each in the
// order their key first occurs), members in list order. The removal commands address a
// group by its position, so two detections over one list must give the same groups.
DuplicateReport detect_duplicate_groups(const std::vector<Plugin>& plugins);
// The same report from a list that is not needed afterwards: the members take their texts
// from its records instead of copying them, which leaves those records emptied.
DuplicateReport detect_duplicate_groups(std::vector<Plugin>&& plugins);

// A fresh scan of the configured and custom folders (never the scan cache), detected.
std::expected<DuplicateReport, std::string> scan_and_detect_duplicates();

// Command find_duplicates: the report, its time covering the folder list and the scan.
CommandResult find_duplicates();

}  // namespace vosterly
