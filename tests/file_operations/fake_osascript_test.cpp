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
    const std::vector<std::vector<std::string>> wrong = {
        {"-e", "do shell script \"touch \"" + marker + "\"\" with administrator privileges"},
        {"-e", "do shell script \"touch " + marker + " \\x\" with administrator privileges"},
        {"-e", "do shell script \"touch " + marker + "\\\" with administrator privileges"},
        {"-e", "do shell script \"touch " + marker + "\""},
        {"-e", "do shell script \"touch " + marker + "\" with administrator privileges", "-e"},
    };
    for (const auto& arguments : wrong) {
        auto ran = run_process("osascript", arguments);
        ASSERT_TRUE(ran) << ran.error();
        EXPECT_EQ(ran->exit_status, 2) << arguments[1];
    }
    EXPECT_EQ(prompt.take_violations().size(), wrong.size());
    EXPECT_FALSE(std::filesystem::exists(marker));

    // The same text escaped correctly runs.
    auto ran = run_process("osascript",
                           {"-e", "do shell script \"touch '" + marker + " \\\\x\\\"'\" with administrator privileges"});
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->exit_status, 0) << ran->err;
    EXPECT_TRUE(std::filesystem::exists(marker + " \\x\""));
    EXPECT_EQ(prompt.commands().back(), "touch '" + marker + " \\x\"'");
}

}  // namespace
}  // namespace vosterly
