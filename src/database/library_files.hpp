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

}  // namespace vosterly
