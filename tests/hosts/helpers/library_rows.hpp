#pragma once
// What a query finds in the library file under a test's HOME, read as another program reads it
// (read-only, beside or after a host): one text per row, its columns joined by "|", NULL as
// "NULL".
//
//   library_rows(home.path(), "SELECT COUNT(*), COUNT(deleted_at) FROM plugins")   // {"5|0"}
#include <filesystem>
#include <string>
#include <vector>

namespace vosterly::test {

std::vector<std::string> library_rows(const std::filesystem::path& home, const std::string& query);

}  // namespace vosterly::test
