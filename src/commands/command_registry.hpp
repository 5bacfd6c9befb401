#pragma once
// Every command body of every subsystem, gathered in one list above them all. The shell's
// dispatcher, above this layer, runs each page call against it (app_shell/dispatcher.hpp).
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

// Every body of every subsystem's list, gathered once on first use.
const std::vector<BodyEntry>& registered_bodies();

}  // namespace vosterly
