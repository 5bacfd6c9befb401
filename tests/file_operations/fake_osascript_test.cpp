// The fake prompt itself: it must refuse, loudly, every script whose escaping is wrong, or the
// runner's tests could pass with wrong escaping.
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/fake_osascript.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

TEST(FakeOsascript, RefusesStrayQuotesBackslashesAndOtherCalls) {
    FakeOsascript prompt;
    ScratchDir dir;
    const std::string marker = dir / "ran";
    struct Call {
        std::vector<std::string> arguments;
        std::string script;  // on standard input
    };
    const std::string good = "do shell script \"touch " + marker + "\" with administrator privileges";
    const std::vector<Call> wrong = {
        {{}, "do shell script \"touch \"" + marker + "\"\" with administrator privileges"},
        {{}, "do shell script \"touch " + marker + " \\x\" with administrator privileges"},
        {{}, "do shell script \"touch " + marker + "\\\" with administrator privileges"},
        {{}, "do shell script \"touch " + marker + "\""},
        {{"-e", good}, ""},     // the script must come on standard input
        {{"-e"}, good},
    };
    for (const Call& call : wrong) {
        auto ran = run_process_with_input("osascript", call.arguments, call.script);
        ASSERT_TRUE(ran) << ran.error();
        EXPECT_EQ(ran->exit_status, 2) << call.script;
    }
    EXPECT_EQ(prompt.take_violations().size(), wrong.size());
    EXPECT_FALSE(std::filesystem::exists(marker));

    // The same text escaped correctly runs.
    auto ran = run_process_with_input(
        "osascript", {}, "do shell script \"touch '" + marker + " \\\\x\\\"'\" with administrator privileges");
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->exit_status, 0) << ran->err;
    EXPECT_TRUE(std::filesystem::exists(marker + " \\x\""));
    EXPECT_EQ(prompt.commands().back(), "touch '" + marker + " \\x\"'");
}

}  // namespace
}  // namespace vosterly
