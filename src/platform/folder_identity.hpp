#pragma once
// Whether one folder lies inside another, told by the folders themselves. Two texts can name
// one folder without any link between them (a bind mount gives a folder a second path whose
// real path differs), and only the device and inode numbers say that they are the same.
#include <string>

namespace vosterly {

// Whether `inner` is `outer` or lies below it: as their real paths read (which also covers
// folders not made yet), or because `outer` exists and is `inner` itself or one of the folders
// `inner`'s real path passes through, compared by device and inode.
bool lies_within(const std::string& inner, const std::string& outer);

}  // namespace vosterly
