#pragma once
// The command that answers the stored list as it is, for the page to take up what a command
// changed in the rows without a scan.
#include "command_interface/command.hpp"

namespace vosterly {

// Command refresh_plugins_from_db: the stored list as a ScanResult, without touching the disk,
// the catalogue or the scan cache.
CommandResult refresh_plugins_from_db();

}  // namespace vosterly
