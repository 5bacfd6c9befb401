// vosterly-serve ended with SIGKILL in the middle of moving a plug-in into a folder it scans:
// while the copy is being made, and while the original is being removed. The tool it was
// running ends with it, exactly one whole bundle is left, and after the next start and refresh
// the plug-in is listed once, where that bundle is, with the note, rating and tag the user gave it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "helpers/held_tool.hpp"
#include "helpers/library_rows.hpp"
#include "helpers/served_program.hpp"
#include "support/eventually.hpp"
#include "support/fake_tools.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

namespace vosterly::test {
namespace {

namespace fs = std::filesystem;

// The entries of a folder, whole bundles and anything else.
std::set<std::string> entries_in(const fs::path& folder) {
    std::set<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
}

TEST(ServedMoveKill, AKillAtAnyMomentLeavesOneWholeBundleListedWithTheUsersData) {
    struct Case {
        const char* moment;
        const char* tool;  // the fake that stops half-way through its work and waits to be killed
        bool lands_at_destination;
    };
    for (const Case& c : {Case{"during the copy", "cp", false}, Case{"during the removal", "rm", true}}) {
        SCOPED_TRACE(c.moment);
        TempHome home;
        FakeTools tools;
        const fs::path vst3 = home.path() / "Library/Audio/Plug-Ins/VST3";
        const fs::path moved = home.path() / "Moved";
        const fs::path source = vst3 / "Comp.vst3";
        write_file((source / "Contents/Info.plist").string(), "<plist/>");
        write_file((source / "Contents/mark").string(), "comp");
        fs::create_directories(moved);
        // The held run does part of the job first (a copy's first file, a removal's first folder),
        // so that the kill leaves that much behind.
        const std::string part = std::string(c.tool) == "cp" ? "mkdir -p \"$4/Contents\"; echo part > \"$4/Contents/part\""
                                                             : "/bin/rm -rf -- \"$3/Contents\"";
        HeldTool tool(tools, c.tool, 1, part);

        ServedProgram serve(home.path().string());
        ASSERT_TRUE(serve.ready()) << serve.why_not();
        serve.ok("save_custom_folders_setting", {{"customFolders", {moved.string()}}});
        const Json scanned = serve.ok("scan_plugins", {{"forceRescan", true}});
        ASSERT_EQ(scanned["plugins"].size(), 1u) << scanned;
        const std::string id = scanned["plugins"][0]["id"];
        serve.ok("update_plugin_notes", {{"pluginId", id}, {"notes", "keep me"}});
        serve.ok("update_plugin_rating", {{"pluginId", id}, {"rating", 4}});
        std::string favourite;
        const Json tags = serve.ok("get_tags", Json::object());
        for (const Json& tag : tags["tags"])
            if (tag["name"] == "Favorite") favourite = tag["id"];
        serve.ok("add_tag_to_plugin", {{"pluginId", id}, {"tagId", favourite}});

        ASSERT_TRUE(kill_while_held(serve, tool, "move_plugin", {{"pluginId", id}, {"destinationPath", moved.string()}}))
            << "the move never reached its " << c.tool;
        // The tool the host was running ends with it.
        EXPECT_TRUE(eventually([&] { return tool.run_ended(); })) << "the " << c.tool << " outlived its host";

        // The next host finishes or undoes the move, and its refresh lists the one bundle once.
        serve.restart();
        ASSERT_TRUE(serve.ready()) << serve.why_not();
        serve.ok("refresh_plugins", Json::object());
        const Json stored = serve.ok("refresh_plugins_from_db", Json::object());
        const fs::path whole = c.lands_at_destination ? moved / "Comp.vst3" : source;
        ASSERT_EQ(stored["plugins"].size(), 1u) << stored;
        const Json& plugin = stored["plugins"][0];
        EXPECT_EQ(plugin["path"], whole.string());
        EXPECT_EQ(plugin["id"], id);
        EXPECT_EQ(plugin["tags"], Json::array({"Favorite"}));
        EXPECT_EQ(library_rows(home.path(), "SELECT user_notes, user_rating FROM plugins WHERE id = '" + id + "'"),
                  std::vector<std::string>{"keep me|4"});
        EXPECT_EQ(read_file((whole / "Contents/mark").string()), "comp");
        const auto expected_moved = c.lands_at_destination ? std::set<std::string>{"Comp.vst3"} : std::set<std::string>{};
        const auto expected_vst3 = c.lands_at_destination ? std::set<std::string>{} : std::set<std::string>{"Comp.vst3"};
        EXPECT_EQ(entries_in(moved), expected_moved);
        EXPECT_EQ(entries_in(vst3), expected_vst3);
    }
}

}  // namespace
}  // namespace vosterly::test
