#pragma once
// Showing a file in the desktop's file manager, the job of `open -R` on macOS. Debian may
// have an unrelated `open` on PATH (an alternative for run-mailcap or openvt), so the program
// never runs a tool of that name: it runs its own stand-in, `vosterly-reveal -R PATH`, looked
// up like every stand-in (tool_lookup.hpp): a test's fake on PATH first, then the one the
// build puts beside the programs.
#include <expected>
#include <string>

namespace vosterly {

inline constexpr const char* kRevealTool = "vosterly-reveal";

// Starts the stand-in and does not wait for it; the error is the system's cause when it
// cannot be started.
std::expected<void, std::string> start_reveal(const std::string& path);

}  // namespace vosterly
