#pragma once
// The command bodies this subsystem has built (tags, the statistics, the settings and the stored list), one row each; the
// command registry gathers them with every other subsystem's.
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

std::vector<BodyEntry> database_command_bodies();

}  // namespace vosterly
