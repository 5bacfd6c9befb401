// The private /Library the system-folder tests stand on: writable, seen by the processes the
// test starts, never by the machine, and a mount point it made is gone afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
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
    bool made = false;
    {
        PrivateLibrary library;
        if (!library.ready()) GTEST_SKIP() << library.why_not();
        made = library.made_mount_point();
        EXPECT_TRUE(std::filesystem::is_empty("/Library"));
        write_file("/Library/Audio/Plug-Ins/VST3/mark", "x");
        auto child = run_process("sh", {"-c", "cat /Library/Audio/Plug-Ins/VST3/mark"});
        ASSERT_TRUE(child);
        EXPECT_EQ(child->out, "x");
        EXPECT_FALSE(std::filesystem::exists(machine + "/Library/Audio"));
    }
    if (!made) return;  // the machine had a /Library of its own, which stays
    // Under the same lock, no other private /Library can be making the mount point again.
    const int lock = ::open(PrivateLibrary::lock_file(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    EXPECT_FALSE(std::filesystem::exists(machine + "/Library"));
    ::close(lock);
}

}  // namespace
}  // namespace vosterly
