#pragma once
// Where a path really leads: two texts for one place ("~/x/", "/a/../b", a link on the way)
// compare equal only after this.
#include <string>

namespace vosterly {

// The path with links and "." and ".." resolved as far as it exists, the rest appended as it
// stands (a folder not made yet), relative paths taken from the working folder, and no
// trailing "/" but for the root. The text itself when it cannot be resolved at all.
std::string real_path(const std::string& path);

// Where writing at `path` would land: as real_path, and when the path is a link, even one to
// nothing yet, where the link leads (a write through a dangling link creates its target).
std::string real_target_path(const std::string& path);

// Whether `inner` is `outer` or lies below it, both already resolved.
bool path_within(const std::string& inner, const std::string& outer);

}  // namespace vosterly
