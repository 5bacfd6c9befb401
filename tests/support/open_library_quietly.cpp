/*
 * Locks the database while gtest captures standard output, then throws the captured text away,
 * both on success and on error.
 */
#include "support/open_library_quietly.hpp"

#include <gtest/gtest.h>

namespace vosterly::test {

std::expected<DbGuard, std::string> open_library_quietly() {
    ::testing::internal::CaptureStdout();
    auto guard = lock_database();
    ::testing::internal::GetCapturedStdout();
    return guard;
}

}  // namespace vosterly::test
