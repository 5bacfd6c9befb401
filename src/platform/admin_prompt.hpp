#pragma once
// The launch of the administrator prompt: `osascript` reading SCRIPT, the tool that shows the
// system's own password prompt and then runs a do-shell-script command. On Linux the build
// ships a stand-in of that name (standins/osascript.cpp) that prompts through the desktop's
// polkit agent; it is looked up like every stand-in (tool_lookup.hpp), so a test's fake on
// PATH takes its place. Everything about the script's text and the outcome's meaning is the
// caller's.
#include <expected>
#include <string>

#include "platform/process.hpp"

namespace vosterly {

// Runs the tool with no arguments and `script` on its standard input, from which the tool reads
// its script when given no other, and waits for it. An argument may hold at most 128 KiB, and
// an administrator batch of a few thousand paths is longer than that; standard input has no
// such limit. No shell stands between. The error is the system's cause when it cannot be
// started.
std::expected<ProcessOutput, std::string> run_osascript(const std::string& script);

}  // namespace vosterly
