// The system-folder branches, on real files under a private /Library: one administrator
// prompt per command or batch, its exact shell texts, and what a cancel or a failure inside
// the batch leaves behind.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "database/connection.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "file_operations/shell_command.hpp"
#include "helpers/file_ops_test.hpp"
#include "platform/clocks.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "support/fake_osascript.hpp"
#include "support/fake_tools.hpp"
#include "support/private_library.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using namespace std::chrono_literals;

// The fixture has three parts. PrivateLibrary supplies the /Library these tests write into.
// FakeOsascript stands in for the administrator prompt: it records each command and approves or
// cancels on request. The clock override fixes "now".
class SystemFolders : public FileOpsTest {
protected:
    PrivateLibrary library;
    FakeOsascript prompt;
    // With a fixed clock, every bin entry name starts with the same stamp, which the tests below
    // spell out in full.
    ClockOverride clocks{nullptr, [] { return std::chrono::system_clock::time_point(1706745599s); }};
    const std::string vst3 = "/Library/Audio/Plug-Ins/VST3";
    const std::string user_vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    const std::string bin = at_home("Documents/vosterly.bin");

    void SetUp() override {
        // Skips before the base SetUp runs when no private /Library could be made, so nothing is
        // created for a test that will not run.
        if (!library.ready()) GTEST_SKIP() << library.why_not();
        FileOpsTest::SetUp();
    }
    void cache_now() {
        ::testing::internal::CaptureStderr();
        clear_scan_cache();
        ASSERT_TRUE(get_or_scan_plugins());
        ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(SystemFolders, TogglingAsksOnceAndRenamesAQuotedPath) {
    // The apostrophe in the name makes the shell quoting show in the prompt's command.
    const std::string disabled = vst3 + "/It's.vst3.disabled";
    make_dirs(disabled + "/Contents");
    const std::string id = store_plugin(disabled, "It's");

    // A cancelled prompt must leave both the folder name and the row (path, enabled 0) exactly as
    // they were.
    prompt.cancel();
    EXPECT_EQ(call("toggle_plugin", {{"pluginId", id}, {"enabled", true}}).error(), "Operation cancelled by user");
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{"It's.vst3.disabled"});
    EXPECT_EQ(row_state(id), disabled + "|0|NULL");

    prompt.approve();
    auto enabled = call("toggle_plugin", {{"pluginId", id}, {"enabled", true}});
    ASSERT_TRUE(enabled.ok()) << enabled.error();
    // The answer is a pair: the new path, then the plug-in's record with its enabled flag and
    // tags.
    EXPECT_EQ(enabled.value()[0], vst3 + "/It's.vst3");
    EXPECT_EQ(enabled.value()[1]["enabled"], true);
    EXPECT_EQ(enabled.value()[1]["tags"], Json::array());
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{"It's.vst3"});
    EXPECT_EQ(row_state(id), vst3 + "/It's.vst3|1|NULL");
    // The approved prompt ran exactly the rename from the disabled name to the enabled one. Each
    // toggle asked once, giving two calls in all.
    EXPECT_EQ(prompt.commands().back(), move_command(disabled, vst3 + "/It's.vst3"));
    EXPECT_EQ(prompt.call_count(), 2u);
    // The diagnostics show the command was routed through the administrator path.
    EXPECT_NE(diagnostics.find("[DEBUG] Needs admin: true\n[DEBUG] Running admin command: "), std::string::npos);
}

