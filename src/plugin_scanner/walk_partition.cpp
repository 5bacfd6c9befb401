/*
 * Turns each folder into parts, held as indices into one shared vector that only grows, whose
 * order keeps its depth-first walk: the folder and its entries first, then, in up to three rounds,
 * sub-folders split into their own entries.
 */
#include "plugin_scanner/walk_partition.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/directory_walk.hpp"
#include "plugin_scanner/parallel_for.hpp"

namespace vosterly::location_walk {

void cut_into_parts(std::vector<Folder>& folders, std::vector<Part>& parts) {
    for (Folder& folder : folders) {
        folder.parts.push_back(parts.size());
        parts.push_back(new_part(folder.path, folder.kind, false));
        // Only a directory has entries. Any other kind stays one part that does not descend.
        if (folder.kind != EntryKind::Directory) continue;
        for (FolderEntry& child : read_folder(folder.path)) {
            folder.parts.push_back(parts.size());
            parts.push_back(new_part(join_path(folder.path, child.name), child.kind, child.kind == EntryKind::Directory));
        }
    }
}

void split_big_parts(std::vector<Folder>& folders, std::vector<Part>& parts) {
    // With 4 hardware threads this gives 4 threads and wanted 32, and with 16 it gives 8 and 64. A
    // reported 0 counts as 1, so wanted is 8.
    const std::size_t threads = std::min<std::size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t wanted = 8 * threads;
    for (int round = 0; round < 3; ++round) {
        std::size_t walking = 0;
        std::vector<std::size_t> splittable;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (!parts[p].descend) continue;
            ++walking;
            // A descending part can be split only when match_bits finds nothing in its name as a
            // directory.
            if (match_bits(EntryKind::Directory, names_of(parts[p].first.path, EntryKind::Directory)) == 0)
                splittable.push_back(p);
        }
        if (walking >= wanted || splittable.empty()) return;
        std::vector<std::vector<FolderEntry>> listed(splittable.size());
        // Listings go into fixed slots from the threads, so `parts` itself is only changed
        // afterwards on this thread.
        parallel_for(splittable.size(), [&](std::size_t i) { listed[i] = read_folder(parts[splittable[i]].first.path); });
        std::unordered_map<std::size_t, std::size_t> listing_of;
        for (std::size_t i = 0; i < splittable.size(); ++i) listing_of[splittable[i]] = i;
        for (Folder& folder : folders) {
            std::vector<std::size_t> order;
            for (std::size_t p : folder.parts) {
                order.push_back(p);
                auto it = listing_of.find(p);
                if (it == listing_of.end()) continue;
                // The split part stays in place as a single entry, and its entries follow right
                // after it in listing order, so the folder's order is still its depth-first walk.
                parts[p].descend = false;
                const std::string parent = parts[p].first.path;
                for (FolderEntry& child : listed[it->second]) {
                    order.push_back(parts.size());
                    parts.push_back(new_part(join_path(parent, child.name), child.kind,
                                             child.kind == EntryKind::Directory));
                }
            }
            folder.parts = std::move(order);
        }
    }
}

}  // namespace vosterly::location_walk
