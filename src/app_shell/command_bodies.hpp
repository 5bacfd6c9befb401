#pragma once
// Each subsystem lists the bodies it has built; the dispatcher looks a command's body up here
// by name. A command of the table whose body is in no list answers "Command X not found".
#include <vector>

#include "app_shell/command.hpp"

namespace vosterly {

std::vector<BodyEntry> lib_command_bodies();                 // src/app_shell/lib_commands.cpp
std::vector<BodyEntry> database_command_bodies();            // src/database/database_commands.cpp
std::vector<BodyEntry> scanner_command_bodies();             // src/plugin_scanner/scanner_commands.cpp
std::vector<BodyEntry> file_operations_command_bodies();     // src/file_operations/file_operations_commands.cpp
std::vector<BodyEntry> duplicate_detector_command_bodies();  // src/duplicate_detector/duplicate_commands.cpp
std::vector<BodyEntry> reports_command_bodies();             // src/reports/reports_commands.cpp

}  // namespace vosterly
