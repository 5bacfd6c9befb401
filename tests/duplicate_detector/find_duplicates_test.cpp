// find_duplicates as the page calls it: a fresh scan of the configured and custom folders,
// the cache neither read nor filled, and the folder-reading error passed on.
#include <gtest/gtest.h>

#include "database/connection.hpp"
#include "database/settings.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "support/page_call_runner.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

class FindDuplicates : public ::testing::Test {
protected:
    TempHome home;
    std::string root = (home.path() / "plugins").string();
    RecordingAppHandle app;

    void SetUp() override {
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(lock_database().has_value());
        ::testing::internal::GetCapturedStdout();
    }

    CallOutcome call() {
        ::testing::internal::CaptureStderr();
        CallOutcome outcome = run_page_call("find_duplicates", Json::object(), app);
        ::testing::internal::GetCapturedStderr();
        return outcome;
    }
};

TEST_F(FindDuplicates, ScansTheConfiguredFoldersAfreshAndLeavesTheCacheAlone) {
    make_simple_bundle(root + "/a/Verb.vst3", "Verb", "com.x.verb");
    make_simple_bundle(root + "/a/Other.vst3", "Other", "com.x.other");
    make_simple_bundle(home.path().string() + "/custom/Verb.component", "Verb", "com.x.verb");
    ASSERT_TRUE(save_setting("pluginPaths", "[\"" + root + "/a\"]"));
    ASSERT_TRUE(save_setting("customFolders", "[\"~/custom\"]"));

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
    EXPECT_EQ(report["groups"][0]["duplicates"][0]["format"], "VST3");
    EXPECT_EQ(report["groups"][0]["duplicates"][1]["path"], home.path().string() + "/custom/Verb.component");
    EXPECT_TRUE(report["scan_time_ms"].is_number_unsigned());

    auto still = get_or_scan_plugins();
    ASSERT_TRUE(still);
    ASSERT_EQ(still->plugins.size(), 1u);
    EXPECT_EQ(still->plugins[0].name, "only in the cache");
}

TEST_F(FindDuplicates, UnreadableCustomFoldersAreTheAnswer) {
    ASSERT_TRUE(save_setting("customFolders", "{}"));
    CallOutcome outcome = call();
    EXPECT_TRUE(outcome.error().starts_with("Failed to deserialize custom folders: ")) << outcome.error();
}

}  // namespace
}  // namespace vosterly
