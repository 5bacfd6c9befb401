#pragma once
// The records the location scanner's walk is made of: the folders it walks, each cut into
// parts walked on threads of their own (walk_partition.hpp), and what each part's walk found
// (part_walker.hpp). Plain records, seen by those files and the scanner only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/directory_walk.hpp"
#include "plugin_scanner/entry_name_rules.hpp"
#include "records/records.hpp"

namespace vosterly::location_walk {

// An entry that some location reports as a plug-in.
struct Found {
    uint32_t position = 0;  // among the counted entries of its part, from 1
    uint8_t matches = 0;    // the extensions its name stands for
    bool unread = false;    // its path's hash was known: found, not read
    std::string path;
    // Worked out while the part is walked, on its thread, rather than when the lines are
    // written one location after the other: the path in debug form, and as text when unread.
    std::string quoted;
    std::string text;
    std::array<int32_t, kFormatCount> plugin{-1, -1, -1, -1};  // the part's reading of it per extension
};

// A piece of one folder's walk: a single entry, or an entry with the whole tree below it.
// Together a folder's parts, in order, make exactly the entries of one depth-first walk.
struct Part {
    WalkEntry first;
    bool descend = false;
    uint32_t counted = 0;  // regular files and folders: the entries the walk counts
    std::vector<Found> found;
    std::vector<Plugin> plugins;
    std::vector<uint32_t> uses;  // per plug-in: how many locations have yet to hand it over
    // Locations that list every entry: one "Checking" line per counted entry, each with its
    // line break, back to back, and where each ends.
    std::string checking;
    std::vector<uint32_t> checking_ends;
};

inline Part new_part(std::string path, EntryKind kind, bool descend) {
    Part part;
    part.first = WalkEntry{std::move(path), kind};
    part.descend = descend;
    return part;
}

// One folder walked, however many locations look at it.
struct Folder {
    std::string path;
    EntryKind kind = EntryKind::Other;
    bool lists_entries = false;                        // some location writes a line per entry
    std::array<uint8_t, 1u << kFormatCount> reads{};  // per set of matches: the extensions to read it as
    std::vector<std::size_t> parts;
    std::size_t takes_left = 0;
};

}  // namespace vosterly::location_walk
