#pragma once
// The launch of the administrator prompt: `osascript -e SCRIPT`, the tool that shows the
// system's own password prompt and then runs a do-shell-script command. On Linux the build
// ships a stand-in of that name (standins/osascript.cpp) that prompts through the desktop's
// polkit agent; it is looked up like every stand-in (tool_lookup.hpp), so a test's fake on
// PATH takes its place. Everything about the script's text and the outcome's meaning is the
// caller's.
#include <expected>
#include <string>

#include "platform/process.hpp"

namespace vosterly {

// Runs the tool with exactly the two arguments "-e" and `script`, no shell between, and waits
// for it. The error is the system's cause when it cannot be started.
std::expected<ProcessOutput, std::string> run_osascript(const std::string& script);

}  // namespace vosterly
