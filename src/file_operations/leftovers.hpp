#pragma once
// Files an uninstalled plug-in leaves in the user's Library (support folders, preference
// lists, caches, logs), found by the plug-in's name and maker, and their removal into the bin.
#include <string>
#include <string_view>
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

// Whether an entry name (already lower-cased) matches a search term (lower-cased, not empty):
// the name contains the term and either equals it, contains the term, "." and the term again,
// contains "com." and the term, or has a part, split at blanks, "-", "." and "_", equal to it.
bool leftover_name_matches(std::string_view name, std::string_view term);

// Answers the Leftover objects (path, leftover_type, size) found in the four folders under HOME.
// An empty or blank term takes no part: it would match nearly every entry. The program's own
// folder (the library, with the database) and any entry holding it or the bin are never listed.
CommandResult find_plugin_leftovers(const std::string& plugin_name, const std::string& manufacturer);

// Moves each entry into the bin, in order, and answers null. A path is taken only when it names
// an entry directly inside one of the four folders (no "." or ".." part); any other refuses the
// whole call before anything moves, as does an entry that is or holds the program's own folder
// or the bin. A path with nothing at it is passed over. An entry on another volume than the
// bin is copied there and then removed. A failure, "Failed to delete {path}: {cause}", ends
// with " (not removed either: {paths})" naming every other picked entry it leaves in place.
CommandResult delete_leftovers(const std::vector<std::string>& paths);

}  // namespace vosterly
