#pragma once
// Enabling or disabling a selection at once, with at most one administrator prompt: the
// plug-ins are taken from the scan cache, their moves planned and checked first, the moves of
// user plug-ins run one by one through `sh`, those under "/Library/" together in one
// administrator batch, and then the rows and the cache follow what moved.
#include <string>
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

// Answers the ids whose rows were updated, in the selection's order. A failure part-way still
// writes the rows of the plug-ins that did move before it answers the failure's text.
CommandResult toggle_plugins_bulk(const std::vector<std::string>& plugin_ids, bool enabled);

}  // namespace vosterly
