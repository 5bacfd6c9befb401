// The step every scan takes once it holds the library still: what its walk found where a file
// operation changed something goes, what is there now is read again, and the answer says where
// the plug-ins read again begin (the full scan matches only those, the refresh sorts only
// those out).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plugin_scanner/location_scanner.hpp"
#include "plugin_scanner/touched_paths.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

std::vector<std::string> names_below(const std::vector<Plugin>& plugins, const std::string& root) {
    std::vector<std::string> names;
    for (const Plugin& plugin : plugins) names.push_back(plugin.path.substr(root.size() + 1));
    return names;
}

TEST(TouchedPaths, WhatChangedIsReadAgainAtTheEndAndTheRestKeepsItsPlace) {
    struct Case {
        std::string name;
        std::function<void(const ScratchDir&)> change;
        std::vector<std::string> touched;  // below the scratch folder; the walk's is "lib"
        std::vector<std::string> gone;     // what the walk found that goes
        std::vector<std::string> again;    // what is read again, at the end
    };
    const std::vector<Case> cases = {
        {"nothing touched", [](const ScratchDir&) {}, {}, {}, {}},
        {"a bundle disabled: both its paths named",
         [](const ScratchDir& dir) { std::rename((dir / "lib/B.vst3").c_str(), (dir / "lib/B.vst3.disabled").c_str()); },
         {"lib/B.vst3", "lib/B.vst3.disabled"},
         {"B.vst3"},
         {"B.vst3.disabled"}},
        {"a bundle removed: nothing to read again",
         [](const ScratchDir& dir) { std::filesystem::remove_all(dir / "lib/C.vst3"); },
         {"lib/C.vst3"},
         {"C.vst3"},
         {}},
        {"a folder touched and a path below it: each bundle once",
         [](const ScratchDir& dir) { make_simple_bundle(dir / "lib/Sub/D.vst3", "D", "com.test.d"); },
         {"lib/Sub", "lib/Sub/D.vst3"},
         {},
         {"Sub/D.vst3"}},
        {"a touched path outside the walk's folder",
         [](const ScratchDir& dir) { make_simple_bundle(dir / "elsewhere/E.vst3", "E", "com.test.e"); },
         {"elsewhere/E.vst3"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        for (const char* name : {"A", "B", "C"})
            make_simple_bundle(dir / ("lib/" + std::string(name) + ".vst3"), name, std::string("com.test.") + name);
        const std::string root = dir / "lib";
        const std::vector<ScanLocation> walked = {{root, PluginFormat::VST3, true}};
        std::vector<Plugin> found = LocationScanner(walked).take(0).plugins;
        std::vector<std::string> expected;
        for (const std::string& name : names_below(found, root))
            if (std::find(c.gone.begin(), c.gone.end(), name) == c.gone.end()) expected.push_back(name);
        const std::size_t kept = expected.size();
        expected.insert(expected.end(), c.again.begin(), c.again.end());

        c.change(dir);
        std::vector<std::string> touched;
        for (const std::string& path : c.touched) touched.push_back(dir / path);
        const std::size_t again = read_touched_again(found, walked, touched);

        EXPECT_EQ(names_below(found, root), expected) << c.name;
        EXPECT_EQ(again, kept) << c.name;
    }
}

}  // namespace
}  // namespace vosterly
