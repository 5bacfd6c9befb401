// find_duplicates as the page calls it: a fresh scan of the configured and custom folders,
// the cache neither read nor filled, and the folder-reading error passed on.
#include <gtest/gtest.h>

#include <algorithm>

#include "database/connection.hpp"
#include "database/plugin_json.hpp"
#include "database/settings.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "support/open_library_quietly.hpp"
#include "support/page_call_runner.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

class FindDuplicates : public ::testing::Test {
protected:
    // Members are built in declaration order, so root is derived from home after home exists;
    // SetUp then opens the library.
    TempHome home;
    std::string root = (home.path() / "plugins").string();
    RecordingAppHandle app;

    void SetUp() override {
        ASSERT_TRUE(open_library_quietly().has_value());
    }

    std::string diagnostics;  // standard error of the last call()

    // Runs the find_duplicates page call with no arguments through the dispatcher and keeps what
    // it wrote to standard error.
    CallOutcome call() {
        ::testing::internal::CaptureStderr();
        CallOutcome outcome = run_page_call("find_duplicates", Json::object(), app);
        diagnostics = ::testing::internal::GetCapturedStderr();
        return outcome;
    }
};

TEST_F(FindDuplicates, ScansTheConfiguredFoldersAfreshAndLeavesTheCacheAlone) {
    // The two Verb copies share an identifier across VST3 and AU, so they form the only group, and
    // Other stands alone: 3 scanned, 2 duplicates.
    make_simple_bundle(root + "/a/Verb.vst3", "Verb", "com.x.verb");
    make_simple_bundle(root + "/a/Other.vst3", "Other", "com.x.other");
    make_simple_bundle(home.path().string() + "/custom/Verb.component", "Verb", "com.x.verb");
    ASSERT_TRUE(save_setting("pluginPaths", "[\"" + root + "/a\"]"));
    // The leading ~ is expanded to the home folder, as the member's path shows below.
    ASSERT_TRUE(save_setting("customFolders", "[\"~/custom\"]"));

    // A one-entry cache: had the search read it, the report would count one plug-in instead of
    // three.
    ScanResult cached;
    cached.plugins.push_back(Plugin{});
    cached.plugins.back().name = "only in the cache";
    store_scan_result(cached);

    CallOutcome outcome = call();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(app.tasks_spawned(), 1u) << "the search runs as a task";
    const Json report = outcome.value();
    EXPECT_EQ(report["total_plugins_scanned"], 3);
    EXPECT_EQ(report["total_duplicates_found"], 2);
    ASSERT_EQ(report["groups"].size(), 1u);
    EXPECT_EQ(report["groups"][0]["bundle_id"], "com.x.verb");
    // The configured folder's VST3 comes before the custom folder's AU.
    EXPECT_EQ(report["groups"][0]["duplicates"][0]["format"], "VST3");
    EXPECT_EQ(report["groups"][0]["duplicates"][1]["path"], home.path().string() + "/custom/Verb.component");
    EXPECT_TRUE(report["scan_time_ms"].is_number_unsigned());

    // The cache still holds only the marker, so the search neither replaced it nor stored its own
    // scan.
    auto still = get_or_scan_plugins();
    ASSERT_TRUE(still);
    ASSERT_EQ(still->plugins.size(), 1u);
    EXPECT_EQ(still->plugins[0].name, "only in the cache");
}

