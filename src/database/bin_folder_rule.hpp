#pragma once
// Which folders may be the bin. Emptying the bin deletes every top-level entry of its folder,
// and moving the bin moves every one of them, so a folder that holds the user's home, the
// library's own files or plug-ins must never be the bin; and a bin inside a plug-in folder would
// be scanned with it, so that what was binned stayed installed.
#include <optional>
#include <string>

namespace vosterly {

// Why `folder` (a bin folder text as stored or given; a leading "~/" is expanded here) cannot
// be the bin, as "{folder} cannot be the bin: {reason}": it is "/", the home folder or a folder
// above it, the support folder or a folder holding it or the database, a plug-in folder
// (standard, configured or custom) or a folder above one, or a folder inside a plug-in folder.
// Folders are compared by where their texts really lead ("~/", a trailing "/", "..", links)
// and by the folders themselves, so a second path to one of them (a bind mount) is refused too.
// Nothing when it may be the bin. A setting that cannot be read is a reason too: without it
// the plug-in folders are not known.
std::optional<std::string> bin_folder_refusal(const std::string& folder);

}  // namespace vosterly
