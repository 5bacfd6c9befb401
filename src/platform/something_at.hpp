#pragma once
// Whether anything is at a path: the one test the scans and the file operations ask before
// they walk a folder, refuse a name that is taken, or count a bundle gone.
#include <expected>
#include <string>

namespace vosterly {

// How a symbolic link at the path counts. `not_followed`: as the entry it is, so a dangling
// link is something there (a move onto its name would replace it). `followed`: as what it
// points at, so a dangling link is nothing there (nothing can be read through it).
enum class Links { not_followed, followed };

// Whether anything is at `path` (true), nothing is (false), or the system's error number when
// that cannot be told: a folder on the way that cannot be searched or is not a folder, a name
// too long. The caller says what such a place counts as: `.value_or(true)` where it must be
// taken as occupied (a move onto it is refused), `.value_or(false)` where only what can be
// reached counts as there.
std::expected<bool, int> something_at(const std::string& path, Links links);

}  // namespace vosterly
