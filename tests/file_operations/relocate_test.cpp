// Moving, archiving and revealing user plug-ins: the plain copy-and-remove, the refusals
// before anything runs, the administrator fallbacks after a refused copy or removal (driven by
// fake tools, since root ignores file modes), and the reveal's stand-in.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "database/connection.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "file_operations/shell_command.hpp"
#include "helpers/file_ops_test.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "support/eventually.hpp"
#include "support/fake_osascript.hpp"
#include "support/fake_tools.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

class Relocate : public FileOpsTest {
protected:
    std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    std::string comp = vst3 + "/Comp.vst3";
    std::string id = make_plugin_id(comp);

    void SetUp() override {
        FileOpsTest::SetUp();
        make_dirs(comp + "/Contents");
        write_file(comp + "/Contents/mark", "comp");
        cache_now();
    }
    void cache_now() {
        ::testing::internal::CaptureStderr();
        clear_scan_cache();
        ASSERT_TRUE(get_or_scan_plugins());
        ::testing::internal::GetCapturedStderr();
    }
    bool cache_lists(const std::string& path) {
        auto list = get_or_scan_plugins();
        for (const auto& plugin : list->plugins) {
            if (plugin.path == path) return true;
        }
        return false;
    }
    // A fake `tool` that does `refusal` the first time and is the real tool after that (as
    // when the administrator runs it).
    void refuse_once(FakeTools& tools, const std::string& tool, const std::string& refusal) {
        const std::string mark = (tools.folder() / (tool + ".refused")).string();
        tools.add(tool, "if [ ! -e '" + mark + "' ]; then touch '" + mark + "'; " + refusal + "; fi; exec /bin/" + tool +
                            " \"$@\"");
    }
    CallOutcome move_to(const std::string& folder) {
        return call("move_plugin", {{"pluginId", id}, {"destinationPath", folder}});
    }
};

TEST_F(Relocate, MovesByCopyThenRemoveAndTheCacheFollows) {
    auto moved = move_to(at_home("Elsewhere//Deeper/"));
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved.json(), Json(nullptr));
    EXPECT_EQ(read_file(at_home("Elsewhere/Deeper/Comp.vst3/Contents/mark")), "comp");
    EXPECT_FALSE(exists_at(comp));
    // Listed where it went (no scan of the standard folders would find it there), in the
    // form a scan names paths in.
    EXPECT_FALSE(cache_lists(comp));
    EXPECT_TRUE(cache_lists(at_home("Elsewhere/Deeper/Comp.vst3")));
}

