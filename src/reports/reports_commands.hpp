#pragma once
// The command bodies this subsystem has built (the reports, the CSV exchange, the imports and the licence, note and rating edits), one row each; the
// command registry gathers them with every other subsystem's.
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

std::vector<BodyEntry> reports_command_bodies();

}  // namespace vosterly
