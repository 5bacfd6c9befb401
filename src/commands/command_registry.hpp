#pragma once
// Every command body of every subsystem, gathered in one list above them all, and the entry
// point the hosts hand each page call to. The shell's dispatcher runs a call against a list it
// is given and knows no subsystem; this layer gives it theirs.
#include <vector>

#include "app_shell/command.hpp"
#include "app_shell/dispatcher.hpp"

namespace vosterly {

// Every body of every subsystem's list, gathered once on first use.
const std::vector<BodyEntry>& registered_bodies();

// Returns false, without answering, when no command of that name has a body; the host then
// answers "Command <name> not found" itself (not_found_text).
bool dispatch_command(PageCall call);

}  // namespace vosterly
