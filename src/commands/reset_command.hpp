#pragma once
#include "command_interface/app_handle.hpp"
#include "command_interface/command.hpp"

namespace vosterly {

// Command reset_vosterly: forgets every plug-in row, tag link and back-end setting (the tags,
// the action log, the scan history, the bin and the database file stay), then ends the
// program with exit code 0 through the host's event loop, or at once when the loop cannot be
// asked. It first waits for the scan commands under way to finish and lets no new one start,
// so what it deletes stays deleted.
CommandResult reset_vosterly(AppHandle& app);

}  // namespace vosterly
