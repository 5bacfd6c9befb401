// The private /Library the system-folder tests stand on: writable, seen by the processes the
// test starts, and never by the machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/process.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/private_library.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

TEST(PrivateLibrary, IsEmptyWritableSharedWithChildrenAndHiddenFromTheMachine) {
    // The machine's own namespace, seen through the root of the process that started this one.
    const std::string machine = "/proc/" + std::to_string(::getppid()) + "/root";
    const bool existed_before = std::filesystem::exists(machine + "/Library");
    {
        PrivateLibrary library;
        if (!library.ready()) GTEST_SKIP() << library.why_not();
        EXPECT_TRUE(std::filesystem::is_empty("/Library"));
        write_file("/Library/Audio/Plug-Ins/VST3/mark", "x");
        auto child = run_process("sh", {"-c", "cat /Library/Audio/Plug-Ins/VST3/mark"});
        ASSERT_TRUE(child);
        EXPECT_EQ(child->out, "x");
        EXPECT_FALSE(std::filesystem::exists(machine + "/Library/Audio"));
    }
    EXPECT_EQ(std::filesystem::exists(machine + "/Library"), existed_before);
}

}  // namespace
}  // namespace vosterly
