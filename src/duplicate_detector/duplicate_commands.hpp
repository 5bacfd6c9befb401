#pragma once
// The command bodies this subsystem has built (the search for duplicates and their removal), one row each; the
// command registry gathers them with every other subsystem's.
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

std::vector<BodyEntry> duplicate_detector_command_bodies();

}  // namespace vosterly
