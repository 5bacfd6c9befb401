// Removing duplicates that lie under /Library/: one administrator prompt for all of them in
// the removal by format, plain moves in the removal of chosen members, and what a cancelled or
// failing prompt leaves. Each test has a private /Library and a fake administrator prompt.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include "helpers/duplicate_library.hpp"
#include "support/fake_osascript.hpp"
#include "support/private_library.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

class SystemDuplicates : public DuplicateLibrary {
protected:
    PrivateLibrary library;
    // Each system plug-in in a folder of its own, so the groups' order is known.
    std::string system = "/Library/Audio/Plug-Ins/VST3";
    std::string other_folder = "/Library/Audio/Plug-Ins/VST";
    std::string user = at_home("plugins");
    std::string quoted_name = system + "/It's Verb.vst3";  // a quote the shell text must escape
    std::string other_system = other_folder + "/Delay.vst3";
    std::string user_verb = user + "/It's Verb.component";
    std::string user_delay = user + "/Delay.component";

    void SetUp() override {
        if (!library.ready()) GTEST_SKIP() << library.why_not();
        DuplicateLibrary::SetUp();
        configure({system, other_folder, user});
        bundle(quoted_name, "It's Verb", "com.x.verb");
        bundle(other_system, "Delay", "com.x.delay");
        bundle(user_verb, "It's Verb", "com.x.verb");
        bundle(user_delay, "Delay", "com.x.delay");
        store_scanned();
        fill_cache_with_marker();
    }
};

TEST_F(SystemDuplicates, ByFormatMovesSystemPlugInsUnderOnePrompt) {
    FakeOsascript prompt;
    auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", "AU"}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value(), Json::array({quoted_name, other_system}));
    ASSERT_EQ(prompt.call_count(), 1u);
    const std::string commands = prompt.commands().at(0);
    EXPECT_NE(commands.find("'/Library/Audio/Plug-Ins/VST3/It'\\''s Verb.vst3'"), std::string::npos) << commands;
    EXPECT_NE(commands.find(" && "), std::string::npos) << "both moves in one batch: " << commands;
    EXPECT_FALSE(exists_at(quoted_name) || exists_at(other_system));
    EXPECT_EQ(names_in(bin()).size(), 2u);
    EXPECT_NE(deleted_at(quoted_name), "NULL");
    EXPECT_NE(deleted_at(other_system), "NULL");
    EXPECT_FALSE(cache_holds_marker());
}

TEST_F(SystemDuplicates, CancelBeforeAnyMoveIsASilentCancel) {
    FakeOsascript prompt;
    prompt.cancel();
    auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", "AU"}});
    EXPECT_EQ(removed.error(), "USER_CANCELLED");
    EXPECT_TRUE(exists_at(quoted_name) && exists_at(other_system));
    EXPECT_EQ(deleted_at(quoted_name), "NULL");
    EXPECT_TRUE(cache_holds_marker());
}

TEST_F(SystemDuplicates, CancelAfterPlainMovesMarksThemAndSaysSo) {
    FakeOsascript prompt;
    prompt.cancel();
    // Keeping no format removes the user folder's copies with plain moves first.
    auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", "AAX"}});
    EXPECT_EQ(removed.error(),
              "Operation cancelled by user (2 already moved to the bin: " + user_verb + ", " + user_delay + ")");
    EXPECT_FALSE(exists_at(user_verb) || exists_at(user_delay));
    EXPECT_NE(deleted_at(user_verb), "NULL");
    EXPECT_NE(deleted_at(user_delay), "NULL");
    EXPECT_TRUE(exists_at(quoted_name) && exists_at(other_system));
    EXPECT_EQ(deleted_at(quoted_name), "NULL");
    EXPECT_FALSE(cache_holds_marker());
}

TEST_F(SystemDuplicates, FailedPromptPassesItsErrorOn) {
    FakeOsascript prompt;
    prompt.fail("execution error: no\n");
    auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", "AU"}});
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().starts_with("Batch admin command failed: ")) << removed.error();
    EXPECT_EQ(deleted_at(quoted_name), "NULL");
    EXPECT_TRUE(cache_holds_marker());
}

TEST_F(SystemDuplicates, AMoveFailingInsideTheBatchLeavesTheEarlierOnesMarked) {
    // A folder that is a mount point cannot be removed after mv has copied it across volumes.
    ASSERT_EQ(::mount("vosterly-stuck", other_system.c_str(), "tmpfs", 0, "mode=0755"), 0);
    bundle(other_system, "Delay", "com.x.delay");
    FakeOsascript prompt;
    auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", "AU"}});
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().starts_with("Batch admin command failed: ")) << removed.error();
    EXPECT_TRUE(removed.error().ends_with("(1 already moved to the bin: " + quoted_name + ")")) << removed.error();
    EXPECT_NE(deleted_at(quoted_name), "NULL");
    EXPECT_EQ(deleted_at(other_system), "NULL");
    EXPECT_FALSE(cache_holds_marker());
    ::umount2(other_system.c_str(), MNT_DETACH);
}

TEST_F(SystemDuplicates, SelectedMovesSystemMembersWithoutAPrompt) {
    FakeOsascript prompt;
    // The bin lies on another volume than this /Library, so the plain rename is refused.
    auto removed = call("delete_selected_duplicates", Json{{"groupIndex", 0}, {"keepIds", Json::array({id_of(user_verb)})}});
    ASSERT_FALSE(removed.ok());
    const std::string refused = "Failed to move " + quoted_name + " to bin: ";
    EXPECT_EQ(removed.error(), refused + refused + "Invalid cross-device link (os error 18)");
    EXPECT_EQ(prompt.call_count(), 0u);
    EXPECT_TRUE(exists_at(quoted_name));
    EXPECT_EQ(deleted_at(quoted_name), "NULL");
}

}  // namespace
}  // namespace vosterly
