#pragma once
// Which stored row a bundle found on disk belongs to. A row keeps its id when its bundle is
// enabled or disabled, so an id is the hash of the path its bundle was first found at, not
// necessarily of where the bundle is now: the scans find a bundle's row by the paths the rows
// hold, never by hashing the bundle's path. A bundle takes, in this order,
//   1. the listed row at its path;
//   2. a row marked deleted at its path, which comes back with its data: a bundle back at its
//      own place is that row's bundle, before it is any other row's;
//   3. a listed row of the same bundle in its other form (a path that differs from the
//      bundle's only by trailing ".disabled") while nothing is at that row's own path, as a
//      rename outside the program, or one the program was ended in the middle of, leaves it;
//   4. the same for a row marked deleted;
// and only when no row is left for it, an id of its own. So ids the page or the database
// hold stay valid and no bundle gets two rows, whichever way it was renamed.
#include <string>
#include <string_view>
#include <vector>

#include "database/plugin_rows.hpp"
#include "records/records.hpp"

namespace vosterly {

// The path with every trailing ".disabled" removed: the path its bundle has when enabled.
std::string_view enabled_form(std::string_view path);

// Gives each plug-in of `found` the id of the row it belongs to among `places` (every row of
// the table), in the order above. `seen` are the paths of plug-ins found but not handed in
// (a refresh reads only new bundles): the rows at those paths are theirs. Plug-ins with the
// same path get the same id. The id of a bundle without a row is its path's hash, or, when a
// row or another bundle has that id already, the hash of its path followed by a line break
// and the first number that gives an id nobody has.
void keep_stored_ids(const std::vector<Plugin*>& found, const std::vector<std::string>& seen,
                     const std::vector<PluginPlace>& places);
void keep_stored_ids(std::vector<Plugin>& found, const std::vector<PluginPlace>& places);

}  // namespace vosterly
