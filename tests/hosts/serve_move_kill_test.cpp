// vosterly-serve ended with SIGKILL in the middle of moving a plug-in into a folder it scans,
// at moments held by a stand-in for the tool it runs there, and at the one moment no tool runs
// (the copy renamed into place, the row not yet followed), held by another program keeping the
// library's write lock. The tool it was running ends with it. Between the kill and the next
// start the user may change the machine: put a bundle of their own at the destination, replace
// its folder, unplug its drive, reinstall a newer version, remove the copy. The next start acts
// only on what the move made or started from, and the plug-in is listed once, where its whole
// bundle is, with the note, rating and tag the user gave it; what is the user's stays as it is.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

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
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) out.insert(entry.path().filename().string());
    return out;
}

using Entries = std::set<std::string>;

// A plug-in in the user's VST3 folder with a note, a rating and a tag, served by a host that
// also scans "~/Moved".
struct KeptPlugin {
    TempHome home;
    FakeTools tools;  // first on PATH for the hosts started below
    const fs::path vst3 = home.path() / "Library/Audio/Plug-Ins/VST3";
    const fs::path moved = home.path() / "Moved";
    const fs::path source = vst3 / "Comp.vst3";
    const fs::path destination = moved / "Comp.vst3";
    std::unique_ptr<ServedProgram> serve;
    std::string id;

    void start(const std::string& bundle_name = "Comp.vst3") {
        const fs::path bundle = vst3 / bundle_name;
        write_file((bundle / "Contents/Info.plist").string(), "<plist/>");
        write_file((bundle / "Contents/mark").string(), "comp");
        fs::create_directories(moved);
        serve = std::make_unique<ServedProgram>(home.path().string());
        ASSERT_TRUE(serve->ready()) << serve->why_not();
        serve->ok("save_custom_folders_setting", {{"customFolders", {moved.string()}}});
        const Json scanned = serve->ok("scan_plugins", {{"forceRescan", true}});
        ASSERT_EQ(scanned["plugins"].size(), 1u) << scanned;
        id = scanned["plugins"][0]["id"];
        serve->ok("update_plugin_notes", {{"pluginId", id}, {"notes", "keep me"}});
        serve->ok("update_plugin_rating", {{"pluginId", id}, {"rating", 4}});
        std::string favourite;
        const Json tags = serve->ok("get_tags", Json::object());
        for (const Json& tag : tags["tags"])
            if (tag["name"] == "Favorite") favourite = tag["id"];
        serve->ok("add_tag_to_plugin", {{"pluginId", id}, {"tagId", favourite}});
    }

    Json move_body() const { return {{"pluginId", id}, {"destinationPath", moved.string()}}; }

    // The next host, and its refresh.
    void restart() {
        serve->restart();
        ASSERT_TRUE(serve->ready()) << serve->why_not();
        serve->ok("refresh_plugins", Json::object());
    }

    // The plug-in is listed once, at `where`, under its id, with what the user stored on it and
    // the standard-folder flag of that place; the whole bundle is there.
    void expect_listed_at(const fs::path& where, bool standard) {
        const Json stored = serve->ok("refresh_plugins_from_db", Json::object());
        int listed = 0;
        for (const Json& plugin : stored["plugins"]) {
            if (plugin["id"] != id) continue;
            ++listed;
            EXPECT_EQ(plugin["path"], where.string());
            EXPECT_EQ(plugin["tags"], Json::array({"Favorite"}));
            EXPECT_EQ(plugin["is_standard_location"], standard);
        }
        EXPECT_EQ(listed, 1) << stored;
        EXPECT_EQ(library_rows(home.path(),
                               "SELECT user_notes, user_rating, is_standard_location FROM plugins WHERE id = '" + id + "'"),
                  std::vector<std::string>{std::string("keep me|4|") + (standard ? "1" : "0")});
        EXPECT_EQ(read_file((where / "Contents/mark").string()), "comp");
    }
};

