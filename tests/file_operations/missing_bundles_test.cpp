// A command given a plug-in whose bundle is not at its stored path (gone, or in a folder whose
// name on disk is not UTF-8, so the path text names nothing) says so and changes nothing,
// instead of reporting done what a tool did to nothing.
#include <gtest/gtest.h>

#include "helpers/file_ops_test.hpp"
#include "plugin_scanner/scan_cache.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

class MissingBundles : public FileOpsTest {
protected:
    std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    std::string bin = at_home("Documents/vosterly.bin");
    std::string on, off;  // two plug-ins that are there, to go with the missing one in a selection

    void SetUp() override {
        FileOpsTest::SetUp();
        make_dirs(vst3 + "/On.vst3/Contents");
        make_dirs(vst3 + "/Off.vst3.disabled/Contents");
        on = store_plugin(vst3 + "/On.vst3", "On");
        off = store_plugin(vst3 + "/Off.vst3.disabled", "Off");
    }
    void cache_now() {
        ::testing::internal::CaptureStderr();
        clear_scan_cache();
        ASSERT_TRUE(get_or_scan_plugins());
        ::testing::internal::GetCapturedStderr();
    }

    // Every command that acts on the plug-in's stored path, with the text it must answer: for
    // the toggle of one plug-in `own_toggle_text`, for the others `missing`.
    void expect_refused_everywhere(const std::string& id, const std::string& path, const std::string& missing,
                                   const std::string& own_toggle_text) {
        const std::vector<std::string> folder_before = names_in(vst3);
        struct Case {
            const char* command;
            Json args;
            std::string error;
        };
        const std::vector<Case> cases = {
            {"toggle_plugin", {{"pluginId", id}, {"enabled", false}}, own_toggle_text},
            {"toggle_plugins_bulk", {{"pluginIds", {on, id}}, {"enabled", false}}, missing},
            {"toggle_plugins_bulk", {{"pluginIds", {off, id}}, {"enabled", true}}, missing},
            {"delete_plugin", {{"pluginId", id}}, missing},
            {"delete_plugins_bulk", {{"pluginIds", {on, id}}}, missing},
            {"move_plugin", {{"pluginId", id}, {"destinationPath", at_home("Moved")}}, missing},
            {"archive_plugins", {{"pluginIds", {on, id}}, {"archivePath", at_home("Archive")}}, missing},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command);
            EXPECT_EQ(call(c.command, c.args).error(), c.error);
            EXPECT_EQ(names_in(vst3), folder_before);
            EXPECT_EQ(names_in(bin), std::vector<std::string>{});
            EXPECT_FALSE(exists_at(at_home("Moved")));
            EXPECT_FALSE(exists_at(at_home("Archive")));
            EXPECT_EQ(row_state(id), path + "|1|NULL");
            EXPECT_EQ(row_state(on), vst3 + "/On.vst3|1|NULL");
            EXPECT_EQ(row_state(off), vst3 + "/Off.vst3.disabled|0|NULL");
        }
    }
};

TEST_F(MissingBundles, InAFolderWhoseNameIsNotUtf8) {
    write_file(vst3 + "/Odd\xff/Comp.vst3/Contents/mark", "here all along");
    const std::string folder = vst3 + "/Odd\xEF\xBF\xBD", listed = folder + "/Comp.vst3";  // the scan's text
    const std::string id = store_plugin(listed, "Comp");
    cache_now();
    const std::string missing =
        "Plugin not found at " + listed + ": the name of " + folder + " on disk is not valid UTF-8";
    expect_refused_everywhere(id, listed, missing, missing);
    EXPECT_EQ(read_file(vst3 + "/Odd\xff/Comp.vst3/Contents/mark"), "here all along");
}

// Gone since it was listed, the plug-in is what the commands that act on several pass over,
// and what an uninstall finds done; a command that would act on it alone says it is gone.
TEST_F(MissingBundles, GoneSinceItWasListed) {
    make_dirs(vst3 + "/Gone.vst3");
    const std::string gone = vst3 + "/Gone.vst3";
    const std::string id = store_plugin(gone, "Gone");
    cache_now();
    std::filesystem::remove_all(gone);

    EXPECT_EQ(call("toggle_plugin", {{"pluginId", id}, {"enabled", false}}).error(),
              "No files found matching plugin name 'Gone' in folder " + vst3);
    for (const char* command : {"move_plugin", "archive_plugins"}) {
        SCOPED_TRACE(command);
        const Json args = std::string(command) == "move_plugin"
                              ? Json{{"pluginId", id}, {"destinationPath", at_home("Moved")}}
                              : Json{{"pluginIds", {on, id}}, {"archivePath", at_home("Archive")}};
        EXPECT_EQ(call(command, args).error(), "Plugin not found at " + gone);
    }
    // Refused while nothing has moved, with the bin's own words for what is not there.
    EXPECT_EQ(call("delete_plugins_bulk", {{"pluginIds", {on, id}}}).error(),
              "Failed to move " + gone + " to bin: Path does not exist");
    EXPECT_EQ(names_in(bin), std::vector<std::string>{});
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"Off.vst3.disabled", "On.vst3"}));
    EXPECT_EQ(row_state(id), gone + "|1|NULL");

    // The rest of a selection is toggled; the gone one gets its warning and is left out.
    auto disabled = call("toggle_plugins_bulk", {{"pluginIds", {id, on}}, {"enabled", false}});
    EXPECT_EQ(disabled.value(), Json::array({on}));
    EXPECT_NE(diagnostics.find("[WARNING] Plugin file does not exist: " + gone + ", skipping\n"), std::string::npos)
        << diagnostics;
    auto enabled = call("toggle_plugins_bulk", {{"pluginIds", {id, off}}, {"enabled", true}});
    EXPECT_EQ(enabled.value(), Json::array({off}));
    EXPECT_NE(diagnostics.find("[WARNING] No disabled file found for plugin Gone in folder " + vst3 + "\n"),
              std::string::npos)
        << diagnostics;
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"Off.vst3", "On.vst3.disabled"}));
    EXPECT_EQ(row_state(id), gone + "|1|NULL");

    // Uninstalling what is gone is done: the row leaves the lists.
    auto deleted = call("delete_plugin", {{"pluginId", id}});
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_EQ(deleted.value(), Json(nullptr));
    EXPECT_TRUE(row_state(id).starts_with(gone + "|1|2")) << row_state(id);
    EXPECT_EQ(names_in(bin), std::vector<std::string>{});
}

}  // namespace
}  // namespace vosterly
