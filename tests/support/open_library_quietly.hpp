#pragma once
// The first lock of a test's process makes the library, and the schema's set-up says on
// standard output what it found; a test that is not about those lines makes the library with
// them kept out of its output.
#include <expected>
#include <string>

#include "database/connection.hpp"

namespace vosterly::test {

// lock_database() with what it writes on standard output captured and dropped: its guard, or
// the set-up's error text.
[[nodiscard]] std::expected<DbGuard, std::string> open_library_quietly();

}  // namespace vosterly::test
