// The administrator runner and session through the fake prompt: quoting and escaping of
// hostile paths, one prompt per batch, the outcome texts, and the session window's edges on
// injected clocks.
#include <gtest/gtest.h>

#include <optional>

#include "file_operations/admin_commands.hpp"
#include "file_operations/shell_command.hpp"
#include "helpers/file_ops_test.hpp"
#include "platform/clocks.hpp"
#include "support/fake_osascript.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using namespace std::chrono_literals;

// A path holding every character the shell or AppleScript could take for its own.
const std::string kHostile = "it's \"$HOME\" \\x `id` $(id) ; & | * ? [a] {b,c} ~ # ! < > -n\t";

// Each ' becomes '\'' (close, escaped quote, reopen), and the whole is wrapped in single quotes.
// Everything else is literal inside them, so "''" turns into ' + '\'' + '\'' + '.
TEST(ShellQuote, WrapsInSingleQuotesAndEscapesOnlySingleQuotes) {
    EXPECT_EQ(shell_quote("/tmp/it's"), "'/tmp/it'\\''s'");
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("''"), "''\\'''\\'''");
    EXPECT_EQ(shell_quote("a \"b\" \\c $d"), "'a \"b\" \\c $d'");
}

class AdminRunner : public FileOpsTest {
protected:
    // The fake prompt lives for the whole test, so every admin call goes to it and it records the
    // AppleScript text and the shell command.
    FakeOsascript prompt;
};

TEST_F(AdminRunner, HostileTextReachesTheShellUnchangedThroughExactScript) {
    const std::string file = at_home("out");
    // Both the text and the target file go through shell_quote, so the printed bytes must equal
    // kHostile exactly.
    const std::string command = "printf '%s' " + shell_quote(kHostile) + " > " + shell_quote(file);
    ::testing::internal::CaptureStderr();
    auto ran = run_admin_batch({command});
    const std::string lines = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << ran.error().text;

    // Backslashes doubled first, then double quotes escaped: the shell's '\'' keeps one
    // backslash pair, the path's own \x becomes \\x, its quotes \".
    const std::string expected_escaped =
        "printf '%s' 'it'\\\\''s \\\"$HOME\\\" \\\\x `id` $(id) ; & | * ? [a] {b,c} ~ # ! < > -n\t' > '" + file + "'";
    // The whole batch goes to the prompt as one "do shell script" string with administrator
    // privileges. commands() is that string after AppleScript's unescaping and must give back the
    // command unchanged.
    ASSERT_EQ(prompt.scripts(),
              std::vector<std::string>{"do shell script \"" + expected_escaped + "\" with administrator privileges"});
    EXPECT_EQ(prompt.commands(), std::vector<std::string>{command});
    EXPECT_EQ(read_file(file), kHostile);
    // Running logs two debug lines on stderr, one before and one after.
    EXPECT_EQ(lines, "[DEBUG] Running batch admin command: " + command +
                         "\n[DEBUG] Batch admin command completed successfully\n");
}

TEST_F(AdminRunner, EmptyBatchStartsNothingAndLeavesTheSessionAlone) {
    ::testing::internal::CaptureStderr();
    // An empty batch succeeds with no log line, no prompt and no session stamp.
    EXPECT_TRUE(run_admin_batch({}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(prompt.call_count(), 0u);
    EXPECT_FALSE(sudo_session_status().active);
}

TEST_F(AdminRunner, OneBatchIsOnePromptAndStopsAtTheFirstFailure) {
    const std::string marker = at_home("second ran");
    ::testing::internal::CaptureStderr();
    // The batch joins its commands with " && ", so the touch runs only if the first command
    // succeeds. The failure text is the prefix plus the tool's stderr.
    auto ran = run_admin_batch({"echo 'first failed' >&2 && false", "touch " + shell_quote(marker)});
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text, "Batch admin command failed: first failed\n");
    EXPECT_EQ(ran.error().kind, AdminFailure::Kind::failed);
    EXPECT_EQ(prompt.commands(),
              std::vector<std::string>{"echo 'first failed' >&2 && false && touch " + shell_quote(marker)});
    EXPECT_FALSE(exists_at(marker));
    // A failed batch does not start the session.
    EXPECT_FALSE(sudo_session_status().active);
}

// The kind a caller branches on comes with the text the user reads: a removal tells a
// dismissed prompt apart by its kind alone.
TEST_F(AdminRunner, CancelAndTheCancelNumberAnywhereReadAsCancelled) {
    // A case with no tool error is a dismissed prompt. The second case holds the cancel number
    // -128 only inside a file name and is still read as cancelled.
    struct Case {
        std::optional<std::string> tool_error;  // nothing: the user dismisses the prompt
        AdminFailure::Kind kind;
        std::string text;
    };
    for (const Case& c : {
             Case{std::nullopt, AdminFailure::Kind::cancelled, "Operation cancelled by user"},
             Case{"mv: cannot move '/x/Synth-128.vst3': Permission denied\n", AdminFailure::Kind::cancelled,
                  "Operation cancelled by user"},
             Case{"mv: something else\n", AdminFailure::Kind::failed,
                  "Batch admin command failed: mv: something else\n"},
         }) {
        if (c.tool_error) prompt.fail(*c.tool_error);
        else prompt.cancel();
        ::testing::internal::CaptureStderr();
        auto ran = run_admin_command("true");
        ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(ran) << c.text;
        EXPECT_EQ(ran.error().kind, c.kind) << c.text;
        EXPECT_EQ(ran.error().text, c.text);
    }
    EXPECT_FALSE(sudo_session_status().active);
}

TEST_F(FileOpsTest, MissingPromptToolIsReportedWithTheSystemCause) {
    FakeTools empty_path;  // PATH holds only an empty folder; the test program's folder has none either
    // With PATH pointing at an empty folder, the prompt tool cannot be started. The spawn error
    // keeps its errno text and has the kind failed.
    ScopedEnv path("PATH", empty_path.folder().string());
    ::testing::internal::CaptureStderr();
    auto ran = run_admin_command("true");
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text, "Failed to run batch admin command: No such file or directory (os error 2)");
    EXPECT_EQ(ran.error().kind, AdminFailure::Kind::failed);
}

