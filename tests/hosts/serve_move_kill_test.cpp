// vosterly-serve ended with SIGKILL in the middle of moving a plug-in into a folder it scans:
// while the copy is being made, and while the original is being removed. The tool it was
// running ends with it, exactly one whole bundle is left, and after the next start and refresh
// the plug-in is listed once, where that bundle is, with the note, rating and tag the user gave it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "helpers/served_program.hpp"
#include "support/fake_tools.hpp"
#include "support/http_client.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether the process is gone (a zombie no one has reaped yet counts as gone).
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state = line.find(") ");
    return state != std::string::npos && line[state + 2] == 'Z';
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

// The vst3 bundles under the folder, whole ones (holding their mark) and others.
std::set<std::string> bundles_in(const fs::path& folder) {
    std::set<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
}

std::string note_of(const fs::path& home, const std::string& id) {
    const std::string database = (home / "Library/Application Support/Vosterly/vosterly.db").string();
    sqlite3* db = nullptr;
    std::string out = "no row";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT user_notes, user_rating FROM plugins WHERE id = ?1", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        if (statement && sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* note = sqlite3_column_text(statement, 0);
            out = std::string(note ? reinterpret_cast<const char*>(note) : "NULL") + "|" +
                  std::to_string(sqlite3_column_int(statement, 1));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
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
        const fs::path armed = tools.folder() / "armed", pid_file = tools.folder() / "pid";
        // Armed once: it does part of the job (a copy's first file, a removal's first folder),
        // says who it is and waits; disarmed, it is the real tool.
        const std::string part = std::string(c.tool) == "cp" ? "mkdir -p \"$4/Contents\"; echo part > \"$4/Contents/part\""
                                                             : "/bin/rm -rf -- \"$3/Contents\"";
        const std::string only_for = std::string(c.tool) == "cp" ? "" : " && [ \"$3\" = '" + source.string() + "' ]";
        tools.add(c.tool, "if [ -e '" + armed.string() + "' ]" + only_for + "; then rm -f '" + armed.string() +
                              "'; " + part + "; echo $$ > '" + pid_file.string() + ".part'; mv '" + pid_file.string() +
                              ".part' '" + pid_file.string() + "'; exec sleep 600; fi; exec /bin/" + c.tool + " \"$@\"");

        std::string id;
        std::optional<pid_t> tool_pid;
        {
            ServedProgram serve(home.path().string());
            ASSERT_TRUE(serve.ready()) << serve.why_not();
            ASSERT_TRUE(serve.post("save_custom_folders_setting", {{"customFolders", {moved.string()}}}).contains("ok"));
            const Json scanned = serve.post("scan_plugins", {{"forceRescan", true}});
            ASSERT_EQ(scanned["ok"]["plugins"].size(), 1u) << scanned;
            id = scanned["ok"]["plugins"][0]["id"];
            ASSERT_TRUE(serve.post("update_plugin_notes", {{"pluginId", id}, {"notes", "keep me"}}).contains("ok"));
            ASSERT_TRUE(serve.post("update_plugin_rating", {{"pluginId", id}, {"rating", 4}}).contains("ok"));
            const Json tags = serve.post("get_tags", Json::object());
            std::string favourite;
            for (const Json& tag : tags["ok"]["tags"])
                if (tag["name"] == "Favorite") favourite = tag["id"];
            ASSERT_TRUE(serve.post("add_tag_to_plugin", {{"pluginId", id}, {"tagId", favourite}}).contains("ok"));

            std::ofstream(armed).put('\n');
            // Never answered: the host is killed first.
            std::thread move([&, port = serve.port(), token = serve.token()] {
                HttpClient client("127.0.0.1", port);
                client.set_read_timeout(60s);
                (void)client.post("/ipc/move_plugin", {{"X-Vosterly-Token", token}},
                                  to_compact_json(Json{{"pluginId", id}, {"destinationPath", moved.string()}}),
                                  "application/json");
            });
            for (int waited = 0; !fs::exists(pid_file) && waited < 600; ++waited) std::this_thread::sleep_for(50ms);
            if (fs::exists(pid_file)) tool_pid = std::stoi(slurp(pid_file));
            serve.process().signal(SIGKILL);
            EXPECT_EQ(serve.process().wait_exit(20s), 128 + SIGKILL);
            move.join();
        }
        ASSERT_TRUE(tool_pid.has_value()) << "the move never reached its " << c.tool;
        // The tool the host was running ends with it.
        bool gone = process_gone(*tool_pid);
        for (int waited = 0; !gone && waited < 400; ++waited) {
            std::this_thread::sleep_for(50ms);
            gone = process_gone(*tool_pid);
        }
        if (!gone) ::kill(*tool_pid, SIGKILL);
        EXPECT_TRUE(gone) << "the " << c.tool << " outlived its host";

        // The next host finishes or undoes the move, and its refresh lists the one bundle once.
        ServedProgram next(home.path().string());
        ASSERT_TRUE(next.ready()) << next.why_not();
        const Json refreshed = next.post("refresh_plugins", Json::object());
        ASSERT_TRUE(refreshed.contains("ok")) << refreshed;
        const Json stored = next.post("refresh_plugins_from_db", Json::object());
        const fs::path whole = c.lands_at_destination ? moved / "Comp.vst3" : source;
        ASSERT_EQ(stored["ok"]["plugins"].size(), 1u) << stored;
        const Json& plugin = stored["ok"]["plugins"][0];
        EXPECT_EQ(plugin["path"], whole.string());
        EXPECT_EQ(plugin["id"], id);
        EXPECT_EQ(plugin["tags"], Json::array({"Favorite"}));
        EXPECT_EQ(note_of(home.path(), id), "keep me|4");
        EXPECT_EQ(read_file((whole / "Contents/mark").string()), "comp");
        const auto expected_moved = c.lands_at_destination ? std::set<std::string>{"Comp.vst3"} : std::set<std::string>{};
        const auto expected_vst3 = c.lands_at_destination ? std::set<std::string>{} : std::set<std::string>{"Comp.vst3"};
        EXPECT_EQ(bundles_in(moved), expected_moved);
        EXPECT_EQ(bundles_in(vst3), expected_vst3);
        next.process().signal(SIGTERM);
        (void)next.process().wait_exit(20s);
    }
}

}  // namespace
}  // namespace vosterly::test