TEST_F(SystemFolders, BulkRunsUserMovesFirstThenOnePromptForAllSystemMoves) {
    make_dirs(user_vst3 + "/User.vst3");
    make_dirs(vst3 + "/Sys A.vst3");
    // This name holds a single quote, double quotes, a dollar sign and a backslash. Each must
    // reach the shell as literal text.
    const std::string hostile = "It's \"$HOME\" \\x.vst3";  // through the shell and the AppleScript string
    make_dirs(vst3 + "/" + hostile);
    const std::string user = store_plugin(user_vst3 + "/User.vst3", "User");
    const std::string a = store_plugin(vst3 + "/Sys A.vst3", "Sys A");
    const std::string b = store_plugin(vst3 + "/" + hostile, "Hostile");
    cache_now();

    // Cancelled: the user plug-in has moved and its row says so; the system ones are as they were.
    prompt.cancel();
    auto cancelled = call("toggle_plugins_bulk", {{"pluginIds", {a, user, b}}, {"enabled", false}});
    EXPECT_EQ(cancelled.error(), "Operation cancelled by user");
    EXPECT_EQ(names_in(user_vst3), std::vector<std::string>{"User.vst3.disabled"});
    EXPECT_EQ(row_state(user), user_vst3 + "/User.vst3.disabled|0|NULL");
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"It's \"$HOME\" \\x.vst3", "Sys A.vst3"}));
    EXPECT_EQ(row_state(a), vst3 + "/Sys A.vst3|1|NULL");

    prompt.approve();
    auto disabled = call("toggle_plugins_bulk", {{"pluginIds", {a, user, b}}, {"enabled", false}});
    ASSERT_TRUE(disabled.ok()) << disabled.error();
    EXPECT_EQ(disabled.value(), Json::array({a, b}));  // the user plug-in is disabled already
    // Both system moves go into one prompt, joined with && in the order of the selection.
    EXPECT_EQ(prompt.commands().back(), move_command(vst3 + "/Sys A.vst3", vst3 + "/Sys A.vst3.disabled") + " && " +
                                            move_command(vst3 + "/" + hostile, vst3 + "/" + hostile + ".disabled"));
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{hostile + ".disabled", "Sys A.vst3.disabled"}));
    EXPECT_EQ(row_state(b), vst3 + "/" + hostile + ".disabled|0|NULL");
}

TEST_F(SystemFolders, BulkAnswersTheIdsInTheSelectionsOrderThoughUserMovesRunFirst) {
    make_dirs(vst3 + "/Sys A.vst3");
    make_dirs(user_vst3 + "/User.vst3");
    make_dirs(vst3 + "/Sys B.vst3");
    const std::string a = store_plugin(vst3 + "/Sys A.vst3", "Sys A");
    const std::string user = store_plugin(user_vst3 + "/User.vst3", "User");
    const std::string b = store_plugin(vst3 + "/Sys B.vst3", "Sys B");
    cache_now();

    for (const bool enabled : {false, true}) {
        auto toggled = call("toggle_plugins_bulk", {{"pluginIds", {a, user, b}}, {"enabled", enabled}});
        ASSERT_TRUE(toggled.ok()) << toggled.error();
        // The answer keeps the selection's order a, user, b, even though the user move runs first.
        EXPECT_EQ(toggled.value(), Json::array({a, user, b}));
        const auto user_move = diagnostics.find("[DEBUG] Executing normal command: ");
        ASSERT_NE(user_move, std::string::npos);
        // The plain user move is logged before the batch of two administrator commands.
        EXPECT_LT(user_move, diagnostics.find("[DEBUG] Executing 2 admin commands in batch"));
    }
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"Sys A.vst3", "Sys B.vst3"}));
    // Two bulk toggles gave two prompts, one each.
    EXPECT_EQ(prompt.call_count(), 2u);
}

