#pragma once
// Walking one part of a folder (walk_parts.hpp) on the thread given it: every entry counted and
// named, the "Checking" lines of the locations that list entries made as it goes, and each
// entry some location reports noted and read, a bundle folder from what the walk sees below
// it while the walk is inside it.
#include <cstddef>

#include "plugin_scanner/bundle_reader.hpp"
#include "plugin_scanner/location_scanner.hpp"  // KnownPathHashes
#include "plugin_scanner/walk_parts.hpp"

namespace vosterly::location_walk {

// Walks the part. With `known`, an entry whose path's hash it holds is noted unread and not
// read. With `defer`, nothing is read and no path is looked up: the entries are only found.
void walk_part(Part& part, const Folder& folder, const KnownPathHashes* known, bool defer);

// Reads found entry `index` of the part once for each extension some location reads it as;
// `walked`, when given, is what the walk saw below it.
void read_found_entry(Part& part, const Folder& folder, std::size_t index, const WalkedBundle* walked);

// Whether the entry's path hash is among `known`, noting it unread, with its path's text for
// the unread list, if so.
bool note_if_known(Found& found, const KnownPathHashes& known);

}  // namespace vosterly::location_walk
