#pragma once
// Removing duplicates into the bin: every copy not in a preferred format, or the members of
// one group the user did not keep. Neither command trusts the report the page holds: each
// scans and detects afresh and acts on the disk as it is. Removed plug-ins' rows are marked
// deleted and the scan cache is emptied, also when a later move fails, so that nothing stays
// listed that was moved.
#include <cstdint>
#include <string>
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

// Answered when the user dismissed the administrator prompt before anything was moved; the
// page takes it as a silent cancel.
inline constexpr const char* kUserCancelledText = "USER_CANCELLED";

// Command delete_duplicates_by_format: removes every group member whose format differs from
// `preferred_format` (compared without regard to case). Members outside "/Library/" are moved
// one by one, those under it through one administrator prompt. Answers the removed paths.
CommandResult delete_duplicates_by_format(const std::string& preferred_format);

// Command delete_selected_duplicates: removes the members of group `group_index` whose ids
// are not in `keep_ids`, with plain moves only. A keep id that names no member of that group
// means the groups have changed since the page listed them, and nothing is moved.
CommandResult delete_selected_duplicates(uint64_t group_index, const std::vector<std::string>& keep_ids);

}  // namespace vosterly