// Clocks the test moves by hand.
struct HandClocks {
    std::chrono::nanoseconds uptime = 1000s;
    std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point(1'700'000'000'000ms);
    // override_ is declared last, so uptime and wall are already initialised when its lambdas
    // capture this. The lambdas read the fields on each call, so advance and direct edits take
    // effect at once.
    ClockOverride override_{[this] { return uptime; }, [this] { return wall; }};
    void advance(std::chrono::nanoseconds by) {
        uptime += by;
        // duration_cast is needed because the system clock's tick may be coarser than nanoseconds.
        wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    }
};

TEST_F(AdminRunner, SessionStatusThroughTheCommandsAcrossTheWindow) {
    HandClocks clocks;
    // With no stamp, expires_at_ms is just the current wall time in ms.
    EXPECT_EQ(call("get_sudo_session_status").json(),
              Json::parse(R"({"active":false,"remaining_seconds":0,"expires_at_ms":1700000000000})"));

    // A refresh runs one echo under administrator privileges and stamps the session.
    auto refreshed = call("reauthenticate_sudo");
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    EXPECT_EQ(refreshed.json(), Json(nullptr));
    EXPECT_EQ(prompt.scripts(), std::vector<std::string>{
                                    "do shell script \"echo 'Authentication refreshed'\" with administrator privileges"});

    struct Case {
        std::chrono::milliseconds after;
        bool active;
        uint64_t remaining;
        uint64_t expires_at_ms;
    };
    // The window is 240 s from the stamp, and remaining_seconds counts whole seconds left. At 500
    // ms, 239.5 s remain, giving 239. At 239.5 s only 0.5 s remain, giving 0 and inactive. Once
    // inactive, expires_at_ms reports the current time instead of the stamp.
    const Case cases[] = {
        {0ms, true, 240, 1700000240000},
        {500ms, true, 239, 1700000240000},
        {239'000ms, true, 1, 1700000240000},
        {239'500ms, false, 0, 1700000239500},  // less than one whole second left
        {240'000ms, false, 0, 1700000240000},
        {600'000ms, false, 0, 1700000600000},
    };
    std::chrono::milliseconds at = 0ms;
    for (const Case& c : cases) {
        // Cases give time since the stamp, so the clocks move by the difference from the previous
        // case.
        clocks.advance(c.after - at);
        at = c.after;
        Json expected = Json::object();
        expected["active"] = c.active;
        expected["remaining_seconds"] = c.remaining;
        expected["expires_at_ms"] = c.expires_at_ms;
        EXPECT_EQ(call("get_sudo_session_status").json(), expected) << c.after.count() << " ms after";
    }

    // A cancelled refresh keeps the stamp it found (now expired); a successful one re-stamps.
    prompt.cancel();
    EXPECT_EQ(call("reauthenticate_sudo").error(), "Operation cancelled by user");
    EXPECT_FALSE(call("get_sudo_session_status").json()["active"]);
    prompt.approve();
    ASSERT_TRUE(call("reauthenticate_sudo").ok());
    clocks.advance(10s);
    // The successful refresh re-stamped the session, so 10 s later 240 - 10 = 230 remain.
    EXPECT_EQ(call("get_sudo_session_status").json()["remaining_seconds"], 230);
}

TEST_F(AdminRunner, UptimeThatSeemsToGoBackCountsAsNoTimePassed) {
    HandClocks clocks;
    ::testing::internal::CaptureStderr();
    // A successful admin command stamps the session as reauthenticate_sudo does.
    ASSERT_TRUE(run_admin_command("true"));
    ::testing::internal::GetCapturedStderr();
    clocks.uptime -= 5s;
    const SudoSessionStatus status = sudo_session_status();
    EXPECT_TRUE(status.active);
    // Going back 5 s counts as zero elapsed, not negative, so the window stays at its full 240 s.
    EXPECT_EQ(status.remaining_seconds, 240u);
}

}  // namespace
}  // namespace vosterly