// What a held run of `cp` or `rm` leaves behind before it waits: a copy's first file, a
// removal's first folder.
const std::string kPartOfTheCopy = "mkdir -p \"$4/Contents\"; echo part > \"$4/Contents/part\"";
const std::string kPartOfTheRemoval = "/bin/rm -rf -- \"$3/Contents\"";

TEST(ServedMoveKill, AKillAtAnyMomentIsSettledOnlyOnWhatTheMoveMade) {
    struct Case {
        const char* moment;
        const char* tool;  // the stand-in that stops at its first run and waits to be killed
        std::string part;  // what it does before it waits
        // What the user does before the next start, and what puts it right again before the
        // start after (the move is then still to settle).
        std::function<void(KeptPlugin&)> meanwhile;
        std::function<void(KeptPlugin&)> put_right;
        bool lands_at_destination = false;
        Entries in_vst3, in_moved;  // at the end, the move settled
    };
    auto user_bundle_at_destination = [](KeptPlugin& p) {
        write_file((p.destination / "Contents/mark").string(), "the user's own");
    };
    auto away = [](KeptPlugin& p) { fs::rename(p.moved, p.home.path() / "Unplugged"); };
    auto back = [](KeptPlugin& p) {
        fs::remove(p.moved);
        fs::rename(p.home.path() / "Unplugged", p.moved);
    };
    const Case cases[] = {
        {"during the copy", "cp", kPartOfTheCopy, {}, {}, false, {"Comp.vst3"}, {}},
        {"during the removal", "rm", kPartOfTheRemoval, {}, {}, true, {}, {"Comp.vst3"}},
        {"during the copy, the user's own bundle then put at the destination", "cp", kPartOfTheCopy,
         user_bundle_at_destination, {}, false, {"Comp.vst3"}, {"Comp.vst3"}},
        {"during the copy, the destination's drive then unplugged", "cp", kPartOfTheCopy, away, back, false,
         {"Comp.vst3"}, {}},
        {"during the copy, the destination folder then replaced by a file", "cp", kPartOfTheCopy,
         [away](KeptPlugin& p) {
             away(p);
             write_file(p.moved.string(), "a file");
         },
         back, false, {"Comp.vst3"}, {}},
        {"during the copy, the destination folder then a loop of links", "cp", kPartOfTheCopy,
         [away](KeptPlugin& p) {
             away(p);
             fs::create_directory_symlink(p.moved, p.moved);
         },
         back, false, {"Comp.vst3"}, {}},
        {"before the removal, a newer version then reinstalled at the original place", "rm", "",
         [](KeptPlugin& p) {
             fs::remove_all(p.source);
             write_file((p.source / "Contents/mark").string(), "newer");
         },
         {}, true, {"Comp.vst3"}, {"Comp.vst3"}},
        {"after the row followed, the copy then removed by the user", "rm", "",
         [](KeptPlugin& p) { fs::remove_all(p.destination); }, {}, false, {"Comp.vst3"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        KeptPlugin p;
        p.start();
        if (::testing::Test::HasFatalFailure()) return;
        HeldTool tool(p.tools, c.tool, 1, c.part);
        ASSERT_TRUE(kill_while_held(*p.serve, tool, "move_plugin", p.move_body()))
            << "the move never reached its " << c.tool;
        // The tool the host was running ends with it.
        EXPECT_TRUE(eventually([&] { return tool.run_ended(); })) << "the " << c.tool << " outlived its host";
        if (c.meanwhile) c.meanwhile(p);

        p.restart();
        if (::testing::Test::HasFatalFailure()) return;
        if (c.put_right) {
            // Nothing could be told at the destination: the plug-in is where it was, and the move
            // waits for the next start.
            p.expect_listed_at(p.source, true);
            p.serve->kill();  // gone before the next one starts on the same library
            c.put_right(p);
            p.restart();
            if (::testing::Test::HasFatalFailure()) return;
        }
        p.expect_listed_at(c.lands_at_destination ? p.destination : p.source, !c.lands_at_destination);
        EXPECT_EQ(entries_in(p.vst3), c.in_vst3);
        EXPECT_EQ(entries_in(p.moved), c.in_moved);
        if (c.in_moved.contains("Comp.vst3") && !c.lands_at_destination) {
            EXPECT_EQ(read_file((p.destination / "Contents/mark").string()), "the user's own");
        }
        if (c.in_vst3.contains("Comp.vst3") && c.lands_at_destination) {
            EXPECT_EQ(read_file((p.source / "Contents/mark").string()), "newer");
        }
        // Settled: nothing is left to do at a later start.
        EXPECT_EQ(library_rows(p.home.path(), "SELECT COUNT(*) FROM pending_moves"), std::vector<std::string>{"0"});
    }
}

// No tool runs between the copy renamed into place and the row following it: another program
// holding the library's write lock holds the host there, and the kill comes while the copy is in
// place and the row still names the original.
TEST(ServedMoveKill, AKillBetweenTheCopyInPlaceAndTheRowIsFinishedWithTheRowFollowing) {
    KeptPlugin p;
    p.start();
    if (::testing::Test::HasFatalFailure()) return;
    HeldTool cp(p.tools, "cp", 1, "/bin/cp \"$@\"", HeldTool::Then::succeeds);
    std::thread call([&] { p.serve->call("move_plugin", p.move_body()); });
    ASSERT_TRUE(cp.wait_held()) << "the move never reached its cp";
    sqlite3* other = nullptr;
    const std::string library = (p.home.path() / "Library/Application Support/Vosterly/vosterly.db").string();
    ASSERT_EQ(sqlite3_open(library.c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 60000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    cp.release();
    const bool placed = eventually([&] { return fs::exists(p.destination); });
    p.serve->kill();
    call.join();
    ASSERT_TRUE(placed) << "the copy never came into place";
    // The host never got the lock: the row still names the original.
    std::string row;
    sqlite3_exec(
        other, ("SELECT path FROM plugins WHERE id = '" + p.id + "'").c_str(),
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0] ? values[0] : "";
            return 0;
        },
        &row, nullptr);
    EXPECT_EQ(row, p.source.string());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    p.restart();
    if (::testing::Test::HasFatalFailure()) return;
    p.expect_listed_at(p.destination, false);
    EXPECT_EQ(entries_in(p.vst3), Entries{});
    EXPECT_EQ(entries_in(p.moved), Entries{"Comp.vst3"});
}

// Nothing of the user's beside a move is taken for the move's own: an entry at a name the
// staging copy once had stays, and a bundle whose name is as long as a name may be still moves.
TEST(ServedMove, KeepsTheUsersEntriesBesideItAndMovesABundleOfAnyNameThatFits) {
    const std::string longest = std::string(250 - 5, 'L') + ".vst3";
    for (const std::string& name : {std::string("Comp.vst3"), longest}) {
        SCOPED_TRACE(name.size());
        KeptPlugin p;
        p.start(name);
        if (::testing::Test::HasFatalFailure()) return;
        const fs::path users = p.moved / ("." + name + ".vosterly-copy");
        if (name.size() < 200) write_file((users / "keep").string(), "the user's");
        const Json moved = p.serve->post("move_plugin", p.move_body());
        EXPECT_EQ(moved, Json({{"ok", nullptr}}));
        p.serve->ok("refresh_plugins", Json::object());
        p.expect_listed_at(p.moved / name, false);
        EXPECT_EQ(entries_in(p.vst3), Entries{});
        if (name.size() < 200) {
            EXPECT_EQ(entries_in(p.moved), (Entries{"." + name + ".vosterly-copy", name}));
            EXPECT_EQ(read_file((users / "keep").string()), "the user's");
        } else {
            EXPECT_EQ(entries_in(p.moved), Entries{name});
        }
    }
}

}  // namespace
}  // namespace vosterly::test