TEST_F(SystemFolders, DeletingOneAsksAndACancelKeepsEverything) {
    make_dirs(vst3 + "/Gone'.vst3/Contents");
    const std::string id = store_plugin(vst3 + "/Gone'.vst3", "Gone");
    cache_now();
    prompt.cancel();
    EXPECT_EQ(call("delete_plugin", {{"pluginId", id}}).error(), "Operation cancelled by user");
    EXPECT_TRUE(exists_at(vst3 + "/Gone'.vst3/Contents"));
    EXPECT_EQ(row_state(id), vst3 + "/Gone'.vst3|1|NULL");

    prompt.approve();
    ASSERT_TRUE(call("delete_plugin", {{"pluginId", id}}).ok());
    // The apostrophe is quoted by closing the single-quoted string, adding an escaped quote and
    // reopening it.
    EXPECT_EQ(prompt.commands().back(), "rm -rf -- '/Library/Audio/Plug-Ins/VST3/Gone'\\''.vst3'");
    EXPECT_FALSE(exists_at(vst3 + "/Gone'.vst3"));
    // A field of the row now begins with "20", as the fixed clock's stamps do. The untouched row
    // held NULL there.
    EXPECT_NE(row_state(id).find("|20"), std::string::npos);
}

TEST_F(SystemFolders, BulkUninstallGivesEveryBundleOfOneNameItsOwnBinEntry) {
    make_dirs(user_vst3 + "/Comp.vst3");
    make_dirs(vst3 + "/Comp.vst3");
    make_dirs("/Library/Custom/Comp.vst3");
    ASSERT_TRUE(save_setting("customFolders", "[\"/Library/Custom\"]"));
    const std::string user = store_plugin(user_vst3 + "/Comp.vst3", "Comp");
    const std::string sys = store_plugin(vst3 + "/Comp.vst3", "Comp");
    const std::string custom = store_plugin("/Library/Custom/Comp.vst3", "Comp");
    cache_now();

    // The user bundle runs first as a plain move and takes the bare stamped name. The system and
    // custom bundles follow in selection order and get the _2_ and _3_ names.
    auto removed = call("delete_plugins_bulk", {{"pluginIds", {sys, custom, user}}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value(), Json::array({sys, custom, user}));
    const std::string stamp = bin + "/20240131_235959_";
    // The bin lies on another volume than this /Library.
    EXPECT_EQ(prompt.commands(),
              std::vector<std::string>{copy_then_remove_command(vst3 + "/Comp.vst3", stamp + "2_Comp.vst3") + " && " +
                                       copy_then_remove_command("/Library/Custom/Comp.vst3", stamp + "3_Comp.vst3")});
    EXPECT_EQ(names_in(bin), (std::vector<std::string>{"20240131_235959_2_Comp.vst3", "20240131_235959_3_Comp.vst3",
                                                      "20240131_235959_Comp.vst3"}));
    for (const std::string& id : {user, sys, custom}) EXPECT_NE(row_state(id).find("|20"), std::string::npos);
}

// With the bin under the same /Library, the batch is a single rename, not a copy followed by a
// removal.
TEST_F(SystemFolders, ABinOnTheSameVolumeIsARename) {
    make_dirs(vst3 + "/Comp.vst3");
    const std::string id = store_plugin(vst3 + "/Comp.vst3", "Comp");
    ASSERT_TRUE(save_setting("binPath", "/Library/Bin"));
    cache_now();
    ASSERT_TRUE(call("delete_plugins_bulk", {{"pluginIds", {id}}}).ok());
    EXPECT_EQ(prompt.commands(),
              std::vector<std::string>{move_command(vst3 + "/Comp.vst3", "/Library/Bin/20240131_235959_Comp.vst3")});
    EXPECT_EQ(names_in("/Library/Bin"), std::vector<std::string>{"20240131_235959_Comp.vst3"});
}

TEST_F(SystemFolders, ACopyIntoAFullBinLeavesNoPartOfItBehind) {
    // The bin on a volume of its own, too small for the bundle, in this test's mount namespace.
    make_dirs(bin);
    // A 64k tmpfs is mounted over the bin, and the detaching unmount below removes it when the
    // test ends. The 200000-byte file cannot fit on it.
    ASSERT_EQ(::mount("vosterly-small-bin", bin.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0);
    struct Unmount {
        std::string folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{bin};
    const std::string big = vst3 + "/Big.vst3";
    write_file(big + "/Contents/small", "s");
    write_file(big + "/Contents/large", std::string(200000, 'x'));
    const std::string id = store_plugin(big, "Big");
    cache_now();

    auto removed = call("delete_plugins_bulk", {{"pluginIds", {id}}});
    ASSERT_FALSE(removed.ok());
    // The failure comes from cp inside the batch. The bin holds nothing afterwards, the original
    // keeps its full file, and the row is unchanged.
    EXPECT_TRUE(removed.error().starts_with("Batch admin command failed: cp: ")) << removed.error();
    EXPECT_NE(removed.error().find("No space left on device"), std::string::npos) << removed.error();
    EXPECT_EQ(names_in(bin), std::vector<std::string>{});
    EXPECT_EQ(read_file(big + "/Contents/large").size(), 200000u);
    EXPECT_EQ(row_state(id), big + "|1|NULL");
}

TEST_F(SystemFolders, ABatchThatFailsPartWayMarksOnlyWhatMoved) {
    make_dirs(user_vst3 + "/User.vst3");
    make_dirs(vst3 + "/First.vst3");
    make_dirs(vst3 + "/Second.vst3");
    const std::string user = store_plugin(user_vst3 + "/User.vst3", "User");
    const std::string first = store_plugin(vst3 + "/First.vst3", "First");
    const std::string second = store_plugin(vst3 + "/Second.vst3", "Second");
    cache_now();
    FakeTools tools;  // a cp that refuses the second system plug-in inside the batch (the bin is on another volume)
    // Under cp -R -- source target, $3 is the source. The fake refuses only when the source ends
    // in Second.vst3 and hands every other call to the real cp.
    tools.add("cp", "case \"$3\" in *Second.vst3) echo 'cp: refused' >&2; exit 1;; esac; exec /bin/cp \"$@\"");

    auto removed = call("delete_plugins_bulk", {{"pluginIds", {user, first, second}}});
    // The batch's own text says nothing of the plain moves before it: the answer names them.
    EXPECT_EQ(removed.error(), "Batch admin command failed: cp: refused (2 already moved to the bin: " + user_vst3 +
                                   "/User.vst3, " + vst3 + "/First.vst3)");
    EXPECT_NE(row_state(user).find("|20"), std::string::npos);
    EXPECT_NE(row_state(first).find("|20"), std::string::npos);
    EXPECT_EQ(row_state(second), vst3 + "/Second.vst3|1|NULL");
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{"Second.vst3"});
    EXPECT_EQ(names_in(bin), (std::vector<std::string>{"20240131_235959_First.vst3", "20240131_235959_User.vst3"}));
    // The cache was emptied: a fresh look lists only what is still installed.
    ::testing::internal::CaptureStderr();
    // A fresh scan after the failure lists only Second.vst3. The two bundles already in the bin
    // are gone from the list.
    auto list = get_or_scan_plugins();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(list->plugins.size(), 1u);
    EXPECT_EQ(list->plugins[0].path, vst3 + "/Second.vst3");
}

// The batch goes to the prompt on its standard input: a selection of user and system bundles
// whose batch is far longer than one argument may be (the limit is in bytes: long names make
// it with a few hundred bundles as surely as with thousands) is still one prompt.
TEST_F(SystemFolders, ABulkUninstallWhoseBatchIsLongerThanAnyArgumentIsOnePrompt) {
    std::vector<std::string> ids, bundles;
    for (int i = 0; i < 300; ++i) {
        const std::string folder = i % 2 == 0 ? user_vst3 : vst3;
        // Bundles alternate between the user and system folders. Each gets a 200-character name,
        // so the batch grows long with only 300 entries.
        bundles.push_back(folder + "/" + std::string(200, 'b') + std::to_string(i) + ".vst3");
        make_dirs(bundles.back());
    }
    {
        auto db = lock_database();
        // The 300 stores run inside one transaction, so they commit together rather than one by
        // one.
        ASSERT_TRUE(execute(db->handle(), "BEGIN"));
    }
    for (const std::string& bundle : bundles) ids.push_back(store_plugin(bundle, "Bundle"));
    {
        auto db = lock_database();
        ASSERT_TRUE(execute(db->handle(), "COMMIT"));
    }
    cache_now();
    auto removed = call("delete_plugins_bulk", {{"pluginIds", ids}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value().size(), bundles.size());
    // One prompt handled every system bundle, and the script handed to it exceeds the size checked
    // here.
    ASSERT_EQ(prompt.call_count(), 1u);
    EXPECT_GT(prompt.scripts()[0].size(), 131072u);
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{});
    EXPECT_EQ(names_in(user_vst3), std::vector<std::string>{});
    EXPECT_EQ(names_in(bin).size(), bundles.size());
}

TEST_F(SystemFolders, MovingOutOfLibraryIsOneWholeAdministratorMove) {
    make_dirs(vst3 + "/Comp.vst3/Contents");
    write_file(vst3 + "/Comp.vst3/Contents/mark", "comp");
    const std::string id = make_plugin_id(vst3 + "/Comp.vst3");
    cache_now();
    const std::string destination = at_home("Moved");

    prompt.cancel();
    EXPECT_EQ(call("move_plugin", {{"pluginId", id}, {"destinationPath", destination}}).error(),
              "Operation cancelled by user");
    // The cancel happens before the destination folder is made.
    EXPECT_FALSE(exists_at(destination));

    prompt.approve();
    auto moved = call("move_plugin", {{"pluginId", id}, {"destinationPath", destination}});
    ASSERT_TRUE(moved.ok()) << moved.error();
    // Copied under a staging name beside the destination, the original put aside beside its
    // place, the copy renamed into place, the original removed; each step undone by the batch
    // when a later one fails.
    const std::string command = prompt.commands().back();
    const std::string staged = hidden_entry_in(command, "vosterly-copy");
    const std::string aside = hidden_entry_in(command, "vosterly-aside");
    EXPECT_TRUE(staged.starts_with(destination + "/.vosterly-copy-")) << command;
    EXPECT_TRUE(aside.starts_with(vst3 + "/.vosterly-aside-")) << command;
    // The source is wrapped in plain quotes because its path holds no quote character. The other
    // paths go through shell_quote.
    const std::string s = "'" + vst3 + "/Comp.vst3'", d = shell_quote(destination + "/Comp.vst3"),
                      w = shell_quote(staged), a = shell_quote(aside);
    // The destination is checked a second time just before the staged copy is renamed into place.
    // Anything that appeared there since the first check then makes the batch restore the original
    // and discard the copy.
    EXPECT_EQ(command, "mkdir -p -- " + shell_quote(destination) + " && " +
                           refuse_existing_command(destination + "/Comp.vst3") + " && " +
                           refuse_existing_command(staged) + " && " + refuse_existing_command(aside) +
                           " && { cp -R -- " + s + " " + w + " || { rm -rf -- " + w + "; false; }; } && mv -- " + s +
                           " " + a + " && { " + refuse_existing_command(destination + "/Comp.vst3") + " && mv -- " +
                           w + " " + d + " || { mv -- " + a + " " + s + "; rm -rf -- " + w + "; false; }; } && rm -rf -- " +
                           a);
    // Only the bundle is left in the destination, and nothing of the staging or aside entries
    // remains in either folder.
    EXPECT_EQ(names_in(destination), std::vector<std::string>{"Comp.vst3"});
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{});
    EXPECT_EQ(read_file(destination + "/Comp.vst3/Contents/mark"), "comp");
    EXPECT_FALSE(exists_at(vst3 + "/Comp.vst3"));
}

}  // namespace
}  // namespace vosterly
