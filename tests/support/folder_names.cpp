/*
 * Lists a folder's own entries by name, with no recursion, in sorted order.
 */
#include "support/folder_names.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vosterly::test {

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    // The error_code form gives an end iterator instead of throwing, so a missing folder yields an
    // empty list.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vosterly::test
