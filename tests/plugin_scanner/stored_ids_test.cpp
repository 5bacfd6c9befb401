// Which stored row a bundle found takes: the order of the choices, and the ids of bundles
// that take none.
#include <gtest/gtest.h>

#include <filesystem>

#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/stored_ids.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

// A plug-in found at `path`, with the id a reader gives it.
Plugin found_at(const std::string& path) {
    Plugin plugin;
    plugin.id = make_plugin_id(path);
    plugin.path = path;
    return plugin;
}

TEST(StoredIds, EnabledForm) {
    EXPECT_EQ(enabled_form("/a/X.vst3.disabled.disabled"), "/a/X.vst3");
    EXPECT_EQ(enabled_form("/a/X.vst3"), "/a/X.vst3");
    EXPECT_EQ(enabled_form("/a/X.disabledvst3"), "/a/X.disabledvst3");
}

TEST(StoredIds, EachBundleTakesTheRowThatIsMostItsOwn) {
    ScratchDir dir;
    const std::string p = dir / "P.vst3", off = p + ".disabled";
    struct Case {
        std::string what;
        std::vector<PluginPlace> rows;
        std::vector<std::string> on_disk;  // besides the bundles found
        std::vector<std::string> found;
        std::vector<std::string> ids;      // the ids the bundles found get
    };
    const std::vector<Case> cases = {
        {"the listed row at its path", {{"r1", p, true}}, {}, {p}, {"r1"}},
        {"a listed row of its other form, nothing at that row's path", {{"r1", p, true}}, {}, {off}, {"r1"}},
        {"not while the row's own bundle may be there", {{"r1", p, true}}, {p}, {off}, {make_plugin_id(off)}},
        // Back at its own path, a bundle is that row's, before it is any other row's.
        {"a marked row at its path before a listed row of its other form",
         {{"r0", off, false}, {"r1", p, true}}, {}, {off}, {"r0"}},
        {"a marked row at its path before a listed row of its other form, listed first",
         {{"r1", p, true}, {"r0", off, false}}, {}, {off}, {"r0"}},
        {"a marked row at its path", {{"r0", p, false}}, {}, {p}, {"r0"}},
        {"a marked row of its other form", {{"r0", off, false}}, {}, {p}, {"r0"}},
        {"one row for one bundle only", {{"r1", p, true}}, {}, {off, off + ".disabled"},
         {"r1", make_plugin_id(off + ".disabled")}},
        // The scan cache's own scan lists a bundle once for each location it lies in.
        {"a path found twice is one bundle", {{"r1", p, true}}, {}, {p, p}, {"r1", "r1"}},
        {"a path found twice is one bundle, also a new one", {{"r9", dir / "Other.vst3", true}}, {}, {p, p},
         {make_plugin_id(p), make_plugin_id(p)}},
        // The hash of its path is the id of the row its other form keeps.
        {"an id nobody has", {{make_plugin_id(p), off, true}}, {}, {off, p},
         {make_plugin_id(p), make_plugin_id(p + "\n1")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path());
        make_dirs(dir.path());
        for (const std::string& path : c.on_disk) make_dirs(path);
        for (const std::string& path : c.found) make_dirs(path);
        std::vector<Plugin> found;
        for (const std::string& path : c.found) found.push_back(found_at(path));
        keep_stored_ids(found, c.rows);
        std::vector<std::string> ids;
        for (const Plugin& plugin : found) ids.push_back(plugin.id);
        EXPECT_EQ(ids, c.ids) << n++;
    }
}

TEST(StoredIds, ThePathsSeenKeepTheirRows) {
    // A refresh hands in only the bundles it read: the rows at the paths it saw but did not read
    // belong to those bundles.
    ScratchDir dir;
    const std::string p = dir / "P.vst3";
    make_dirs(p + ".disabled");
    Plugin found = found_at(p + ".disabled");
    keep_stored_ids({&found}, {p}, {{"r1", p, true}});
    EXPECT_EQ(found.id, make_plugin_id(p + ".disabled"));
}

}  // namespace
}  // namespace vosterly
