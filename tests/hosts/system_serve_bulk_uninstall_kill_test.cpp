// vosterly-serve ended with SIGKILL in the middle of a bulk uninstall, inside the administrator
// batch that carries its "/Library/" plug-ins to the bin: the user plug-ins and the first system
// ones are in the bin, the rest still installed. No row is left listed for a bundle in the bin,
// and the next host lists exactly what is still installed, under the ids the page held.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "helpers/child_process.hpp"
#include "support/eventually.hpp"
#include "support/fake_tools.hpp"
#include "support/http_client.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/private_library.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ServedBulkUninstallKill : public ::testing::Test {
protected:
    TempHome home;
    PrivateLibrary library;
    FakeTools tools;  // first on PATH for the hosts started below, and for the batch's shell
    std::unique_ptr<ChildProcess> serve;
    int port = 0;
    std::string token;

    void start() {
        serve = std::make_unique<ChildProcess>(VOSTERLY_SERVE_PROGRAM, std::vector<std::string>{},
                                               std::vector<std::pair<std::string, std::string>>{{"HOME", home.path().string()}});
        auto line = serve->read_line(60s);
        ASSERT_TRUE(line.has_value()) << serve->error_text();
        std::smatch m;
        static const std::regex ready(R"(^Vosterly is at http://127\.0\.0\.1:(\d+)/index\.html#token=([0-9a-f]{64})$)");
        ASSERT_TRUE(std::regex_match(*line, m, ready)) << *line;
        port = std::stoi(m[1]);
        token = m[2];
    }
    Json post(const std::string& name, const Json& body) {
        vosterly::test::HttpClient client("127.0.0.1", port);
        client.set_read_timeout(60s);
        auto answer = client.post("/ipc/" + name, {{"X-Vosterly-Token", token}}, to_compact_json(body),
                                  "application/json");
        return answer ? Json::parse(answer->body) : Json("no answer");
    }
    Json ok(const std::string& name, const Json& body) {
        const Json answer = post(name, body);
        EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer;
        return answer.contains("ok") ? answer["ok"] : Json();
    }
    // id|deleted_at for each row, as another reader of the library file sees them.
    std::map<std::string, std::string> deleted_at_by_path() {
        const std::string database = (home.path() / "Library/Application Support/Vosterly/vosterly.db").string();
        sqlite3* db = nullptr;
        std::map<std::string, std::string> out;
        EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT path, deleted_at FROM plugins", -1, &statement, nullptr), SQLITE_OK);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* deleted = sqlite3_column_text(statement, 1);
            out[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] =
                deleted ? reinterpret_cast<const char*>(deleted) : "NULL";
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }
};

TEST_F(ServedBulkUninstallKill, NoRowStaysListedForABundleInTheBin) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the stand-in would ask through the desktop's prompt";
    if (!library.ready()) GTEST_SKIP() << library.why_not();
    const std::string user_vst3 = (home.path() / "Library/Audio/Plug-Ins/VST3").string();
    const std::string system_vst3 = "/Library/Audio/Plug-Ins/VST3";
    std::vector<std::string> bundles;
    for (int i = 0; i < 2; ++i) bundles.push_back(user_vst3 + "/U" + std::to_string(i) + ".vst3");
    for (int i = 0; i < 4; ++i) bundles.push_back(system_vst3 + "/S" + std::to_string(i) + ".vst3");
    for (const std::string& bundle : bundles) write_file(bundle + "/Contents/mark", bundle);
    // The bin is on the home's volume, the private /Library on its own: the batch copies each
    // system plug-in with cp, then removes it. This cp holds the third copy until the host is gone.
    const std::string held = (tools.folder() / "held").string(), release = (tools.folder() / "release").string();
    const std::string count = (tools.folder() / "count").string();
    tools.add("cp", "n=$(($(cat '" + count + "' 2>/dev/null || echo 0) + 1)); echo $n > '" + count + "'\n" +
                        "if [ $n -eq 3 ]; then : > '" + held + "'; while [ ! -e '" + release +
                        "' ]; do sleep 0.05; done; exit 1; fi\nexec /bin/cp \"$@\"");
    ASSERT_NO_FATAL_FAILURE(start());

    std::map<std::string, std::string> ids;  // by path
    const Json scanned = ok("scan_plugins", {{"forceRescan", true}});
    for (const Json& plugin : scanned["plugins"]) ids[plugin["path"]] = plugin["id"];
    ASSERT_EQ(ids.size(), bundles.size());
    Json selection = Json::array();
    for (const std::string& bundle : bundles) selection.push_back(ids[bundle]);

    std::thread bulk([&] { post("delete_plugins_bulk", {{"pluginIds", selection}}); });
    test::eventually([&] { return fs::exists(held); });
    // The host ends here whether or not its cp was caught, and the cp is let go (it fails, and
    // the batch stops), so that nothing of this host outlives the test.
    const bool caught = fs::exists(held);
    serve->signal(SIGKILL);
    EXPECT_EQ(serve->wait_exit(10s), 128 + SIGKILL);
    std::ofstream(release).put('\n');
    bulk.join();
    ASSERT_TRUE(caught) << serve->error_text();

    std::set<std::string> installed;
    for (const std::string& bundle : bundles) {
        if (fs::exists(bundle)) installed.insert(bundle);
    }
    ASSERT_EQ(installed, (std::set<std::string>{system_vst3 + "/S2.vst3", system_vst3 + "/S3.vst3"}));
    for (const auto& [path, deleted_at] : deleted_at_by_path()) {
        if (!installed.contains(path)) {
            EXPECT_NE(deleted_at, "NULL") << path << " is in the bin but listed";
        }
    }

    // The next host lists what is still installed, each under its own id, and nothing else.
    ASSERT_NO_FATAL_FAILURE(start());
    ok("scan_plugins", {{"forceRescan", true}});
    std::set<std::string> listed;
    const Json stored = ok("refresh_plugins_from_db", Json::object());
    for (const Json& plugin : stored["plugins"]) {
        listed.insert(plugin["path"].get<std::string>());
        EXPECT_EQ(plugin["id"], ids[plugin["path"]]);
    }
    EXPECT_EQ(listed, installed);
}

}  // namespace
}  // namespace vosterly::test
