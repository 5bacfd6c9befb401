// The stand-ins the build puts beside the programs: the osascript stand-in's reading of the
// one sentence it accepts and its run of the shell text, and the reveal's two ways of showing
// a path; and how the programs find a stand-in.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/do_shell_script.hpp"
#include "platform/process.hpp"
#include "platform/tool_lookup.hpp"
#include "support/fake_tools.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

const std::string kStandIn = std::string(VOSTERLY_BINARY_DIR) + "/osascript";
const std::string kReveal = std::string(VOSTERLY_BINARY_DIR) + "/vosterly-reveal";

std::string sentence(const std::string& literal) {
    return "do shell script \"" + literal + "\" with administrator privileges";
}

TEST(DoShellScript, UndoesTheTwoEscapesAndRefusesEverythingElse) {
    EXPECT_EQ(parse_do_shell_script(sentence("echo 'a'")).value(), "echo 'a'");
    EXPECT_EQ(parse_do_shell_script(sentence("a \\\\ b \\\" c \\\\\\\" d")).value(), "a \\ b \" c \\\" d");
    EXPECT_EQ(parse_do_shell_script(sentence("")).value(), "");

    const std::vector<std::string> refused = {
        sentence("echo \"a\""),                       // a double quote that is not escaped
        sentence("echo \\x"),                         // an escape the runner never writes
        sentence("echo \\"),                          // a backslash at the end
        "do shell script \"echo\"",                   // without administrator privileges
        "display dialog \"x\"",                       // another sentence
        "do shell script \"\" with administrator privileges and more",
        "\" with administrator privileges",           // shorter than the sentence's frame
    };
    for (const std::string& script : refused) EXPECT_FALSE(parse_do_shell_script(script)) << script;
}

TEST(OsascriptStandIn, RunsTheShellTextAsRootWithoutAPrompt) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the stand-in would ask through the desktop's prompt";
    ScratchDir dir;
    const std::string file = dir / "it's \"here\"";
    // The runner's form for: printf '%s' 'a\b "c"' > '<file>' (the file name has a quote).
    const std::string shell = "printf '%s' 'a\\b \"c\"' > '" + dir.path() + "/it'\\''s \"here\"'";
    std::string literal;
    for (char c : shell) {
        if (c == '\\') literal += "\\\\";
        else if (c == '"') literal += "\\\"";
        else literal.push_back(c);
    }
    auto ran = run_process_with_input(kStandIn, {}, sentence(literal));
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_status, 0) << ran->err;
    EXPECT_EQ(read_file(file), "a\\b \"c\"");

    // Read from standard input, as the real tool reads a script given no file, the text may
    // be longer than any one argument can be; given with -e, the sentence is run as well.
    const std::string many = dir / "many";
    std::string batch = "mkdir '" + many + "'";
    // Made by the shell itself: a tool started for each would make the test slow, not stronger.
    for (int i = 0; i < 1500; ++i) batch += " && : > '" + many + "/" + std::string(100, 'n') + std::to_string(i) + "'";
    ASSERT_GT(batch.size(), 131072u);
    auto long_batch = run_process_with_input(kStandIn, {}, sentence(batch) + "\n");
    ASSERT_TRUE(long_batch) << long_batch.error();
    EXPECT_EQ(long_batch->exit_status, 0) << long_batch->err;
    EXPECT_TRUE(std::filesystem::exists(many + "/" + std::string(100, 'n') + "1499"));
    auto given = run_process(kStandIn, {"-e", sentence("touch '" + dir.path() + "/given'")});
    ASSERT_TRUE(given);
    EXPECT_EQ(given->exit_status, 0) << given->err;
    EXPECT_TRUE(std::filesystem::exists(dir / "given"));

    // The shell text's failure is the stand-in's: its status and its standard error.
    auto failed = run_process_with_input(kStandIn, {}, sentence("echo oops >&2; exit 3"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->exit_status, 3);
    EXPECT_EQ(failed->err, "oops\n");
}

