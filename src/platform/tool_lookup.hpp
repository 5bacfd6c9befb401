#pragma once
// Where the program finds the stand-ins it ships for macOS tools (the administrator prompt's
// `osascript`, the file manager's reveal): first on the user's PATH, so a tool placed there
// (a test's fake, a packager's wrapper) wins, then in the folder of the running program,
// where the build installs them beside the programs.
#include <string>

namespace vosterly {

// The path to run for `name`: the first executable file of that name in a PATH folder, else
// the path beside the running program (whose start fails with the system's "not found" cause
// when nothing is there either).
std::string find_tool(const std::string& name);

// The folder of the running program's executable, or nothing when it cannot be read.
std::string own_program_folder();

}  // namespace vosterly
