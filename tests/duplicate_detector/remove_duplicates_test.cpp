// Removing duplicates outside the system folders: by preferred format and by the page's
// choice in one group; the bin's names, the rows, the scan cache, and what a failure half-way
// leaves.
#include <gtest/gtest.h>

#include "database/connection.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "helpers/duplicate_library.hpp"
#include "support/immutable_folder.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

class RemoveDuplicates : public DuplicateLibrary {
protected:
    // Folders in scan order; within a folder the walk's order is the file system's, so every
    // group starts in a folder of its own and the groups' order is known.
    std::string a = at_home("plugins/a");
    std::string b = at_home("plugins/b");
    std::string c = at_home("plugins/c");
    // Group 0 by bundle identifier (VST3 + AU), group 1 by name (VST + AU); one plug-in alone.
    std::string verb_vst3 = a + "/Verb.vst3";
    std::string verb_au = b + "/Verb.component";
    std::string delay_vst = b + "/Delay.vst";
    std::string delay_au = c + "/Delay.component";
    std::string alone = c + "/Alone.vst3";

    void SetUp() override {
        DuplicateLibrary::SetUp();
        configure({a, b, c});
        bundle(verb_vst3, "Verb", "com.x.verb");
        bundle(delay_vst, "Delay", "com.x.delay-vst");
        bundle(alone, "Alone", "com.x.alone");
        bundle(verb_au, "Verb", "com.x.verb");
        bundle(delay_au, "Delay", "com.x.delay-au");
        store_scanned();
        fill_cache_with_marker();
    }
};

TEST_F(RemoveDuplicates, ByFormatKeepsThePreferredFormatWhateverItsCase) {
    for (const char* preferred : {"VST3", "vst3"}) {
        SCOPED_TRACE(preferred);
        // Each round on a fresh library: the first round removed the copies.
        if (std::string(preferred) == "vst3") {
            bundle(verb_au, "Verb", "com.x.verb");
            bundle(delay_vst, "Delay", "com.x.delay-vst");
            bundle(delay_au, "Delay", "com.x.delay-au");
            store_scanned();
            fill_cache_with_marker();
        }
        auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", preferred}});
        ASSERT_TRUE(removed.ok()) << removed.error();
        // A group without the preferred format loses every member; paths in report order.
        EXPECT_EQ(removed.value(), Json::array({verb_au, delay_vst, delay_au}));
        EXPECT_FALSE(exists_at(verb_au) || exists_at(delay_vst) || exists_at(delay_au));
        EXPECT_TRUE(exists_at(verb_vst3) && exists_at(alone));
        EXPECT_NE(deleted_at(verb_au), "NULL");
        EXPECT_NE(deleted_at(delay_au), "NULL");
        EXPECT_EQ(deleted_at(verb_vst3), "NULL");
        EXPECT_FALSE(cache_holds_marker());
    }
    // Two plug-ins named Delay... and a Verb in the bin, each under its own name.
    const auto binned = names_in(bin());
    EXPECT_EQ(binned.size(), 6u);
    EXPECT_EQ(std::set<std::string>(binned.begin(), binned.end()).size(), 6u);
}

TEST_F(RemoveDuplicates, ByFormatWithoutGroupsMovesNothingButEmptiesTheCache) {
    for (const auto& path : {verb_au, delay_au}) std::filesystem::remove_all(path);
    auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", "VST3"}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.answer->json, "[]");
    EXPECT_FALSE(cache_holds_marker());
}

TEST_F(RemoveDuplicates, ByFormatThatNoMemberHasRemovesEveryMember) {
    auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", "AAX"}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value(), Json::array({verb_vst3, verb_au, delay_vst, delay_au}));
    EXPECT_TRUE(exists_at(alone));
}

TEST_F(RemoveDuplicates, SameFileNamesFromSeveralFoldersGetTheirOwnBinEntries) {
    const std::string d = at_home("plugins/d");
    configure({a, b, c, d});
    bundle(d + "/Verb.component", "Verb", "com.x.verb");  // a third copy, the same file name as verb_au
    store_scanned();
    auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", "VST3"}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value()[0], verb_au);
    EXPECT_EQ(removed.value()[1], d + "/Verb.component");
    int verbs = 0;
    for (const auto& name : names_in(bin())) verbs += name.ends_with("_Verb.component");
    EXPECT_EQ(verbs, 2) << "neither copy replaced the other";
}

TEST_F(RemoveDuplicates, AFailedPlainMoveStillMarksWhatMovedAndSaysSo) {
    // The second plug-in to move cannot be moved: the first move succeeds, the second fails.
    ImmutableFolder stuck(delay_vst);
    if (!stuck.ready()) GTEST_SKIP() << "the file system here has no immutable flag";
    auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", "VST3"}});
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "Failed to move " + delay_vst + " to bin: Failed to move " + delay_vst +
                                   " to bin: Operation not permitted (os error 1) (1 already moved to the bin: " + verb_au + ")");
    EXPECT_NE(deleted_at(verb_au), "NULL") << "moved, so no longer listed";
    EXPECT_EQ(deleted_at(delay_vst), "NULL");
    EXPECT_EQ(deleted_at(delay_au), "NULL");
    EXPECT_TRUE(exists_at(delay_au));
    EXPECT_FALSE(cache_holds_marker());
}

