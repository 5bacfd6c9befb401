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

TEST_F(MissingBundles, GoneSinceItWasListed) {
    make_dirs(vst3 + "/Gone.vst3");
    const std::string gone = vst3 + "/Gone.vst3";
    const std::string id = store_plugin(gone, "Gone");
    cache_now();
    std::filesystem::remove_all(gone);
    expect_refused_everywhere(id, gone, "Plugin not found at " + gone, "Plugin not found at " + gone);
}

}  // namespace
}  // namespace vosterly
