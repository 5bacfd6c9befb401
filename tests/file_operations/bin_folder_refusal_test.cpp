// Folders that must never be the bin: emptying a bin deletes every top-level entry of its
// folder and moving it moves every one, so the home folder, the library's own files and the
// plug-in folders are refused however their text is written, and nothing of theirs goes.
#include <gtest/gtest.h>

#include <filesystem>

#include "database/settings.hpp"
#include "helpers/file_ops_test.hpp"
#include "platform/home_folder.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
namespace fs = std::filesystem;

class BinFolderRefusal : public FileOpsTest {
protected:
    std::string bin = at_home("Documents/vosterly.bin");
    std::string database = at_home("Library/Application Support/Vosterly/vosterly.db");
    std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    std::string custom = at_home("Music/My Plugins");
    std::string configured = at_home("Studio/VST3");

    void SetUp() override {
        FileOpsTest::SetUp();
        ASSERT_TRUE(call("save_bin_path_setting", {{"binPath", bin}}).ok());
        write_file(bin + "/20240101_000000_Old.vst3/Contents/x", "binned");
        write_file(vst3 + "/Comp.vst3/Contents/x", "plug-in");
        write_file(custom + "/Custom.vst3/Contents/x", "custom");
        write_file(configured + "/Typed.vst3/Contents/x", "typed");
        ASSERT_TRUE(call("save_custom_folders_setting", {{"customFolders", {custom}}}).ok());
        ASSERT_TRUE(call("save_plugin_paths_setting", {{"pluginPaths", {"~/Studio/VST3"}}}).ok());
        ASSERT_TRUE(call("save_plugin_path_types_setting", {{"pluginPathTypes", {{"~/Studio/VST3", "vst3"}}}}).ok());
        make_symlink(home.path().string(), at_home("Links/home"));
        make_symlink(vst3, at_home("Links/vst3"));
        make_symlink(custom, at_home("Links/custom"));
        ASSERT_TRUE(fs::exists(database));
    }

    // Everything the refused folders hold, as it was before.
    void expect_nothing_lost(const std::string& text) {
        EXPECT_TRUE(fs::exists(database)) << text;
        EXPECT_EQ(read_file(vst3 + "/Comp.vst3/Contents/x"), "plug-in") << text;
        EXPECT_EQ(read_file(custom + "/Custom.vst3/Contents/x"), "custom") << text;
        EXPECT_EQ(read_file(configured + "/Typed.vst3/Contents/x"), "typed") << text;
        EXPECT_EQ(read_file(bin + "/20240101_000000_Old.vst3/Contents/x"), "binned") << text;
    }
};

