#pragma once
// Files an uninstalled plug-in leaves in the user's Library (support folders, preference
// lists, caches, logs), found by the plug-in's name and maker, and their removal into the bin.
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.hpp"

namespace vosterly {

// Whether an entry name (already lower-cased) matches a search term (lower-cased, not empty):
// the name contains the term and either equals it, contains the term, "." and the term again,
// contains "com." and the term, or has a part, split at blanks, "-", "." and "_", equal to it.
bool leftover_name_matches(std::string_view name, std::string_view term);

// The full Unicode lower-case mapping.
std::string lower_case(std::string_view text);

// Answers the Leftover objects (path, leftover_type, size) found in the four folders under HOME.
// An empty or blank term takes no part: it would match nearly every entry.
CommandResult find_plugin_leftovers(const std::string& plugin_name, const std::string& manufacturer);

// Moves each entry into the bin, in order, and answers null. A path is taken only when it names
// an entry directly inside one of the four folders (no "." or ".." part); any other refuses the
// whole call before anything moves. A path with nothing at it is passed over.
CommandResult delete_leftovers(const std::vector<std::string>& paths);

}  // namespace vosterly
