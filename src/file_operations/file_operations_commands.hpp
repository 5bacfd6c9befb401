#pragma once
// The command bodies this subsystem has built (enabling and disabling, removal, moves, the bin, leftovers and the action log), one row each; the
// command registry gathers them with every other subsystem's.
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

std::vector<BodyEntry> file_operations_command_bodies();

}  // namespace vosterly