TEST_F(RemoveDuplicates, SelectedRemovesTheUnkeptMembersOfOneGroup) {
    auto removed = call("delete_selected_duplicates", Json{{"groupIndex", 1}, {"keepIds", Json::array({id_of(delay_au)})}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value(), Json::array({delay_vst}));
    EXPECT_FALSE(exists_at(delay_vst));
    EXPECT_TRUE(exists_at(delay_au) && exists_at(verb_au) && exists_at(verb_vst3));
    EXPECT_NE(deleted_at(delay_vst), "NULL");
    EXPECT_FALSE(cache_holds_marker());

    // An empty keep list removes the whole group.
    auto all = call("delete_selected_duplicates", Json{{"groupIndex", 0}, {"keepIds", Json::array()}});
    ASSERT_TRUE(all.ok()) << all.error();
    EXPECT_EQ(all.value(), Json::array({verb_vst3, verb_au}));
}

TEST_F(RemoveDuplicates, SelectedKeepingEveryMemberMovesNothing) {
    auto kept = call("delete_selected_duplicates",
                     Json{{"groupIndex", 0}, {"keepIds", Json::array({id_of(verb_au), id_of(verb_vst3)})}});
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept.answer->json, "[]");
    EXPECT_TRUE(exists_at(verb_au) && exists_at(verb_vst3));
    EXPECT_FALSE(cache_holds_marker());
}

TEST_F(RemoveDuplicates, SelectedRefusesAnIndexOrKeepListThatNoLongerFits) {
    EXPECT_EQ(call("delete_selected_duplicates", Json{{"groupIndex", 2}, {"keepIds", Json::array()}}).error(),
              "Invalid group index");
    // The page kept a Delay member but addresses group 0 (say the groups shifted): nothing moves.
    auto stale = call("delete_selected_duplicates", Json{{"groupIndex", 0}, {"keepIds", Json::array({id_of(delay_au)})}});
    EXPECT_EQ(stale.error(), "Plugin " + id_of(delay_au) +
                                 " is not in duplicate group 0: the duplicates have changed since they were listed, "
                                 "search again");
    EXPECT_TRUE(exists_at(verb_au) && exists_at(verb_vst3));
    EXPECT_TRUE(cache_holds_marker());
}

TEST_F(RemoveDuplicates, SelectedFailureHalfWayLeavesTheMovedOnesMarkedAndUnlisted) {
    ImmutableFolder stuck(verb_au);
    if (!stuck.ready()) GTEST_SKIP() << "the file system here has no immutable flag";
    auto removed = call("delete_selected_duplicates", Json{{"groupIndex", 0}, {"keepIds", Json::array()}});
    EXPECT_EQ(removed.error(), "Failed to move " + verb_au + " to bin: Failed to move " + verb_au +
                                   " to bin: Operation not permitted (os error 1) (1 already moved to the bin: " + verb_vst3 + ")");
    EXPECT_NE(deleted_at(verb_vst3), "NULL");
    EXPECT_EQ(deleted_at(verb_au), "NULL");
    EXPECT_FALSE(cache_holds_marker());
}

// A row that cannot be marked stops the removal before its bundle moves, so no listed row is
// left for a bundle in the bin; the answer names what already went there.
TEST_F(RemoveDuplicates, ARowThatCannotBeMarkedStopsTheRemovalBeforeItsBundleMoves) {
    {
        auto db = lock_database();
        ASSERT_TRUE(db);
        ASSERT_TRUE(execute(db->handle(), "CREATE TRIGGER refuse BEFORE UPDATE OF deleted_at ON plugins WHEN OLD.id = '" +
                                              id_of(delay_vst) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    auto removed = call("delete_duplicates_by_format", Json{{"preferredFormat", "VST3"}});
    EXPECT_EQ(removed.error(), "Failed to mark plugin " + id_of(delay_vst) + " as deleted: refused (1 already moved to the bin: " +
                                   verb_au + ")");
    EXPECT_FALSE(exists_at(verb_au));
    EXPECT_NE(deleted_at(verb_au), "NULL");
    EXPECT_TRUE(exists_at(delay_vst) && exists_at(delay_au));
    EXPECT_EQ(deleted_at(delay_vst), "NULL");
    EXPECT_EQ(deleted_at(delay_au), "NULL");
    EXPECT_FALSE(cache_holds_marker());

    auto selected = call("delete_selected_duplicates", Json{{"groupIndex", 0}, {"keepIds", Json::array()}});
    EXPECT_EQ(selected.error(), "Failed to mark plugin " + id_of(delay_vst) + " as deleted: refused");
    EXPECT_TRUE(exists_at(delay_vst) && exists_at(delay_au));
    EXPECT_EQ(deleted_at(delay_vst), "NULL");
}

}  // namespace
}  // namespace vosterly
