#pragma once
// Entries a move makes for itself beside the user's, under hidden names that no scan takes for
// a plug-in and that were free when taken: the move removes only these, and only while they are
// still the entries it made (platform/entry_identity.hpp). A name is the folder, "/." and a
// short prefix with six random letters, so it fits wherever the folder does, whatever the length
// of the bundle's own name.
#include <expected>
#include <string>

#include "platform/entry_identity.hpp"

namespace vosterly {

struct FreshEntry {
    std::string path;
    EntryIdentity identity;
};

// Made in `folder`, never on top of anything (the system refuses a name that is taken, and
// another is tried): an empty folder (mode 0700), an empty file (mode 0600), or a symbolic
// link to `target`. The error is the system's error number.
std::expected<FreshEntry, int> make_fresh_folder(const std::string& folder, const std::string& prefix);
std::expected<FreshEntry, int> make_fresh_file(const std::string& folder, const std::string& prefix);
std::expected<FreshEntry, int> make_fresh_link(const std::string& folder, const std::string& prefix,
                                               const std::string& target);

// A name in `folder` that nothing is at now, for an entry another program makes (the
// administrator's batch, which runs where the program may not write) or a rename makes.
std::string unused_name(const std::string& folder, const std::string& prefix);

}  // namespace vosterly
