// The scan cache: its own scan of the standard and custom folders, hits, emptying, and the
// custom-folders reading error.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "database/connection.hpp"
#include "database/settings.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_progress.hpp"
#include "support/open_library_quietly.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class ScanCache : public ::testing::Test {
protected:
    TempHome home;
    std::string user_vst3 = (home.path() / "Library/Audio/Plug-Ins/VST3").string();

    void SetUp() override {
        ASSERT_TRUE(open_library_quietly().has_value());
    }
};

TEST_F(ScanCache, ScansStandardAndCustomFoldersSortedByNameBytes) {
    make_simple_bundle(user_vst3 + "/one.vst3", "b", "com.x.one");
    make_simple_bundle(user_vst3 + "/two.component", "B", "com.x.two");  // user folders take every format
    make_simple_bundle((home.path() / "Custom/three.aaxplugin").string(), "a", "com.x.three");
    make_simple_bundle((home.path() / "Custom/four.vst").string(), "b", "com.x.four");
    ASSERT_TRUE(save_setting("customFolders", "[\"~/Custom\",\"/does/not/exist\"]"));

    CaptureStderr();
    auto result = get_or_scan_plugins();
    const std::string lines = GetCapturedStderr();
    ASSERT_TRUE(result) << result.error();
    std::vector<std::string> order;
    for (const auto& p : result->plugins) order.push_back(p.name + ":" + p.path.substr(p.path.rfind('/') + 1));
    // B before a before b; the two plug-ins named b keep their walk order (standard, then custom).
    EXPECT_EQ(order, (std::vector<std::string>{"B:two.component", "a:three.aaxplugin", "b:one.vst3", "b:four.vst"}));
    EXPECT_EQ(result->locations, standard_plugin_locations());
    EXPECT_TRUE(result->api_available);  // the shipped catalogue has entries
    for (const auto& p : result->plugins) EXPECT_FALSE(p.current_price.has_value());
    EXPECT_NE(lines.find("[DEBUG] Scanning 9 total locations (8 default + 2 custom)\n"), std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] Custom folder does not exist: /does/not/exist\n"), std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] Scanning location: " + user_vst3 + " (format: VST3, system: false)\n"), std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] Returning 4 plugins, 0 with price data\n"), std::string::npos);

    // A hit answers the stored copy without walking; after emptying it walks again.
    std::filesystem::remove_all(user_vst3);
    CaptureStderr();
    auto again = get_or_scan_plugins();
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(again->plugins.size(), 4u);
    clear_scan_cache();
    CaptureStderr();
    auto rescanned = get_or_scan_plugins();
    GetCapturedStderr();
    EXPECT_EQ(rescanned->plugins.size(), 2u);
}

TEST_F(ScanCache, UnreadableCustomFoldersFailAndCacheNothing) {
    ASSERT_TRUE(save_setting("customFolders", "{\"not\":\"a list\"}"));
    auto result = get_or_scan_plugins();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to deserialize custom folders: ")) << result.error();
    ASSERT_TRUE(save_setting("customFolders", "[]"));
    CaptureStderr();
    EXPECT_TRUE(get_or_scan_plugins());
    EXPECT_NE(GetCapturedStderr().find("scan_all_plugins_with_custom called with 0 custom folders"), std::string::npos);
}

TEST_F(ScanCache, EmptyCatalogReportsNoApi) {
    const ProductCatalog empty;
    auto result = get_or_scan_plugins([&]() -> const ProductCatalog& { return empty; });
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->api_available);
}

TEST_F(ScanCache, AListHandedOutStaysAsItWasWhenTheCacheChanges) {
    ScanResult stored;
    stored.plugins.resize(2);
    stored.plugins[0].id = "a";
    stored.plugins[0].path = "/old/A.vst3";
    stored.plugins[1].id = "b";
    stored.plugins[1].path = "/old/B.vst3";
    store_scan_result(stored);

    auto held = get_or_scan_plugins_shared();
    ASSERT_TRUE(held);
    update_cached_plugin("a", "/new/A.vst3.disabled", false);
    // The list handed out reads as the copy it stands for; the cache has the change.
    EXPECT_EQ((*held)->plugins[0].path, "/old/A.vst3");
    EXPECT_TRUE((*held)->plugins[0].enabled);
    auto now = get_or_scan_plugins_shared();
    EXPECT_EQ((*now)->plugins[0].path, "/new/A.vst3.disabled");
    EXPECT_FALSE((*now)->plugins[0].enabled);
    EXPECT_EQ((*now)->plugins[1].path, "/old/B.vst3");

    clear_scan_cache();
    EXPECT_EQ((*now)->plugins.size(), 2u);  // still readable by its holder
}

TEST_F(ScanCache, UnderThreadsAReaderLettingGoWhileARenameIsCachedReadsItsListWhole) {
    // A reader gives its list back without the cache's lock while a toggle keeps the cache in
    // step; the cached list must never be changed where a reader may still be reading it (the
    // thread-checking build reports it if it is).
    ScanResult stored;
    stored.plugins.resize(200);
    for (std::size_t i = 0; i < stored.plugins.size(); ++i) {
        stored.plugins[i].id = "p" + std::to_string(i);
        stored.plugins[i].path = "/old/P" + std::to_string(i) + ".vst3";
    }
    store_scan_result(stored);
    std::atomic<bool> done{false};
    std::atomic<std::size_t> lists_read{0};
    std::thread reader([&] {
        while (!done) {
            auto held = get_or_scan_plugins_shared();
            std::size_t length = 0;
            for (const Plugin& plugin : (*held)->plugins) length += plugin.path.size();
            if (length > 0) ++lists_read;
        }
    });
    // Renamed back and forth until the reader has let go of many lists meanwhile (bounded, should
    // the reader never get to run).
    int updates = 0;
    for (; (updates < 400 || lists_read < 100) && updates < 2'000'000; ++updates) {
        const bool enabled = updates % 2 == 1;
        update_cached_plugin("p7", enabled ? "/old/P7.vst3" : "/old/P7.vst3.disabled", enabled);
    }
    if (updates % 2 == 1) update_cached_plugin("p7", "/old/P7.vst3", true);
    done = true;
    reader.join();
    EXPECT_GE(lists_read.load(), 100u);
    auto now = get_or_scan_plugins_shared();
    EXPECT_EQ((*now)->plugins[7].path, "/old/P7.vst3");
    EXPECT_TRUE((*now)->plugins[7].enabled);
}

TEST(ScanProgress, PayloadIsCompactJsonInFieldOrder) {
    RecordingAppHandle app;
    emit_scan_progress(app, 100, "Scan complete!");
    emit_scan_progress(app, 7, "say \"Grüße\"\n");
    const auto events = app.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "scan-progress");
    EXPECT_EQ(events[0].payload_json, "{\"progress\":100,\"step\":\"Scan complete!\"}");
    EXPECT_EQ(events[1].payload_json, "{\"progress\":7,\"step\":\"say \\\"Grüße\\\"\\n\"}");
}

}  // namespace
}  // namespace vosterly
