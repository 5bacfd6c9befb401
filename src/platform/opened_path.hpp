#pragma once
// Where an open file or folder is now, as the system keeps it for the descriptor. A check made
// on this path speaks of what was opened: a name renamed, exchanged or linked in its place
// after the opening does not change it. (Linux keeps it under /proc/self/fd; macOS answers it
// with fcntl's F_GETPATH.)
#include <optional>
#include <string>

namespace vosterly {

// The absolute path of what `fd` is open on; nothing when the system cannot tell (it was
// removed, or the process cannot read its own descriptors).
std::optional<std::string> opened_path(int fd);

}  // namespace vosterly
