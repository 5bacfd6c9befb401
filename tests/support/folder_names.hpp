#pragma once
// What a test finds in a folder after an operation: the names of its entries.
#include <string>
#include <vector>

namespace vosterly::test {

// The names of the entries of `folder` (not of what is inside them), sorted by their bytes; none
// when the folder is not there.
std::vector<std::string> names_in(const std::string& folder);

}  // namespace vosterly::test
