// vosterly-serve ended with SIGKILL in the middle of a bulk disable: some bundles renamed,
// none of their rows written. The next host's scans, and its bulk toggles by the ids the page
// held, find every plug-in's row where its bundle is now, with all the user stored on it, and
// no bundle gets a second row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "support/http_client.hpp"
#include "helpers/child_process.hpp"
#include "support/eventually.hpp"
#include "support/fake_tools.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kPlugins = 5;

class ServeBulkToggleKill : public ::testing::TestWithParam<int> {
protected:
    TempHome home;
    FakeTools tools;  // first on PATH for the hosts started below, and for their shells
    std::string vst3 = (home.path() / "Library/Audio/Plug-Ins/VST3").string();
    std::unique_ptr<ChildProcess> serve;
    int port = 0;
    std::string token;

    std::string bundle(int i) const { return vst3 + "/P" + std::to_string(i) + ".vst3"; }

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
        HttpClient client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(60));
        auto answer = client.post(("/ipc/" + name).c_str(), {{"X-Vosterly-Token", token}}, to_compact_json(body),
                                  "application/json");
        return answer ? Json::parse(answer->body) : Json("no answer");
    }
    Json ok(const std::string& name, const Json& body) {
        const Json answer = post(name, body);
        EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer;
        return answer.contains("ok") ? answer["ok"] : Json();
    }

    std::string database() const { return (home.path() / "Library/Application Support/Vosterly/vosterly.db").string(); }

    // The rows as another reader of the library file sees them, one text per row.
    std::vector<std::string> rows(const std::string& query) {
        sqlite3* db = nullptr;
        std::vector<std::string> out;
        EXPECT_EQ(sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const unsigned char* text = sqlite3_column_text(statement, c);
                row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            out.push_back(row);
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }

    // Every plug-in has its one row at its bundle's place, with its note, rating, licences and
    // tag, and the page's list shows each once under the id the page held.
    void expect_every_row_kept(const std::string& after, const std::vector<std::string>& ids) {
        SCOPED_TRACE(after);
        EXPECT_EQ(rows("SELECT COUNT(*), COUNT(deleted_at) FROM plugins"),
                  std::vector<std::string>{std::to_string(kPlugins) + "|0"});
        for (int i = 0; i < kPlugins; ++i) {
            const bool disabled = fs::exists(bundle(i) + ".disabled");
            const std::string at = disabled ? bundle(i) + ".disabled" : bundle(i);
            const std::string n = std::to_string(i);
            EXPECT_EQ(rows("SELECT path, enabled, user_notes, user_rating, json_extract(license_info, '$.product_id'), "
                           "json_extract(manual_license, '$.serial_number'), "
                           "(SELECT COUNT(*) FROM plugin_tags WHERE plugin_id = id) FROM plugins WHERE id = '" +
                           ids[i] + "'"),
                      std::vector<std::string>{at + "|" + (disabled ? "0" : "1") + "|note " + n + "|" + n + "|L" + n +
                                               "|S" + n + "|1"});
        }
        std::multiset<std::string> listed;
        const Json stored = ok("refresh_plugins_from_db", Json::object());
        for (const Json& plugin : stored["plugins"]) listed.insert(plugin["id"]);
        EXPECT_EQ(listed, std::multiset<std::string>(ids.begin(), ids.end()));
    }
};

TEST_P(ServeBulkToggleKill, EveryRowFollowsItsBundleAfterTheHostIsKilledPartWay) {
    const int stop_at = GetParam();  // the move the host is killed in, counted from 1
    for (int i = 0; i < kPlugins; ++i) make_dirs(bundle(i) + "/Contents");
    // An mv that holds the move it is told to stop at until the host is gone.
    const std::string held = (tools.folder() / "held").string(), release = (tools.folder() / "release").string();
    const std::string count = (tools.folder() / "count").string();
    tools.add("mv", "n=$(($(cat '" + count + "' 2>/dev/null || echo 0) + 1)); echo $n > '" + count + "'\n" +
                        "if [ $n -eq " + std::to_string(stop_at) + " ]; then : > '" + held + "'; while [ ! -e '" +
                        release + "' ]; do sleep 0.05; done; exit 1; fi\nexec /bin/mv \"$@\"");
    ASSERT_NO_FATAL_FAILURE(start());

    std::vector<std::string> ids(kPlugins);
    const Json scanned = ok("scan_plugins", {{"forceRescan", true}});
    for (const Json& plugin : scanned["plugins"])
        ids[std::stoi(plugin["name"].get<std::string>().substr(1))] = plugin["id"];
    const std::string tag = ok("create_tag", {{"name", "Kept"}, {"color", "#123456"}})["id"];
    for (int i = 0; i < kPlugins; ++i) {
        const std::string n = std::to_string(i);
        ok("add_tag_to_plugin", {{"pluginId", ids[i]}, {"tagId", tag}});
        ok("update_plugin_notes", {{"pluginId", ids[i]}, {"notes", "note " + n}});
        ok("update_plugin_rating", {{"pluginId", ids[i]}, {"rating", i}});
        ok("update_plugin_ilok_license",
           {{"id", ids[i]},
            {"license", {{"id", n}, {"name", "P" + n}, {"publisher", "p"}, {"license_type", "t"}, {"deposit_date", "d"},
                         {"activation_location", "a"}, {"user_name", "u"}, {"product_id", "L" + n}}}});
        ok("update_plugin_manual_license", {{"id", ids[i]}, {"licenseType", "Serial"}, {"serialNumber", "S" + n}});
    }

    std::thread bulk([&] { post("toggle_plugins_bulk", {{"pluginIds", ids}, {"enabled", false}}); });
    test::eventually([&] { return fs::exists(held); });
    // The host ends here whether or not its mv was caught, and the mv is let go, so that
    // nothing of this host outlives the test.
    const bool caught = fs::exists(held);
    serve->signal(SIGKILL);
    EXPECT_EQ(serve->wait_exit(10s), 128 + SIGKILL);
    std::ofstream(release).put('\n');
    bulk.join();
    ASSERT_TRUE(caught) << serve->error_text();
    int renamed = 0;
    for (int i = 0; i < kPlugins; ++i) renamed += fs::exists(bundle(i) + ".disabled");
    ASSERT_EQ(renamed, stop_at - 1);

    ASSERT_NO_FATAL_FAILURE(start());
    ok("refresh_plugins", Json::object());
    expect_every_row_kept("refreshed", ids);
    ok("scan_plugins", {{"forceRescan", true}});
    expect_every_row_kept("fully scanned", ids);
    EXPECT_EQ(ok("toggle_plugins_bulk", {{"pluginIds", ids}, {"enabled", false}}).size(),
              static_cast<std::size_t>(kPlugins - renamed));
    expect_every_row_kept("the rest disabled", ids);
    EXPECT_EQ(ok("toggle_plugins_bulk", {{"pluginIds", ids}, {"enabled", true}}).size(),
              static_cast<std::size_t>(kPlugins));
    expect_every_row_kept("all enabled again", ids);
}

// Killed in the second move (one bundle renamed) and in the last (all but one).
INSTANTIATE_TEST_SUITE_P(StopPoints, ServeBulkToggleKill, ::testing::Values(2, kPlugins));

}  // namespace
}  // namespace vosterly::test