TEST_F(BinFolderRefusal, EveryWayOfNamingAProtectedFolderIsRefusedAndNothingOfItGoes) {
    const std::string home_text = home.path().string();
    // Folders outside the test's own home are only offered to the commands that refuse a new
    // folder, and only while each refusal holds: a test must never empty "/" or move into it.
    for (const std::string& text : {std::string("/"), home_text + "/..", home_text + "/../"}) {
        auto saved = call("save_bin_path_setting", {{"binPath", text}});
        ASSERT_FALSE(saved.ok()) << text;
        EXPECT_TRUE(saved.error().starts_with("Failed to save setting: " + text + " cannot be the bin: ")) << saved.error();
        auto moved = call("move_bin_command", {{"newPath", text}});
        ASSERT_FALSE(moved.ok()) << text;
        EXPECT_TRUE(moved.error().starts_with("Failed to move bin: " + text + " cannot be the bin: ")) << moved.error();
        expect_nothing_lost(text);
    }
    EXPECT_EQ(get_setting("binPath").value_or(""), bin);

    const std::string refused_texts[] = {
        "~/",
        home_text,
        home_text + "/",
        home_text + "/Documents/..",
        home_text + "//Documents/../",
        at_home("Links/home"),
        at_home("Library"),
        at_home("Library/Application Support"),
        at_home("Library/Application Support/Vosterly"),
        "~/Library/Application Support/Vosterly/",
        vst3,
        "~/Library/Audio/Plug-Ins/VST3/",
        at_home("Library/Audio/Plug-Ins"),
        at_home("Links/vst3"),
        custom,
        at_home("Links/custom"),
        at_home("Music"),
        configured,
        "~/Studio",
    };
    for (const std::string& text : refused_texts) {
        auto saved = call("save_bin_path_setting", {{"binPath", text}});
        ASSERT_FALSE(saved.ok()) << text;
        EXPECT_TRUE(saved.error().starts_with("Failed to save setting: " + text + " cannot be the bin: "))
            << saved.error();
        EXPECT_EQ(get_setting("binPath").value_or(""), bin) << text;

        auto moved = call("move_bin_command", {{"newPath", text}});
        ASSERT_FALSE(moved.ok()) << text;
        EXPECT_TRUE(moved.error().starts_with("Failed to move bin: " + text + " cannot be the bin: "))
            << moved.error();
        expect_nothing_lost(text);

        // A value stored before such folders were refused: emptying it is refused...
        ASSERT_TRUE(save_setting("binPath", text));
        // (Saved again unchanged, as the page saves all settings together, it stays as it is.)
        EXPECT_TRUE(call("save_bin_path_setting", {{"binPath", text}}).ok()) << text;
        auto emptied = call("empty_bin_command");
        ASSERT_FALSE(emptied.ok()) << text;
        EXPECT_TRUE(emptied.error().starts_with("Failed to empty bin: ")) << emptied.error();
        EXPECT_NE(emptied.error().find(" cannot be the bin: "), std::string::npos) << emptied.error();
        expect_nothing_lost(text);
        // ...and moving away from it takes none of its entries along, so the page can store a
        // proper bin in its place.
        auto away = call("move_bin_command", {{"newPath", "~/Elsewhere/bin"}});
        ASSERT_TRUE(away.ok()) << text << ": " << away.error();
        EXPECT_EQ(names_in(at_home("Elsewhere/bin")), std::vector<std::string>{}) << text;
        expect_nothing_lost(text);
        ASSERT_TRUE(save_setting("binPath", bin));
    }
}

// The machine's own plug-in folders: only saving is tried, which makes no folder, so that
// nothing is made under the real /Library even if the refusal were lost.
TEST_F(BinFolderRefusal, TheSystemsPluginFoldersAreRefusedToo) {
    for (const std::string text : {"/Library/Audio/Plug-Ins/VST3", "/Library/Audio/Plug-Ins/Components/",
                                   "/Library/Application Support/Avid/Audio/Plug-Ins", "/Library"}) {
        auto saved = call("save_bin_path_setting", {{"binPath", text}});
        ASSERT_FALSE(saved.ok()) << text;
        EXPECT_TRUE(saved.error().starts_with("Failed to save setting: " + text + " cannot be the bin: it is the plug-in folder "))
            << saved.error();
    }
    EXPECT_EQ(get_setting("binPath").value_or(""), bin);
}

TEST_F(BinFolderRefusal, OrdinaryFoldersStayAllowed) {
    for (const std::string& text : {std::string("~/Trash/vosterly.bin"), at_home("Documents/Other bin"),
                                    at_home("Studio/Bin")}) {
        auto moved = call("move_bin_command", {{"newPath", text}});
        ASSERT_TRUE(moved.ok()) << text << ": " << moved.error();
        ASSERT_TRUE(call("save_bin_path_setting", {{"binPath", text}}).ok()) << text;
        bin = expand_home(text);
        EXPECT_EQ(names_in(bin), std::vector<std::string>{"20240101_000000_Old.vst3"}) << text;
    }
    auto emptied = call("empty_bin_command");
    ASSERT_TRUE(emptied.ok()) << emptied.error();
    EXPECT_EQ(emptied.json(), Json(1));
}

}  // namespace
}  // namespace vosterly
