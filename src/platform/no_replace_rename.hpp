#pragma once
// A rename that never replaces what is already at the target: plain rename(2) silently
// replaces a file or an empty folder there, which must never happen to a plug-in or to an
// entry of the bin.
#include <expected>
#include <string>

namespace vosterly {

// Renames `from` to `to`, failing with EEXIST when `to` exists (a dangling link included).
// Uses renameat2 with RENAME_NOREPLACE; where the file system does not support that flag,
// a file is linked to its new name and then unlinked from its old one, and a folder is
// renamed onto a fresh empty folder made for it (mkdir refuses an existing name). The error
// is the errno of the call that failed.
std::expected<void, int> rename_no_replace(const std::string& from, const std::string& to);

}  // namespace vosterly
