// A command given a plug-in whose bundle is not at its stored path (gone, or in a folder whose
// name on disk is not UTF-8, so the path text names nothing) says so and changes nothing,
// instead of reporting done what a tool did to nothing. The toggles find nothing at such a
// path: the single one says no file matches, the bulk one passes over it and toggles the rest.
#include <gtest/gtest.h>

#include <map>

#include "helpers/file_ops_test.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "text/path_text.hpp"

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

    // Every command but the toggles that acts on the plug-in's stored path answers `missing`.
    void expect_refused_everywhere(const std::string& id, const std::string& path, const std::string& missing) {
        const std::vector<std::string> folder_before = names_in(vst3);
        struct Case {
            const char* command;
            Json args;
            std::string error;
        };
        const std::vector<Case> cases = {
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
    expect_refused_everywhere(id, listed, missing);
    EXPECT_EQ(read_file(vst3 + "/Odd\xff/Comp.vst3/Contents/mark"), "here all along");
}

// Nothing is at the text the scan lists such a plug-in by, so the toggles find nothing there:
// it stays as it is, and a selection holding it toggles its other plug-ins. (A bundle folder
// whose own name is not UTF-8 is not listed at all; a single-file plug-in is, by its extension.)
TEST_F(MissingBundles, TheTogglesFindNothingAtANameThatIsNotUtf8) {
    const std::string odd = "\xff", listed_odd = "\xEF\xBF\xBD";  // on disk, and as the scan lists it
    struct Case {
        const char* where;
        std::string enabled, listed_enabled, enabled_base;  // below vst3
        std::string disabled, listed_disabled;             // none: no disabled form is listed
    };
    const std::vector<Case> cases = {
        {"bundles in a folder whose name is not UTF-8", "Odd" + odd + "/Comp.vst3", "Odd" + listed_odd + "/Comp.vst3",
         "Comp", "Odd" + odd + "/Dim.vst3.disabled", "Odd" + listed_odd + "/Dim.vst3.disabled"},
        {"a single file named so itself", "Comp" + odd + ".vst3", "Comp" + listed_odd + ".vst3", "Comp" + listed_odd,
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string listed_folder = std::string(*parent_path(vst3 + "/" + c.listed_enabled));
        if (c.disabled.empty()) {
            write_file(vst3 + "/" + c.enabled, "a single-file plug-in");
        } else {
            make_simple_bundle(vst3 + "/" + c.enabled, "Comp", "com.acme.comp");
            make_simple_bundle(vst3 + "/" + c.disabled, "Dim", "com.acme.dim");
        }
        // The ids the page has: those of the scan.
        auto scanned = call("scan_plugins", {{"forceRescan", true}});
        ASSERT_TRUE(scanned.ok()) << scanned.error();
        const Json answer = scanned.value();
        std::map<std::string, std::string> id_at;
        for (const Json& plugin : answer["plugins"]) id_at[plugin["path"]] = plugin["id"];
        const std::string listed_on = vst3 + "/" + c.listed_enabled;
        ASSERT_TRUE(id_at.contains(listed_on)) << answer;
        const std::string odd_on = id_at[listed_on];
        cache_now();
        // The odd one with `on` toggled in bulk: only `on` changes, the odd one gets its warning.
        const auto toggle_with_on = [&](const std::string& id, bool enabled, const std::string& warning) {
            auto toggled = call("toggle_plugins_bulk", {{"pluginIds", {id, on}}, {"enabled", enabled}});
            ASSERT_TRUE(toggled.ok()) << toggled.error();
            EXPECT_EQ(toggled.value(), Json::array({on}));
            EXPECT_NE(diagnostics.find("[WARNING] " + warning + "\n"), std::string::npos) << diagnostics;
        };

        EXPECT_EQ(call("toggle_plugin", {{"pluginId", odd_on}, {"enabled", false}}).error(),
                  "No files found matching plugin name '" + c.enabled_base + "' in folder " + listed_folder);
        toggle_with_on(odd_on, false, "Plugin file does not exist: " + listed_on + ", skipping");
        EXPECT_TRUE(exists_at(vst3 + "/" + c.enabled));
        EXPECT_EQ(row_state(odd_on), listed_on + "|1|NULL");

        if (!c.disabled.empty()) {
            const std::string listed_off = vst3 + "/" + c.listed_disabled;
            ASSERT_TRUE(id_at.contains(listed_off)) << answer;
            const std::string odd_off = id_at[listed_off];
            EXPECT_EQ(call("toggle_plugin", {{"pluginId", odd_off}, {"enabled", true}}).error(),
                      "No files found matching plugin name 'Dim' in folder " + listed_folder);
            toggle_with_on(odd_off, true, "No disabled file found for plugin Dim in folder " + listed_folder);
            EXPECT_TRUE(exists_at(vst3 + "/" + c.disabled + "/Contents/Info.plist"));
            EXPECT_EQ(row_state(odd_off), listed_off + "|0|NULL");
        } else {
            ASSERT_TRUE(call("toggle_plugins_bulk", {{"pluginIds", {on}}, {"enabled", true}}).ok());
        }
        EXPECT_EQ(row_state(on), vst3 + "/On.vst3|1|NULL");  // disabled, then enabled again
        EXPECT_TRUE(exists_at(vst3 + "/On.vst3"));
    }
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
