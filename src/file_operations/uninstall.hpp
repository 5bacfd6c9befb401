#pragma once
// Uninstalling: one plug-in is deleted outright, a selection goes to the bin. Either way the
// rows of what was removed are marked deleted and the scan cache is emptied, also when a
// selection fails part-way, so nothing is left in the bin but listed as installed.
#include <string>
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

CommandResult delete_plugin(const std::string& plugin_id);

// Answers the ids found and removed, in order.
CommandResult delete_plugins_bulk(const std::vector<std::string>& plugin_ids);

}  // namespace vosterly
