// The process-long file lock: one holder at a time, a refusal that says whether someone holds
// it, a lock that goes with its holder, and a descriptor no program run later inherits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_lock.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

TEST(FileLock, OneHolderAtATimeAndTheLockGoesWithItsHolder) {
    ScratchDir dir;
    const std::string path = dir / "held.lock";
    // A child takes the lock and is killed: the kernel drops it, the file stays.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool held = hold_file_lock_for_process(path).has_value();
        ::_exit(held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(std::filesystem::exists(path));

    ASSERT_TRUE(hold_file_lock_for_process(path).has_value());
    // Held: another open of the file, even in this process, is refused as held elsewhere.
    auto again = hold_file_lock_for_process(path);
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(again.error().held_elsewhere);
    // A link to the file reaches the same lock.
    make_symlink(path, dir / "link.lock");
    auto linked = hold_file_lock_for_process(dir / "link.lock");
    ASSERT_FALSE(linked.has_value());
    EXPECT_TRUE(linked.error().held_elsewhere);

    // The descriptor is close-on-exec: a program run now does not keep the lock alive.
    const pid_t tool = ::fork();
    ASSERT_GE(tool, 0);
    if (tool == 0) {
        ::execl("/bin/sh", "sh", "-c", "ls -l /proc/$$/fd | grep -q held.lock && exit 1; exit 0", nullptr);
        ::_exit(2);
    }
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock's descriptor reached the program";
}

TEST(FileLock, AFileThatCannotBeOpenedIsNotHeldElsewhere) {
    ScratchDir dir;
    make_dirs(dir / "folder.lock");
    for (const std::string& path : {dir / "missing/folder/x.lock", dir / "folder.lock"}) {
        auto held = hold_file_lock_for_process(path);
        ASSERT_FALSE(held.has_value()) << path;
        EXPECT_FALSE(held.error().held_elsewhere) << path;
        EXPECT_TRUE(held.error().cause.ends_with(")")) << "the system's cause: " << held.error().cause;
    }
}

}  // namespace
}  // namespace vosterly
