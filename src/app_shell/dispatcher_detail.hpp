#pragma once
// The dispatcher's inner entry points, for the shell and for tests: dispatching
// against an explicit list of bodies lets a test register bodies of its own without touching
// any subsystem's list.
#include <vector>

#include "app_shell/dispatcher.hpp"
#include "command_interface/command.hpp"

namespace vosterly {

// Runs a call against `bodies`: the registry's (dispatch_command) or a test's own. A command
// runs only when its name is in the command table and `bodies` has a body for it. For an
// asynchronous command the body is copied into the task, so `bodies` need not outlive the call.
bool dispatch_command_with(PageCall call, const std::vector<BodyEntry>& bodies);

// The answer for a body's result: an error text becomes a JSON string, a value its compact
// JSON text (RawJson as it stands); a value that cannot be written gives the text
// "JSON error: " followed by the writer's message, as a JSON string.
Answer answer_for(const CommandResult& result);
// The same, taking a RawJson text over instead of copying it: a scan's answer is megabytes.
Answer answer_for(CommandResult&& result);

}  // namespace vosterly
