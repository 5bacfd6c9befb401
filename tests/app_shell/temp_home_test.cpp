// Tests rely on TempHome to keep every command away from the real home folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/temp_home.hpp"

namespace vosterly {
namespace {

TEST(TempHome, PointsHomeAtAFreshFolderAndPutsItBack) {
    ::setenv("HOME", "/nonexistent/original-home", 1);
    std::filesystem::path made;
    {
        test::TempHome home;
        made = home.path();
        // While the TempHome is alive, HOME names its fresh, empty folder.
        EXPECT_EQ(std::string(::getenv("HOME")), made.string());
        EXPECT_TRUE(std::filesystem::is_directory(made));
        EXPECT_TRUE(std::filesystem::is_empty(made));
        // Nested folders are created so the next check proves the folder is removed with its
        // contents.
        std::filesystem::create_directories(made / "Library/Application Support/Vosterly");
    }
    EXPECT_EQ(std::string(::getenv("HOME")), "/nonexistent/original-home");
    EXPECT_FALSE(std::filesystem::exists(made));

    ::unsetenv("HOME");
    { test::TempHome home; }
    // When HOME was unset beforehand, TempHome leaves it unset again instead of setting it empty.
    EXPECT_EQ(::getenv("HOME"), nullptr);
}

}  // namespace
}  // namespace vosterly
