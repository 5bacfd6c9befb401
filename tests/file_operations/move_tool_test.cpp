// How a move's tool failed, as the move acts on it: a refusal for lack of permission apart
// from every other failure and from a tool that never started, the tool's own words kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_operations/move_tool.hpp"

namespace vosterly {
namespace {

TEST(MoveTool, TellsARefusedPermissionApartFromOtherFailuresAndKeepsTheToolsWords) {
    using Kind = MoveToolFailure::Kind;
    struct Case {
        std::string script;
        Kind kind;
        std::string text;
    };
    for (const Case& c : {
             Case{"echo \"cp: /x/Comp.vst3/Contents/a: Permission denied\" >&2; exit 1", Kind::permission_refused,
                  "cp: /x/Comp.vst3/Contents/a: Permission denied\n"},
             Case{"echo \"rm: cannot remove '/x': Directory not empty\" >&2; exit 1", Kind::failed,
                  "rm: cannot remove '/x': Directory not empty\n"},
             Case{"exit 1", Kind::failed, ""},
         }) {
        auto ran = run_move_tool("sh", {"-c", c.script});
        ASSERT_FALSE(ran) << c.script;
        EXPECT_EQ(ran.error().kind, c.kind) << c.script;
        EXPECT_EQ(ran.error().text, c.text);
    }
    EXPECT_TRUE(run_move_tool("sh", {"-c", "echo 'Permission denied' >&2; exit 0"}));

    auto missing = run_move_tool("vosterly-no-such-tool", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::not_started);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vosterly