// A row that cannot follow its bundle (another program holding the database's write lock past
// the wait, say) would leave the row where nothing is, and the next scan would list the bundle
// afresh without what the user stored on it: the bundle is put back and the answer says so.
TEST_F(Relocate, ABundleWhoseRowCannotFollowIsMovedBack) {
    store_plugin(comp, "Comp");
    {
        // Another program holds the library's write lock for as long as the move waits for it.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(database_path().c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The move is written down before it begins, so it does not begin.
        EXPECT_EQ(move_to(at_home("Elsewhere")).error(), "Failed to update database state: database is locked");
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    EXPECT_EQ(names_in(at_home("Elsewhere")), std::vector<std::string>{});
    EXPECT_EQ(read_file(comp + "/Contents/mark"), "comp");
    {
        auto db = lock_database();
        ASSERT_TRUE(execute(db->handle(),
                            "CREATE TRIGGER refuse BEFORE UPDATE ON plugins BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    // Written down but refused the row: the copy goes again, staged part and all.
    EXPECT_EQ(move_to(at_home("Elsewhere")).error(),
              "Failed to update database state: refused; the plugin was moved back to " + comp);
    EXPECT_EQ(names_in(at_home("Elsewhere")), std::vector<std::string>{});
    EXPECT_EQ(call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", at_home("Archive")}}).error(),
              "Failed to update database state: refused; the plugin was moved back to " + comp);
    EXPECT_EQ(names_in(at_home("Archive")), std::vector<std::string>{});
    EXPECT_EQ(read_file(comp + "/Contents/mark"), "comp");
    EXPECT_EQ(row_state(id), comp + "|1|NULL");
    // The cache lists it where it is again.
    EXPECT_TRUE(cache_lists(comp));
    EXPECT_FALSE(cache_lists(at_home("Archive/Comp.vst3")));
}

TEST_F(Relocate, ATildeFolderIsInTheHomeFolderAndARelativeOneIsRefused) {
    make_dirs(vst3 + "/Other.vst3");
    const std::string other = make_plugin_id(vst3 + "/Other.vst3");
    cache_now();
    // The working folder, where a relative text would be taken.
    ScratchDir work;
    struct WorkingFolder {
        std::filesystem::path previous = std::filesystem::current_path();
        ~WorkingFolder() { std::filesystem::current_path(previous); }
    } restore;
    std::filesystem::current_path(work.path());

    for (const std::string folder : {"Moved", "./Moved", "~", "~user/Moved", ""}) {
        EXPECT_EQ(move_to(folder).error(), "Invalid destination folder: " + folder + " is not an absolute path");
        EXPECT_EQ(call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", folder}}).error(),
                  "Invalid archive folder: " + folder + " is not an absolute path");
    }
    {
        ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_EQ(move_to("~/Moved").error(), "Failed to get home directory: environment variable not found");
        EXPECT_EQ(call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", "~/Archive"}}).error(),
                  "Failed to get home directory: environment variable not found");
    }
    EXPECT_EQ(read_file(comp + "/Contents/mark"), "comp");

    auto moved = move_to("~/Moved");
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(read_file(at_home("Moved/Comp.vst3/Contents/mark")), "comp");
    auto archived = call("archive_plugins", {{"pluginIds", {other}}, {"archivePath", "~/Archive"}});
    ASSERT_TRUE(archived.ok()) << archived.error();
    EXPECT_TRUE(exists_at(at_home("Archive/Other.vst3")));
    EXPECT_EQ(names_in(work.path()), std::vector<std::string>{});
}

TEST_F(Relocate, MovesThatCannotEndWellAreRefusedBeforeAnythingRuns) {
    make_dirs(at_home("Taken/Comp.vst3"));
    struct Case {
        std::string folder;
        std::string error;
    };
    const Case cases[] = {
        {vst3, "Failed to copy plugin: " + comp + " is already in " + vst3},
        {vst3 + "/", "Failed to copy plugin: " + comp + " is already in " + vst3 + "/"},
        {comp + "/Contents", "Failed to copy plugin: " + comp + "/Contents lies inside " + comp},
        {comp, "Failed to copy plugin: " + comp + " lies inside " + comp},
        {at_home("Taken"), "Failed to copy plugin: " + at_home("Taken/Comp.vst3") + " already exists"},
    };
    for (const Case& c : cases) EXPECT_EQ(move_to(c.folder).error(), c.error) << c.folder;
    EXPECT_EQ(call("move_plugin", {{"pluginId", "nope"}, {"destinationPath", "/x"}}).error(), "Plugin not found: nope");
    EXPECT_EQ(names_in(comp + "/Contents"), std::vector<std::string>{"mark"});
    EXPECT_EQ(names_in(at_home("Taken/Comp.vst3")), std::vector<std::string>{});
}

TEST_F(Relocate, AFolderThatIsAFileOrTakesADotPartIsRefusedAsSuch) {
    write_file(at_home("AFile"), "x");
    struct Case {
        std::string folder;
        std::string move_error, archive_error;
    };
    const std::string dots = "has a \".\" or \"..\" part";
    const Case cases[] = {
        {at_home("AFile"), "Failed to create destination directory: " + at_home("AFile") + " is not a folder",
         "Failed to create archive directory: " + at_home("AFile") + " is not a folder"},
        {at_home("AFile/Deeper"), "Failed to create destination directory: " + at_home("AFile") + " is not a folder",
         "Failed to create archive directory: " + at_home("AFile") + " is not a folder"},
        {"~/x/../Moved", "Invalid destination folder: ~/x/../Moved " + dots, "Invalid archive folder: ~/x/../Moved " + dots},
        {at_home("./Moved"), "Invalid destination folder: " + at_home("./Moved") + " " + dots,
         "Invalid archive folder: " + at_home("./Moved") + " " + dots},
        {at_home("Moved/.."), "Invalid destination folder: " + at_home("Moved/..") + " " + dots,
         "Invalid archive folder: " + at_home("Moved/..") + " " + dots},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(move_to(c.folder).error(), c.move_error);
        EXPECT_EQ(call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", c.folder}}).error(), c.archive_error);
    }
    // Nothing was made on the way, and the plug-in is where it was.
    EXPECT_FALSE(exists_at(at_home("x")));
    EXPECT_FALSE(exists_at(at_home("Moved")));
    EXPECT_EQ(read_file(at_home("AFile")), "x");
    EXPECT_EQ(read_file(comp + "/Contents/mark"), "comp");
}

// The copy is made under a staging name beside the destination: its part is removed before
// the administrator makes the whole move, and nothing of it stays in the folder.
TEST_F(Relocate, ARefusedCopyRemovesItsPartialCopyThenRunsTheWholeMoveAsAdministrator) {
    FakeOsascript prompt;
    FakeTools tools;  // a cp that leaves half a copy behind and is refused
    refuse_once(tools, "cp", "mkdir -p \"$4/Contents\"; echo \"cp: $4/Contents/x: Permission denied\" >&2; exit 1");
    const std::string destination = at_home("Dest/Comp.vst3");
    auto moved = move_to(at_home("Dest"));
    ASSERT_TRUE(moved.ok()) << moved.error();
    ASSERT_EQ(prompt.commands().size(), 1u);
    const std::string command = prompt.commands()[0];
    const std::string staged = hidden_entry_in(command, "vosterly-copy");
    const std::string aside = hidden_entry_in(command, "vosterly-aside");
    EXPECT_TRUE(staged.starts_with(at_home("Dest") + "/.vosterly-copy-")) << command;
    EXPECT_TRUE(aside.starts_with(vst3 + "/.vosterly-aside-")) << command;
    EXPECT_EQ(command, staged_move_command(at_home("Dest"), comp, staged, aside, destination));
    EXPECT_EQ(read_file(destination + "/Contents/mark"), "comp");
    EXPECT_EQ(names_in(destination + "/Contents"), std::vector<std::string>{"mark"});
    EXPECT_EQ(names_in(at_home("Dest")), std::vector<std::string>{"Comp.vst3"});
    EXPECT_FALSE(exists_at(comp));
}

TEST_F(Relocate, ARefusedRemovalOnlyRemovesAsAdministrator) {
    FakeOsascript prompt;
    FakeTools tools;  // an rm that is refused for the original
    refuse_once(tools, "rm", "echo \"rm: cannot remove '$3': Permission denied\" >&2; exit 1");
    auto moved = move_to(at_home("Dest"));
    ASSERT_TRUE(moved.ok()) << moved.error();
    // Only the original, put aside beside its place once the copy was in place, is removed.
    ASSERT_EQ(prompt.commands().size(), 1u);
    const std::string aside = hidden_entry_in(prompt.commands()[0], "vosterly-aside");
    EXPECT_TRUE(aside.starts_with(vst3 + "/.vosterly-aside-")) << prompt.commands()[0];
    EXPECT_EQ(prompt.commands(), std::vector<std::string>{"rm -rf -- '" + aside + "'"});
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{});
    EXPECT_EQ(read_file(at_home("Dest/Comp.vst3/Contents/mark")), "comp");
    EXPECT_FALSE(exists_at(comp));
}

TEST_F(Relocate, AFailedCopyLeavesNoPartialCopyBehind) {
    FakeTools tools;
    tools.add("cp", "mkdir -p \"$4/Contents\"; echo 'cp: No space left on device' >&2; exit 1");
    EXPECT_EQ(move_to(at_home("Dest")).error(), "Failed to copy plugin: cp: No space left on device\n");
    EXPECT_FALSE(exists_at(at_home("Dest/Comp.vst3")));
    EXPECT_EQ(read_file(comp + "/Contents/mark"), "comp");
}

TEST_F(Relocate, AFailedRemovalThatIsNoPermissionProblemLeavesBothCopies) {
    FakeTools tools;
    tools.add("rm", "echo 'rm: Device or resource busy' >&2; exit 1");
    EXPECT_EQ(move_to(at_home("Dest")).error(), "Failed to remove original plugin: rm: Device or resource busy\n");
    EXPECT_TRUE(exists_at(comp));
    EXPECT_TRUE(exists_at(at_home("Dest/Comp.vst3")));
}

TEST_F(Relocate, ArchivingMovesEachFoundPluginAndRefusesCollisionsFirst) {
    make_dirs(at_home("Custom/Comp.vst3"));
    make_dirs(vst3 + "/Other.vst3");
    const std::string other = make_plugin_id(vst3 + "/Other.vst3");
    const std::string twin = make_plugin_id(at_home("Custom/Comp.vst3"));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(save_setting("customFolders", "[\"~/Custom\"]"));
    ::testing::internal::GetCapturedStderr();
    cache_now();

    // Two plug-ins of one file name: the second would land inside the first.
    auto clash = call("archive_plugins", {{"pluginIds", {id, twin}}, {"archivePath", at_home("Archive")}});
    EXPECT_EQ(clash.error(), "Failed to archive plugin: " + at_home("Archive/Comp.vst3") + " already exists");
    EXPECT_TRUE(exists_at(comp));
    EXPECT_EQ(names_in(at_home("Archive")), std::vector<std::string>{});

    // An archive inside the bundle: refused before the folder is made in it.
    auto inside = call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", comp + "/Contents/Archive"}});
    EXPECT_EQ(inside.error(), "Failed to archive plugin: " + comp + "/Contents/Archive lies inside " + comp);
    EXPECT_EQ(names_in(comp + "/Contents"), std::vector<std::string>{"mark"});

    auto archived = call("archive_plugins", {{"pluginIds", {"unknown", id, other, id}}, {"archivePath", at_home("Archive")}});
    ASSERT_TRUE(archived.ok()) << archived.error();
    EXPECT_EQ(names_in(at_home("Archive")), (std::vector<std::string>{"Comp.vst3", "Other.vst3"}));
    // The cache follows each of them to the archive.
    EXPECT_FALSE(cache_lists(comp));
    EXPECT_TRUE(cache_lists(at_home("Archive/Comp.vst3")));
    EXPECT_TRUE(cache_lists(at_home("Archive/Other.vst3")));

    auto nothing = call("archive_plugins", {{"pluginIds", Json::array()}, {"archivePath", at_home("Empty/Archive")}});
    ASSERT_TRUE(nothing.ok());
    EXPECT_TRUE(exists_at(at_home("Empty/Archive")));
}

TEST_F(Relocate, RevealStartsTheStandInWithoutWaitingOrChecking) {
    FakeTools tools;
    const std::string log = at_home("reveal.log");
    tools.add("vosterly-reveal", "printf '%s\\n' \"$@\" > '" + log + "'");
    auto revealed = call("reveal_in_finder", {{"path", "/no/such -path"}});
    ASSERT_TRUE(revealed.ok()) << revealed.error();
    EXPECT_EQ(revealed.json(), Json(nullptr));
    // The stand-in runs on its own: its record is whole once its last line has ended.
    EXPECT_TRUE(test::eventually([&] { return read_file(log).ends_with("-path\n"); })) << read_file(log);
    EXPECT_EQ(read_file(log), "-R\n/no/such -path\n");
}

TEST_F(Relocate, RevealWithoutItsStandInSaysWhy) {
    FakeTools empty;
    ScopedEnv path("PATH", empty.folder().string());
    EXPECT_EQ(call("reveal_in_finder", {{"path", "/x"}}).error(),
              "Failed to reveal in Finder: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vosterly