// The search answers what a scan of the same folders reads, field for field, and writes that
// scan's lines and no others: its members are the scanned records, not a lighter reading.
TEST_F(FindDuplicates, MembersAndLinesAreThoseOfTheScanOfTheSameFolders) {
    // The two Verb bundles share com.x.verb in two formats and group by identifier. The file Echo
    // 2.vst and the bundle named ECHO! both reduce to the name key echo, so they group by name.
    // Alone has no partner, which gives 5 scanned and 4 duplicates.
    make_simple_bundle(root + "/Verb.vst3", "Verb", "com.x.verb", "1.2.3", "arm64");
    make_bundle(root + "/Verb.component", {xml_plist({{"CFBundleName", "Verb AU"},
                                                      {"CFBundleIdentifier", "com.x.verb"},
                                                      {"CFBundleShortVersionString", "2.0"}}),
                                           "x86_64", {"a", "b"}});
    write_file(root + "/Echo 2.vst", std::string(300, 'e'));  // a single file: name Echo, no identifier
    make_simple_bundle(root + "/Echo.vst3", "ECHO!", "com.y.echo", "3.1", "arm64");
    make_simple_bundle(root + "/Alone.vst3", "Alone", "com.z.alone");
    set_mtime(root + "/Verb.vst3", 1700000000);
    set_mtime(root + "/Echo 2.vst", 1600000000);
    ASSERT_TRUE(save_setting("pluginPaths", "[\"" + root + "\"]"));

    ::testing::internal::CaptureStderr();
    // The reference scan reads the same folder setting as the search, with its standard error
    // captured for comparison.
    auto folders = get_scan_paths();
    ASSERT_TRUE(folders) << folders.error();
    const ScanResult scanned = scan_plugins_in_paths(*folders);
    const std::string scan_lines = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(scanned.plugins.size(), 5u);

    CallOutcome outcome = call();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    // The search writes exactly the scan's lines, with none added or missing.
    EXPECT_EQ(diagnostics, scan_lines);
    const Json report = outcome.value();
    EXPECT_EQ(report["total_plugins_scanned"], 5);
    EXPECT_EQ(report["total_duplicates_found"], 4);

    // The groups hold the scanned records of their paths, in the scanned order.
    const std::vector<std::vector<std::string>> groups = {{root + "/Verb.vst3", root + "/Verb.component"},
                                                          {root + "/Echo 2.vst", root + "/Echo.vst3"}};
    ASSERT_EQ(report["groups"].size(), groups.size());
    // For each group, the expected members are the scanned records whose paths belong to it, kept
    // in scan order.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::vector<const Plugin*> expected;
        for (const Plugin& plugin : scanned.plugins) {
            if (std::find(groups[g].begin(), groups[g].end(), plugin.path) != groups[g].end()) expected.push_back(&plugin);
        }
        const Json& group = report["groups"][g];
        ASSERT_EQ(group["duplicates"].size(), expected.size()) << g;
        EXPECT_EQ(group["plugin_name"], expected[0]->name);
        EXPECT_EQ(group["manufacturer"], expected[0]->manufacturer);
        for (std::size_t m = 0; m < expected.size(); ++m) {
            const Json& member = group["duplicates"][m];
            std::string written;
            // Each member must equal the scanned record's own JSON on all eleven keys and have no
            // other key.
            plugin_to_json(*expected[m], written);
            const Json record = Json::parse(written);
            for (const char* key : {"id", "name", "manufacturer", "version", "format", "path", "bundle_id", "file_size",
                                    "modified_date", "is_standard_location", "architecture"}) {
                EXPECT_EQ(member[key], record[key]) << expected[m]->path << " " << key;
            }
            EXPECT_EQ(member.size(), 11u);
        }
    }
    EXPECT_EQ(report["groups"][0]["bundle_id"], "com.x.verb");
    EXPECT_EQ(report["groups"][1]["bundle_id"], nullptr);
    // What the records hold is what a reading gives, not blanks left by the search.
    const Json& verb_au = report["groups"][0]["duplicates"][report["groups"][0]["duplicates"][0]["format"] == "AU" ? 0 : 1];
    EXPECT_EQ(verb_au["name"], "Verb AU");
    // Its only architecture is x86_64, which is reported as Intel.
    EXPECT_EQ(verb_au["architecture"], "Intel");
    EXPECT_EQ(verb_au["file_size"], 200 + read_file(root + "/Verb.component/Contents/Info.plist").size() +
                                        read_file(root + "/Verb.component/Contents/MacOS/Verb").size());
}

TEST_F(FindDuplicates, UnreadableCustomFoldersAreTheAnswer) {
    // An object where a list is expected cannot be read, and that reading error, with its prefix,
    // is the call's answer.
    ASSERT_TRUE(save_setting("customFolders", "{}"));
    CallOutcome outcome = call();
    EXPECT_TRUE(outcome.error().starts_with("Failed to deserialize custom folders: ")) << outcome.error();
}

}  // namespace
}  // namespace vosterly
