// vosterly-serve ended with SIGKILL in the middle of a bulk disable: some bundles renamed,
// none of their rows written. The next host's scans, and its bulk toggles by the ids the page
// held, find every plug-in's row where its bundle is now, with all the user stored on it, and
// no bundle gets a second row.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "helpers/held_tool.hpp"
#include "helpers/library_rows.hpp"
#include "helpers/served_program.hpp"
#include "support/fake_tools.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

namespace vosterly::test {
namespace {

namespace fs = std::filesystem;

constexpr int kPlugins = 5;

class ServeBulkToggleKill : public ::testing::TestWithParam<int> {
protected:
    TempHome home;
    FakeTools tools;  // first on PATH for the hosts started below, and for their shells
    std::string vst3 = (home.path() / "Library/Audio/Plug-Ins/VST3").string();

    std::string bundle(int i) const { return vst3 + "/P" + std::to_string(i) + ".vst3"; }

    // Every plug-in has its one row at its bundle's place, with its note, rating, licences and
    // tag, and the page's list shows each once under the id the page held.
    void expect_every_row_kept(ServedProgram& serve, const std::string& after, const std::vector<std::string>& ids) {
        SCOPED_TRACE(after);
        EXPECT_EQ(library_rows(home.path(), "SELECT COUNT(*), COUNT(deleted_at) FROM plugins"),
                  std::vector<std::string>{std::to_string(kPlugins) + "|0"});
        for (int i = 0; i < kPlugins; ++i) {
            const bool disabled = fs::exists(bundle(i) + ".disabled");
            const std::string at = disabled ? bundle(i) + ".disabled" : bundle(i);
            const std::string n = std::to_string(i);
            EXPECT_EQ(library_rows(home.path(),
                                   "SELECT path, enabled, user_notes, user_rating, json_extract(license_info, "
                                   "'$.product_id'), json_extract(manual_license, '$.serial_number'), "
                                   "(SELECT COUNT(*) FROM plugin_tags WHERE plugin_id = id) FROM plugins WHERE id = '" +
                                       ids[i] + "'"),
                      std::vector<std::string>{at + "|" + (disabled ? "0" : "1") + "|note " + n + "|" + n + "|L" + n +
                                               "|S" + n + "|1"});
        }
        std::multiset<std::string> listed;
        const Json stored = serve.ok("refresh_plugins_from_db", Json::object());
        for (const Json& plugin : stored["plugins"]) listed.insert(plugin["id"]);
        EXPECT_EQ(listed, std::multiset<std::string>(ids.begin(), ids.end()));
    }
};

TEST_P(ServeBulkToggleKill, EveryRowFollowsItsBundleAfterTheHostIsKilledPartWay) {
    const int stop_at = GetParam();  // the move the host is killed in, counted from 1
    for (int i = 0; i < kPlugins; ++i) make_dirs(bundle(i) + "/Contents");
    HeldTool mv(tools, "mv", stop_at);
    ServedProgram serve(home.path().string());
    ASSERT_TRUE(serve.ready()) << serve.why_not();

    std::vector<std::string> ids(kPlugins);
    const Json scanned = serve.ok("scan_plugins", {{"forceRescan", true}});
    for (const Json& plugin : scanned["plugins"])
        ids[std::stoi(plugin["name"].get<std::string>().substr(1))] = plugin["id"];
    const std::string tag = serve.ok("create_tag", {{"name", "Kept"}, {"color", "#123456"}})["id"];
    for (int i = 0; i < kPlugins; ++i) {
        const std::string n = std::to_string(i);
        serve.ok("add_tag_to_plugin", {{"pluginId", ids[i]}, {"tagId", tag}});
        serve.ok("update_plugin_notes", {{"pluginId", ids[i]}, {"notes", "note " + n}});
        serve.ok("update_plugin_rating", {{"pluginId", ids[i]}, {"rating", i}});
        serve.ok("update_plugin_ilok_license",
                 {{"id", ids[i]},
                  {"license", {{"id", n}, {"name", "P" + n}, {"publisher", "p"}, {"license_type", "t"},
                               {"deposit_date", "d"}, {"activation_location", "a"}, {"user_name", "u"},
                               {"product_id", "L" + n}}}});
        serve.ok("update_plugin_manual_license", {{"id", ids[i]}, {"licenseType", "Serial"}, {"serialNumber", "S" + n}});
    }

    ASSERT_TRUE(kill_while_held(serve, mv, "toggle_plugins_bulk", {{"pluginIds", ids}, {"enabled", false}}))
        << serve.process().error_text();
    int renamed = 0;
    for (int i = 0; i < kPlugins; ++i) renamed += fs::exists(bundle(i) + ".disabled");
    ASSERT_EQ(renamed, stop_at - 1);

    serve.restart();
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    serve.ok("refresh_plugins", Json::object());
    expect_every_row_kept(serve, "refreshed", ids);
    serve.ok("scan_plugins", {{"forceRescan", true}});
    expect_every_row_kept(serve, "fully scanned", ids);
    EXPECT_EQ(serve.ok("toggle_plugins_bulk", {{"pluginIds", ids}, {"enabled", false}}).size(),
              static_cast<std::size_t>(kPlugins - renamed));
    expect_every_row_kept(serve, "the rest disabled", ids);
    EXPECT_EQ(serve.ok("toggle_plugins_bulk", {{"pluginIds", ids}, {"enabled", true}}).size(),
              static_cast<std::size_t>(kPlugins));
    expect_every_row_kept(serve, "all enabled again", ids);
}

// Killed in the second move (one bundle renamed) and in the last (all but one).
INSTANTIATE_TEST_SUITE_P(StopPoints, ServeBulkToggleKill, ::testing::Values(2, kPlugins));

}  // namespace
}  // namespace vosterly::test
