// vosterly-serve ended with SIGKILL while the administrator's batch moves a plug-in out of or
// into "/Library/": the batch's shell goes on without the host, as the system's own does. The
// next host settles the move as it settles a plain one: the row follows a bundle that arrived,
// or the move is undone, and nothing the batch made is left looking like a plug-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "helpers/held_tool.hpp"
#include "helpers/library_rows.hpp"
#include "helpers/served_program.hpp"
#include "support/eventually.hpp"
#include "support/fake_tools.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/private_library.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

namespace vosterly::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entries_in(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) out.insert(entry.path().filename().string());
    return out;
}

TEST(ServedAdministratorMoveKill, TheNextStartSettlesWhatTheBatchDidAfterTheHostWasGone) {
    struct Case {
        const char* moment;
        bool from_library;  // out of "/Library/" into "~/Moved", else into "/Library/" from the user's folder
        const char* tool;   // the batch's tool held at its first run
        const char* part;   // what it does before it waits
        bool arrives;       // whether the bundle ends at the destination
    };
    const Case cases[] = {
        // The batch's last step, its removal of the original, done: the batch got to its end.
        {"out of /Library, the batch run to its end", true, "rm", "/bin/rm \"$@\"", true},
        // Its copy half made: the batch removes it again and stops.
        {"into /Library, the batch stopped in its copy", false, "cp",
         "mkdir -p \"$4/Contents\"; echo part > \"$4/Contents/part\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        TempHome home;
        PrivateLibrary library;
        FakeTools tools;  // first on PATH for the hosts started below, and for the batch's shell
        if (::geteuid() != 0) GTEST_SKIP() << "not root: the stand-in would ask through the desktop's prompt";
        if (!library.ready()) GTEST_SKIP() << library.why_not();
        const fs::path system_vst3 = "/Library/Audio/Plug-Ins/VST3";
        const fs::path user_vst3 = home.path() / "Library/Audio/Plug-Ins/VST3";
        const fs::path moved = home.path() / "Moved";
        const fs::path from_folder = c.from_library ? system_vst3 : user_vst3;
        const fs::path into_folder = c.from_library ? moved : system_vst3;
        const fs::path source = from_folder / "Comp.vst3";
        const fs::path destination = into_folder / "Comp.vst3";
        write_file((source / "Contents/mark").string(), "comp");
        fs::create_directories(into_folder);

        ServedProgram serve(home.path().string());
        ASSERT_TRUE(serve.ready()) << serve.why_not();
        serve.ok("save_custom_folders_setting", {{"customFolders", {moved.string()}}});
        const Json scanned = serve.ok("scan_plugins", {{"forceRescan", true}});
        ASSERT_EQ(scanned["plugins"].size(), 1u) << scanned;
        const std::string id = scanned["plugins"][0]["id"];
        serve.ok("update_plugin_notes", {{"pluginId", id}, {"notes", "keep me"}});

        HeldTool tool(tools, c.tool, 1, c.part);
        ASSERT_TRUE(kill_while_held(serve, tool, "move_plugin", {{"pluginId", id}, {"destinationPath", into_folder.string()}}))
            << "the batch never reached its " << c.tool;
        // The batch goes on without the host, to the end of its own clean-up: nothing but the
        // bundle is left in either folder.
        const std::set<std::string> bundle{"Comp.vst3"};
        const std::set<std::string> none{};
        EXPECT_TRUE(eventually([&] {
            return tool.run_ended() && entries_in(from_folder) == (c.arrives ? none : bundle) &&
                   entries_in(into_folder) == (c.arrives ? bundle : none);
        })) << "from: " << entries_in(from_folder).size() << ", into: " << entries_in(into_folder).size();

        serve.restart();
        ASSERT_TRUE(serve.ready()) << serve.why_not();
        serve.ok("refresh_plugins", Json::object());
        const Json stored = serve.ok("refresh_plugins_from_db", Json::object());
        ASSERT_EQ(stored["plugins"].size(), 1u) << stored;
        const fs::path whole = c.arrives ? destination : source;
        EXPECT_EQ(stored["plugins"][0]["path"], whole.string());
        EXPECT_EQ(stored["plugins"][0]["id"], id);
        EXPECT_EQ(library_rows(home.path(), "SELECT user_notes FROM plugins WHERE id = '" + id + "'"),
                  std::vector<std::string>{"keep me"});
        EXPECT_EQ(read_file((whole / "Contents/mark").string()), "comp");
        EXPECT_EQ(library_rows(home.path(), "SELECT COUNT(*) FROM pending_moves"), std::vector<std::string>{"0"});
    }
}

}  // namespace
}  // namespace vosterly::test
