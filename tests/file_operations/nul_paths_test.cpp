// Page texts holding a NUL byte: every system call would see only the part before it, so each
// command refuses such a path with the system's answer for a name it cannot take, instead of
// acting on the folder that the part before the NUL names.
#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "helpers/file_ops_test.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_cache.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

// The exact tail of every refusal below: the system's standard wording for an invalid argument,
// error 22, which each command appends after its own prefix.
const std::string kRefused = "Invalid argument (os error 22)";

// Joins the two parts around a real NUL byte. Appending a literal such as "\0" to a std::string
// would stop at the NUL, so the byte is pushed on its own and the rest is added after it.
std::string with_nul(const std::string& before, const std::string& after) {
    std::string text = before;
    text.push_back('\0');
    return text + after;
}

// Seeds a bundle and two folders with known contents. Each test can then check that a command
// which read only the part before the NUL deleted, moved or emptied nothing.
class NulPaths : public FileOpsTest {
protected:
    std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    std::string comp = vst3 + "/Comp.vst3";

    // The files are written before the scan so the cache lists Comp.vst3, which the plug-in ids
    // below depend on. Clearing the cache first makes the scan see this test's home. The scan's
    // stderr is captured and dropped.
    void SetUp() override {
        FileOpsTest::SetUp();
        write_file(comp + "/Contents/mark", "comp");
        write_file(at_home("Documents/precious/a"), "kept");
        write_file(at_home("Library/Caches/keep/a"), "kept");
        ::testing::internal::CaptureStderr();
        clear_scan_cache();
        ASSERT_TRUE(get_or_scan_plugins());
        ::testing::internal::GetCapturedStderr();
    }
    // Each of the three marker files must still hold its text. A command acting on the truncated
    // path would have removed or moved one of them.
    void expect_untouched() {
        EXPECT_EQ(read_file(comp + "/Contents/mark"), "comp");
        EXPECT_EQ(read_file(at_home("Documents/precious/a")), "kept");
        EXPECT_EQ(read_file(at_home("Library/Caches/keep/a")), "kept");
    }
};

TEST_F(NulPaths, EveryCommandRefusesThePathAndTouchesNothing) {
    const std::string id = make_plugin_id(comp);
    // The part before the NUL is the real Caches folder, which holds keep/a. Deleting the
    // truncated path would take that file with it.
    const std::string caches = with_nul(at_home("Library/Caches"), "/gone");
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // Each case gives one command an argument whose path holds a NUL, paired with the full error
    // text it must answer with.
    const std::vector<Case> cases = {
        {"delete_leftovers", {{"paths", {caches}}}, "Failed to delete " + caches + ": " + kRefused},
        {"move_bin_command", {{"newPath", with_nul(at_home("Documents"), "/bin")}},
         "Failed to create new bin directory: " + kRefused},
        {"move_plugin", {{"pluginId", id}, {"destinationPath", with_nul(at_home("Documents"), "/x")}},
         "Failed to create destination directory: " + kRefused},
        {"archive_plugins", {{"pluginIds", {id}}, {"archivePath", with_nul(at_home("Documents"), "/x")}},
         "Failed to create archive directory: " + kRefused},
        {"reveal_in_finder", {{"path", with_nul(at_home("Documents"), "/x")}}, "Failed to reveal in Finder: " + kRefused},
    };
    // Checked after each command, so a failure points at the one command that touched something.
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.command, c.args).error(), c.error) << c.command;
        expect_untouched();
    }
    // Documents gains no folder named bin or x from a truncated path. It holds only the fixture's
    // precious folder and vosterly.bin.
    EXPECT_EQ(names_in(at_home("Documents")), (std::vector<std::string>{"precious", "vosterly.bin"}));
}

TEST_F(NulPaths, ABinFolderHoldingANulIsNeverTheFolderBeforeIt) {
    // Saving is not refused: the setting stores the text as given. The refusal comes only when a
    // command tries to create the bin from it.
    ASSERT_TRUE(call("save_bin_path_setting", {{"binPath", with_nul(at_home("Documents"), "/bin")}}).ok());
    for (const char* command : {"get_bin_stats_command", "empty_bin_command"}) {
        EXPECT_EQ(call(command).error(), "Failed to create bin directory: " + kRefused) << command;
    }
    // The bulk delete names the bundle it could not move and nests the bin-creation refusal inside
    // its own message.
    EXPECT_EQ(call("delete_plugins_bulk", {{"pluginIds", {make_plugin_id(comp)}}}).error(),
              "Failed to move " + comp + " to bin: Failed to create bin directory: " + kRefused);
    expect_untouched();
}

TEST_F(NulPaths, UndoingAMoveRefusesIt) {
    write_file(at_home("Moved/Bar.vst3/x"), "bar");
    make_dirs(at_home("Back"));
    // Before the NUL, new_path names the existing Moved folder. An undo that read only that part
    // would move the whole folder back to Back/Bar.vst3.
    auto logged = call("log_action", {{"actionType", "move"},
                                      {"description", "d"},
                                      {"data", {{"original_path", at_home("Back/Bar.vst3")},
                                                {"new_path", with_nul(at_home("Moved"), "/Bar.vst3")}}},
                                      {"canUndo", true}});
    ASSERT_TRUE(logged.ok()) << logged.error();
    EXPECT_EQ(call("undo_action", {{"actionId", logged.value()["id"]}}).error(), "Failed to undo move: " + kRefused);
    // The bundle stays where it was and Back stays empty. The log still holds its single entry, so
    // the failed undo neither dropped nor added one.
    EXPECT_EQ(read_file(at_home("Moved/Bar.vst3/x")), "bar");
    EXPECT_EQ(names_in(at_home("Back")), std::vector<std::string>{});
    EXPECT_EQ(call("get_action_log").value()["entries"].size(), 1u);
}

}  // namespace
}  // namespace vosterly
