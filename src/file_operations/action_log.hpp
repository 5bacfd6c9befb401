#pragma once
// The action log: the 50 newest entries of what was done, each with what an undo needs, and
// the undo of the three kinds that can be reversed ("disable", "enable" and "move").
#include <expected>
#include <string>
#include <vector>

#include "command_interface/command.hpp"
#include "database/action_log_record.hpp"

namespace vosterly {

// The newest 50 rows, newest first (timestamps compared as texts).
std::expected<std::vector<ActionLogRow>, std::string> read_action_log();

CommandResult log_action(const std::string& action_type, const std::string& description, const Json& data,
                         bool can_undo);
CommandResult get_action_log();
CommandResult undo_action(const std::string& action_id);
CommandResult clear_action_log();

}  // namespace vosterly
