#pragma once
// Cutting the location scanner's folders into parts that threads walk beside each other, each
// a whole subtree, so that the parts of a folder in order make exactly its depth-first walk.
#include <vector>

#include "plugin_scanner/walk_parts.hpp"

namespace vosterly::location_walk {

// Each folder's walk begins with the folder itself, then one part per entry in it, appended to
// `parts` and named in the folder's own list.
void cut_into_parts(std::vector<Folder>& folders, std::vector<Part>& parts);

// Folders holding a few big sub-folders (one per maker, say) would leave most threads idle:
// such sub-folders are cut into their entries too, a few levels deep, until there are parts
// enough for the threads. A folder whose name marks a plug-in is never cut, so that a bundle is
// always walked within one part.
void split_big_parts(std::vector<Folder>& folders, std::vector<Part>& parts);

}  // namespace vosterly::location_walk
