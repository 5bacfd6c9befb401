// vosterly-serve ended with SIGKILL in the middle of a bulk uninstall, inside the administrator
// batch that carries its "/Library/" plug-ins to the bin: the user plug-ins and the first system
// ones are in the bin, the rest still installed. No row is left listed for a bundle in the bin,
// and the next host lists exactly what is still installed, under the ids the page held.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "helpers/held_tool.hpp"
#include "helpers/library_rows.hpp"
#include "helpers/served_program.hpp"
#include "support/fake_tools.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/private_library.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

namespace vosterly::test {
namespace {

namespace fs = std::filesystem;

TEST(ServedBulkUninstallKill, NoRowStaysListedForABundleInTheBin) {
    TempHome home;
    PrivateLibrary library;
    FakeTools tools;  // first on PATH for the hosts started below, and for the batch's shell
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the stand-in would ask through the desktop's prompt";
    if (!library.ready()) GTEST_SKIP() << library.why_not();
    const std::string user_vst3 = (home.path() / "Library/Audio/Plug-Ins/VST3").string();
    const std::string system_vst3 = "/Library/Audio/Plug-Ins/VST3";
    std::vector<std::string> bundles;
    for (int i = 0; i < 2; ++i) bundles.push_back(user_vst3 + "/U" + std::to_string(i) + ".vst3");
    for (int i = 0; i < 4; ++i) bundles.push_back(system_vst3 + "/S" + std::to_string(i) + ".vst3");
    for (const std::string& bundle : bundles) write_file(bundle + "/Contents/mark", bundle);
    // The bin is on the home's volume, the private /Library on its own: the batch copies each
    // system plug-in with cp, then removes it. The third copy is held until the host is gone.
    HeldTool cp(tools, "cp", 3);
    ServedProgram serve(home.path().string());
    ASSERT_TRUE(serve.ready()) << serve.why_not();

    std::map<std::string, std::string> ids;  // by path
    const Json scanned = serve.ok("scan_plugins", {{"forceRescan", true}});
    for (const Json& plugin : scanned["plugins"]) ids[plugin["path"]] = plugin["id"];
    ASSERT_EQ(ids.size(), bundles.size());
    Json selection = Json::array();
    for (const std::string& bundle : bundles) selection.push_back(ids[bundle]);

    // The held cp fails once let go, and the batch stops.
    ASSERT_TRUE(kill_while_held(serve, cp, "delete_plugins_bulk", {{"pluginIds", selection}}))
        << serve.process().error_text();

    std::set<std::string> installed;
    for (const std::string& bundle : bundles) {
        if (fs::exists(bundle)) installed.insert(bundle);
    }
    ASSERT_EQ(installed, (std::set<std::string>{system_vst3 + "/S2.vst3", system_vst3 + "/S3.vst3"}));
    for (const std::string& path : library_rows(home.path(), "SELECT path FROM plugins WHERE deleted_at IS NULL")) {
        EXPECT_TRUE(installed.contains(path)) << path << " is in the bin but listed";
    }

    // The next host lists what is still installed, each under its own id, and nothing else.
    serve.restart();
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    serve.ok("scan_plugins", {{"forceRescan", true}});
    std::set<std::string> listed;
    const Json stored = serve.ok("refresh_plugins_from_db", Json::object());
    for (const Json& plugin : stored["plugins"]) {
        listed.insert(plugin["path"].get<std::string>());
        EXPECT_EQ(plugin["id"], ids[plugin["path"]]);
    }
    EXPECT_EQ(listed, installed);
}

}  // namespace
}  // namespace vosterly::test
