#pragma once
// The command bodies this subsystem has built (the three scans and the reading of bundles), one row each; the
// command registry gathers them with every other subsystem's.
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

std::vector<BodyEntry> scanner_command_bodies();

}  // namespace vosterly