TEST(OsascriptStandIn, RefusesOtherArgumentsAndSentencesWithoutRunningThem) {
    ScratchDir dir;
    const std::string marker = dir / "ran";
    const std::vector<std::vector<std::string>> calls = {
        {},  // nothing on standard input
        {"-e"},
        {"-x", sentence("touch " + marker)},
        {"-e", sentence("touch " + marker), "extra"},
        {"-e", "do shell script \"touch " + marker + "\""},
        {"-e", sentence("touch \"" + marker + "\"")},  // unescaped quotes
    };
    for (const auto& arguments : calls) {
        auto ran = run_process(kStandIn, arguments);
        ASSERT_TRUE(ran) << ran.error();
        EXPECT_EQ(ran->exit_status, 1);
        EXPECT_TRUE(ran->err.starts_with("osascript: ")) << ran->err;
        EXPECT_EQ(ran->err.find("-128"), std::string::npos) << "a refusal must not read as a cancel";
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The stand-in asks the desktop's prompt only when it is not root. Run as root, as CI is, a
// test runs a copy of it as the unprivileged user "nobody" (setpriv), from a folder that user
// can read, so that the prompt's answers are checked there too: the program and arguments
// that run the stand-in with `arguments` that way, finding the fake pkexec of `tools` first.
struct StandInCall {
    std::string program;
    std::vector<std::string> arguments;
};

StandInCall unprivileged_call(const FakeTools& tools, const std::vector<std::string>& arguments) {
    if (::geteuid() != 0) return {kStandIn, arguments};
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        ADD_FAILURE() << "no user \"nobody\" to run the stand-in as";
        return {kStandIn, arguments};
    }
    namespace fs = std::filesystem;
    const fs::path copy = tools.folder() / "osascript";
    fs::copy_file(kStandIn, copy, fs::copy_options::skip_existing);
    fs::permissions(tools.folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    // env -C: the test's own working folder may be closed to that user.
    StandInCall call{find_tool("setpriv"),
                     {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                      "--clear-groups", "--", "env", "-C", tools.folder().string(),
                      "PATH=" + tools.folder().string() + ":/usr/bin:/bin", copy.string()}};
    call.arguments.insert(call.arguments.end(), arguments.begin(), arguments.end());
    return call;
}

TEST(OsascriptStandIn, DismissedPromptAnswersAsTheRealToolDoes) {
    FakeTools tools;
    tools.add("pkexec", "exit 126");  // pkexec's status for a dismissed prompt
    const StandInCall call = unprivileged_call(tools, {"-e", sentence("true")});
    auto ran = run_process(call.program, call.arguments);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_status, 1) << ran->err;
    EXPECT_EQ(ran->err, "User canceled. (-128)\n");
}

// Under pkexec, a status of 126 or 127 is pkexec's own (a dismissed prompt, a refused
// authorisation), so the batch's own 126 ("cannot execute") and 127 ("not found") must come
// out as another failure, never as a cancelled prompt; every other status is the batch's own.
// Both ways the stand-in runs the text: through the prompt, and as root without one.
TEST(OsascriptStandIn, TheBatchsOwn126And127AreAFailureNotACancel) {
    struct Case {
        const char* batch;
        int status;
        const char* err;  // what standard error must hold
    };
    const Case cases[] = {
        {"exit 126", 1, ""},
        {"exit 127", 1, ""},
        {"vosterly-no-such-command", 1, "not found"},
        {"/dev/null", 1, "Permission denied"},  // found but cannot be executed: 126
        {"exit 125", 125, ""},
        {"exit 128", 128, ""},
        {"true", 0, ""},
    };
    FakeTools tools;
    tools.add("pkexec", "exec \"$@\"");  // authorised at once: runs what it is given
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        std::vector<StandInCall> calls = {unprivileged_call(tools, {"-e", sentence(c.batch)})};
        if (::geteuid() == 0) calls.push_back({kStandIn, {"-e", sentence(c.batch)}});
        for (const StandInCall& call : calls) {
            auto ran = run_process(call.program, call.arguments);
            ASSERT_TRUE(ran) << ran.error();
            EXPECT_EQ(ran->exit_status, c.status) << call.program << ": " << ran->err;
            EXPECT_NE(ran->err.find(c.err), std::string::npos) << ran->err;
            EXPECT_EQ(ran->err.find("-128"), std::string::npos) << "a batch that did not run is not a cancel";
        }
    }
}

TEST(RevealStandIn, AsksTheFileManagerForTheItemThenFallsBackToItsFolder) {
    FakeTools tools;
    ScratchDir dir;
    const std::string log = dir / "log";
    tools.add("dbus-send", "printf '%s\\n' \"$@\" > '" + log + "'; exit \"$(cat '" + dir.path() + "/status')\"");
    tools.add("xdg-open", "printf 'xdg-open %s\\n' \"$@\" > '" + log + "'");

    write_file(dir / "status", "0");
    auto shown = run_process(kReveal, {"-R", "/tmp/a b,c/Comp é.vst3"});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->exit_status, 0) << shown->err;
    EXPECT_EQ(read_file(log),
              "--session\n--print-reply\n--dest=org.freedesktop.FileManager1\n/org/freedesktop/FileManager1\n"
              "org.freedesktop.FileManager1.ShowItems\narray:string:file:///tmp/a%20b%2Cc/Comp%20%C3%A9.vst3\n"
              "string:\n");

    write_file(dir / "status", "1");  // no file manager answers the call
    shown = run_process(kReveal, {"-R", "/tmp/a b,c/Comp é.vst3/"});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->exit_status, 0) << shown->err;
    EXPECT_EQ(read_file(log), "xdg-open /tmp/a b,c\n");
}

TEST(FindTool, PathFirstThenTheProgramsOwnFolder) {
    FakeTools tools;
    const auto fake = tools.add("vosterly-test-tool", "true");
    EXPECT_EQ(find_tool("vosterly-test-tool"), fake.string());
    // Nothing of that name anywhere: the path beside this test program, which then fails to start.
    EXPECT_EQ(find_tool("vosterly-no-such-tool"), own_program_folder() + "/vosterly-no-such-tool");
    EXPECT_FALSE(run_process(find_tool("vosterly-no-such-tool"), {}));
    // A file on PATH that is not executable is passed over.
    write_file((tools.folder() / "vosterly-plain-file").string(), "#!/bin/sh\n");
    EXPECT_EQ(find_tool("vosterly-plain-file"), own_program_folder() + "/vosterly-plain-file");
}

}  // namespace
}  // namespace vosterly
