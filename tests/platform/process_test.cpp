// Child processes as every external tool is run: found through PATH, arguments passed
// unchanged, both outputs read in full, start failures told apart from failing tools.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.hpp"
#include "support/eventually.hpp"
#include "support/fake_tools.hpp"

namespace vosterly {
namespace {

namespace fs = std::filesystem;
using test::FakeTools;
using test::eventually;

TEST(RunProcess, ReadsBothLargeOutputsInFull) {
    // Standard error is filled far past a pipe's buffer before standard output is written,
    // and then the other way round: a reader draining one stream at a time would stall.
    FakeTools tools;
    tools.add("noisy",
              "head -c 1000000 /dev/zero | tr '\\0' e >&2\n"
              "head -c 1500000 /dev/zero | tr '\\0' o\n"
              "head -c 300000 /dev/zero | tr '\\0' E >&2\n"
              "exit 0");
    auto result = run_process("noisy", {});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->exit_status, 0);
    EXPECT_EQ(result->out, std::string(1500000, 'o'));
    EXPECT_EQ(result->err, std::string(1000000, 'e') + std::string(300000, 'E'));
}

TEST(RunProcess, FailingToolIsAValueAndMissingToolAnError) {
    FakeTools tools;
    tools.add("failing", "echo partial; echo 'went wrong' >&2; exit 3");
    auto failed = run_process("failing", {});
    ASSERT_TRUE(failed.has_value()) << failed.error();
    EXPECT_EQ(failed->exit_status, 3);
    EXPECT_FALSE(failed->succeeded());
    EXPECT_EQ(failed->out, "partial\n");
    EXPECT_EQ(failed->err, "went wrong\n");

    // A tool that exits 127 itself is still a tool that ran.
    tools.add("exits127", "exit 127");
    auto ran = run_process("exits127", {});
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(ran->exit_status, 127);

    auto missing = run_process("vosterly-no-such-tool", {"x"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    auto not_executable = tools.folder() / "plain-file";
    std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
    auto refused = run_process(not_executable.string(), {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), os_error_text(EACCES));
}

TEST(RunProcess, KilledToolReportsSignalStatus) {
    FakeTools tools;
    tools.add("killed", "kill -TERM $$");
    auto result = run_process("killed", {});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->exit_status, 128 + SIGTERM);
}

TEST(RunProcess, FirstToolOnPathRunsWithArgumentsUnchanged) {
    FakeTools later;
    later.add("lipo", "echo later");
    FakeTools first;  // put in front of `later` on PATH
    first.add("lipo", "printf '[%s]' \"$@\"");
    auto result = run_process("lipo", {"-archs", "/tmp/a b/it's $HOME; `x`", ""});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->out, "[-archs][/tmp/a b/it's $HOME; `x`][]");
}

TEST(RunProcess, AnArgumentHoldingANulIsRefusedBeforeAnythingStarts) {
    // Passed on, the tool would see only "/tmp/x", the part before the NUL.
    FakeTools tools;
    const fs::path marker = tools.folder() / "ran";
    tools.add("tool", "touch '" + marker.string() + "'");
    std::string cut = "/tmp/x";
    cut.push_back('\0');
    cut += "/y";
    EXPECT_EQ(run_process("tool", {"-rf", cut}).error(), "Invalid argument (os error 22)");
    EXPECT_EQ(spawn_detached("tool", {"-R", cut}).error(), "Invalid argument (os error 22)");
    EXPECT_FALSE(fs::exists(marker));
}

// A library the program uses may open a descriptor without close-on-exec (a socket of the
// page's, a pipe); a tool, which may run as root, still gets its three standard streams only.
TEST(RunProcess, AToolHoldsOnlyItsStandardStreams) {
    int leaked_pipe[2];
    ASSERT_EQ(::pipe(leaked_pipe), 0);
    const int leaked_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(leaked_socket, 0);
    FakeTools tools;
    fs::path seen = tools.folder() / "seen";
    tools.add("fds", "ls /proc/$$/fd > '" + seen.string() + "'");
    auto ran = run_process("fds", {});
    ASSERT_TRUE(ran.has_value()) << ran.error();
    std::ifstream listing(seen);
    std::vector<int> held;
    for (int fd; listing >> fd;) held.push_back(fd);
    for (int fd : {leaked_pipe[0], leaked_pipe[1], leaked_socket})
        EXPECT_EQ(std::count(held.begin(), held.end(), fd), 0) << "the tool holds descriptor " << fd;
    // Its standard streams are there (a shell may hold its script open besides).
    for (int fd : {0, 1, 2}) EXPECT_EQ(std::count(held.begin(), held.end(), fd), 1) << fd;
    ::close(leaked_pipe[0]);
    ::close(leaked_pipe[1]);
    ::close(leaked_socket);
}

TEST(OsErrorText, NamesTheCauseAndItsNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(SpawnDetached, StartsWithoutWaitingAndLeavesNoZombie) {
    FakeTools tools;
    fs::path marker = tools.folder() / "started";
    // The tool records its process id, then waits until the test lets it end.
    fs::path release = tools.folder() / "release";
    tools.add("reveal", "echo $$ > '" + marker.string() + ".tmp'; mv '" + marker.string() + ".tmp' '" +
                            marker.string() + "'\nwhile [ ! -e '" + release.string() + "' ]; do sleep 0.01; done");

    ASSERT_TRUE(spawn_detached("reveal", {"-R", "/tmp"}).has_value());
    ASSERT_TRUE(eventually([&] { return fs::exists(marker); })) << "the tool never started";
    pid_t pid = 0;
    std::ifstream(marker) >> pid;
    ASSERT_GT(pid, 0);
    // Still running: spawn_detached returned without waiting for it.
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid)));

    std::ofstream(release) << "";
    // A child that ended but was never reaped keeps its /proc entry as a zombie.
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
        << "the ended tool was not reaped";

    auto missing = spawn_detached("vosterly-no-such-tool", {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vosterly
