#pragma once
// Moving a plug-in into another folder (copy, then remove the original; through the
// administrator prompt where "/Library/" is involved or the system refuses), archiving a
// selection into one folder (a rename within a volume, else a copy and then the removal of the
// original), and revealing a path in the desktop's file manager. A move that cannot end well is
// refused before anything
// runs: into its own folder, into itself, or onto a name already taken at the destination. A
// destination starting "~/" lies in the home folder. A moved or archived plug-in's row follows
// its bundle; when the row cannot be written, the bundle is put back where it was and the
// command fails saying so, so that the row and what the user stored on it never lose it. A
// move by copy is made safe against a kill at any moment (file_operations/copy_move.hpp).
#include <string>
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

// A folder beginning "~/" is taken in the home folder; a folder that is then not absolute is
// refused ("Invalid destination folder: ...", "Invalid archive folder: ...") before anything moves.
CommandResult move_plugin(const std::string& plugin_id, const std::string& destination_folder);
CommandResult archive_plugins(const std::vector<std::string>& plugin_ids, const std::string& archive_folder);
CommandResult reveal_in_finder(const std::string& path);

}  // namespace vosterly
