#pragma once
// The files of the library itself, which no command that writes a file the user named may
// replace: the database, its journals and everything else in the support folder.
#include <optional>
#include <string>

namespace vosterly {

// When writing a file at `path` would replace or create a file of the library (the path leads,
// through links, "..", "//" or another name for the same file, into the support folder or to
// the database or one of its journals "-journal", "-wal", "-shm"): why, as a cause to follow a
// failure text. Nothing otherwise.
std::optional<std::string> library_file_refusal(const std::string& path);

// The same told by descriptors, not by names, so that a name renamed or exchanged since a check
// by name cannot lead a write into the library past these: whether the folder open at `folder`
// is, or lies inside, the support folder (by where it now is and by the folders themselves),
// and whether the file open at `file` is the database or one of its journals (by device and
// inode, the file this host locked included).
std::optional<std::string> opened_folder_library_refusal(int folder);
std::optional<std::string> opened_file_library_refusal(int file);

}  // namespace vosterly
