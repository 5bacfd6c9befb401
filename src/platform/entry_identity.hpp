#pragma once
// What an entry is, as opposed to what it is called: its device and inode numbers, which a
// rename keeps and which no other entry shares while it exists. A move tells the bundle it
// started from and the copy it made from whatever else later comes to carry their names (a
// version the user reinstalled, a bundle of the same name put there by hand).
#include <expected>
#include <optional>
#include <string>

namespace vosterly {

struct EntryIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const EntryIdentity&) const = default;
};

// The identity of the entry at `path` itself (a link as the link); nothing when nothing is
// there and the folder holding it is there (links followed); the system's error number when
// that cannot be told: a folder on the way that is not one (ENOTDIR), a loop of links (ELOOP),
// a folder that cannot be searched (EACCES), or the folder itself missing (ENOENT: its volume
// unplugged, or the folder taken away), so that an absent folder never reads as an absent entry.
std::expected<std::optional<EntryIdentity>, int> identity_at(const std::string& path);

}  // namespace vosterly
