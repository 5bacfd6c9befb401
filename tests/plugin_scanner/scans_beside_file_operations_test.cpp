// The scans and the file operations beside each other: a toggle, a move or an uninstall that
// comes while a scan walks the folders loses nothing. Whatever the order, each bundle ends with
// one listed row at its real path, holding what the user stored on it, no listed row names a
// path where nothing is, and the cache agrees.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "database/connection.hpp"
#include "database/plugin_rows.hpp"
#include "database/sqlite_statement.hpp"
#include "plugin_scanner/cache_fill_scan.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "support/open_library_quietly.hpp"
#include "support/page_call_runner.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A host that lets a test act at a chosen progress step, on the scan's own thread, before the
// scan goes on.
class SteppedApp : public RecordingAppHandle {
public:
    std::function<void(int progress)> at_progress;

    std::expected<void, std::string> emit_event(const std::string& name, const std::string& payload_json) override {
        if (name == "scan-progress" && at_progress) at_progress(Json::parse(payload_json)["progress"].get<int>());
        return RecordingAppHandle::emit_event(name, payload_json);
    }
};

class ScansBesideFileOperations : public ::testing::Test {
protected:
    TempHome home;
    ScopedEnv tz{"TZ", "UTC"};
    // A standard folder, so that the scan cache's own scan finds the bundles too.
    std::string vst3 = home.path().string() + "/Library/Audio/Plug-Ins/VST3";
    std::string on = vst3 + "/Keep.vst3", off = on + ".disabled";
    std::string id = make_plugin_id(on);

    void SetUp() override {
        ASSERT_TRUE(open_library_quietly().has_value());
        make_simple_bundle(on, "Keep", "com.qqq.keep");
        for (const char* other : {"Alpha", "Beta", "Gamma"})
            make_simple_bundle(vst3 + "/" + other + ".vst3", other, std::string("com.qqq.") + other);
        CaptureStderr();
        ASSERT_TRUE(plain_call("save_plugin_paths_setting", {{"pluginPaths", {vst3}}}).ok());
        ASSERT_TRUE(plain_call("scan_plugins", {{"forceRescan", true}}).ok());
        ASSERT_TRUE(plain_call("update_plugin_notes", {{"pluginId", id}, {"notes", "mine"}}).ok());
        GetCapturedStderr();
    }

    // A page call whose diagnostic lines go where they go: callable from any thread.
    static CallOutcome plain_call(const std::string& name, Json args = Json::object()) {
        RecordingAppHandle app;
        return run_page_call(name, std::move(args), app);
    }

    static std::string sql_text(const std::string& query) {
        auto db = lock_database();
        auto statement = Statement::prepare(db->handle(), query);
        if (!statement) return statement.error();
        std::string text;
        while (true) {
            auto row = statement->step();
            if (!row || !*row) break;
            if (!text.empty()) text += "\n";
            for (int i = 0; i < sqlite3_column_count(statement->handle()); ++i) {
                const unsigned char* value = sqlite3_column_text(statement->handle(), i);
                text += (i ? "|" : "") + std::string(value ? reinterpret_cast<const char*>(value) : "NULL");
            }
        }
        return text;
    }

    // The library against the disk: every listed row names a bundle that is there, every bundle
    // has one listed row, and the plug-in's row (with its note) is where its bundle is, or,
    // with `at` empty, marked deleted. The cache, filled afresh if it is empty, agrees.
    void expect_library_matches_disk(const std::string& at) {
        std::vector<std::string> bundles;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(vst3)) {
            const std::string path = entry.path().string();
            if (entry.is_directory() && (path.ends_with(".vst3") || path.ends_with(".vst3.disabled"))) {
                bundles.push_back(path);
            }
        }
        std::sort(bundles.begin(), bundles.end());
        std::string expected;
        for (const std::string& path : bundles) expected += (expected.empty() ? "" : "\n") + path;
        EXPECT_EQ(sql_text("SELECT path FROM plugins WHERE deleted_at IS NULL ORDER BY path"), expected);
        if (at.empty()) {
            EXPECT_EQ(sql_text("SELECT user_notes, deleted_at IS NOT NULL FROM plugins WHERE id = '" + id + "'"),
                      "mine|1");
        } else {
            EXPECT_EQ(sql_text("SELECT path, enabled, user_notes FROM plugins WHERE id = '" + id +
                               "' AND deleted_at IS NULL"),
                      at + "|" + (at.ends_with(".disabled") ? "0" : "1") + "|mine");
        }
        CaptureStderr();
        auto cached = get_or_scan_plugins();
        GetCapturedStderr();
        ASSERT_TRUE(cached) << cached.error();
        std::vector<std::string> cached_paths;
        for (const Plugin& plugin : cached->plugins) {
            cached_paths.push_back(plugin.path);
            if (plugin.id == id) {
                EXPECT_EQ(plugin.path, at);
            }
        }
        std::sort(cached_paths.begin(), cached_paths.end());
        EXPECT_EQ(cached_paths, bundles);
    }

    // The plug-in back at its first place for the next action, as the user would put it there:
    // enabled again, moved back, or installed again (its row, marked, comes back with it).
    struct Action;
    void put_back(const Action& action);

    // What a file operation does to the plug-in, and where its bundle is afterwards.
    struct Action {
        std::string what;
        std::function<CallOutcome()> act;
        std::string at;  // empty: uninstalled
    };
    std::vector<Action> actions() const {
        const std::string id_ = id, vst3_ = vst3;
        return {
            {"disabled", [id_] { return plain_call("toggle_plugin", {{"pluginId", id_}, {"enabled", false}}); }, off},
            {"disabled in bulk",
             [id_] { return plain_call("toggle_plugins_bulk", {{"pluginIds", {id_}}, {"enabled", false}}); }, off},
            {"moved into a sub-folder",
             [id_, vst3_] { return plain_call("move_plugin", {{"pluginId", id_}, {"destinationPath", vst3_ + "/Tidy"}}); },
             vst3 + "/Tidy/Keep.vst3"},
            {"archived into a sub-folder",
             [id_, vst3_] {
                 return plain_call("archive_plugins", {{"pluginIds", {id_}}, {"archivePath", vst3_ + "/Old"}});
             },
             vst3 + "/Old/Keep.vst3"},
            {"uninstalled", [id_] { return plain_call("delete_plugin", {{"pluginId", id_}}); }, ""},
            {"moved to the bin", [id_] { return plain_call("delete_plugins_bulk", {{"pluginIds", {id_}}}); }, ""},
        };
    }
};

void ScansBesideFileOperations::put_back(const Action& action) {
    CaptureStderr();
    if (action.at == off) {
        EXPECT_TRUE(plain_call("toggle_plugin", {{"pluginId", id}, {"enabled", true}}).ok());
    } else if (!action.at.empty()) {
        EXPECT_TRUE(plain_call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", vst3}}).ok());
    } else {
        make_simple_bundle(on, "Keep", "com.qqq.keep");
    }
    EXPECT_TRUE(plain_call("scan_plugins", {{"forceRescan", true}}).ok());
    GetCapturedStderr();
    expect_library_matches_disk(on);
}

TEST_F(ScansBesideFileOperations, AFullScanStoresWhatAFileOperationDidAfterItsWalk) {
    for (const Action& action : actions()) {
        SCOPED_TRACE(action.what);
        ASSERT_TRUE(std::filesystem::exists(on));
        // The operation comes once the folders are walked and matched, before the rows are stored.
        SteppedApp app;
        std::optional<CallOutcome> acted;
        app.at_progress = [&](int progress) {
            if (progress == 85 && !acted) acted = action.act();
        };
        CaptureStderr();
        const CallOutcome scan = run_page_call("scan_plugins", Json{{"forceRescan", true}}, app);
        GetCapturedStderr();
        ASSERT_TRUE(scan.ok()) << scan.error();
        ASSERT_TRUE(acted && acted->ok()) << (acted ? acted->error() : "not run");
        expect_library_matches_disk(action.at);

        // And so it stays through the next scans.
        CaptureStderr();
        ASSERT_TRUE(plain_call("scan_plugins", {{"forceRescan", true}}).ok());
        ASSERT_TRUE(plain_call("refresh_plugins").ok());
        GetCapturedStderr();
        expect_library_matches_disk(action.at);

        put_back(action);
    }
}

TEST_F(ScansBesideFileOperations, ARefreshStoresWhatAFileOperationDidAfterItsWalk) {
    for (const Action& action : actions()) {
        SCOPED_TRACE(action.what);
        std::optional<CallOutcome> acted;
        // The operation comes once the folders are walked, before anything is removed or stored.
        const FolderScan walk_then_act = [&](const std::vector<ScanPath>& folders, const StoredPathHashSource& stored) {
            RefreshScan found = scan_for_new_plugins(folders, stored);
            acted = action.act();
            return found;
        };
        RecordingAppHandle app;
        CaptureStderr();
        const CommandResult refreshed = refresh_plugins(app, product_catalog, walk_then_act);
        GetCapturedStderr();
        ASSERT_TRUE(refreshed) << refreshed.error();
        ASSERT_TRUE(acted && acted->ok()) << (acted ? acted->error() : "not run");
        expect_library_matches_disk(action.at);

        put_back(action);
    }
}

TEST_F(ScansBesideFileOperations, TheCachesOwnScanKeepsWhatAFileOperationDidAfterItsWalk) {
    // The duplicate search and the reports fill the empty cache beside the page's file
    // operations; one that comes once the fill has walked must not be undone by the list cached.
    for (const Action& action : actions()) {
        SCOPED_TRACE(action.what);
        clear_scan_cache();
        std::optional<CallOutcome> acted;
        const CacheFillScan walk_then_act = [&](const std::vector<std::string>& custom, const CatalogSource& catalog) {
            ScanResult found = scan_all_plugins_with_custom(custom, catalog);
            acted = action.act();
            return found;
        };
        CaptureStderr();
        auto filled = get_or_scan_plugins_shared(product_catalog, walk_then_act);
        GetCapturedStderr();
        ASSERT_TRUE(filled) << filled.error();
        ASSERT_TRUE(acted && acted->ok()) << (acted ? acted->error() : "not run");
        expect_library_matches_disk(action.at);

        put_back(action);
    }
}

TEST_F(ScansBesideFileOperations, ScansAndTogglesOnRealThreadsLoseNothing) {
    // One thread scans in every way while the other renames and moves the plug-in back and forth;
    // each ends where it began, so the library must end as it began, whatever came between.
    constexpr int kRounds = 12;
    CaptureStderr();
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    auto expect_ok = [&](const CallOutcome& outcome, const std::string& what) {
        if (outcome.ok()) return;
        std::lock_guard lock(failures_mutex);
        failures.push_back(what + ": " + outcome.error());
    };
    std::thread scans([&] {
        for (int round = 0; round < kRounds; ++round) {
            expect_ok(plain_call("scan_plugins", {{"forceRescan", true}}), "full scan");
            expect_ok(plain_call("refresh_plugins"), "refresh");
            expect_ok(plain_call("rescan_plugins", {{"paths", {on, off}}}), "rescan");
            expect_ok(plain_call("scan_plugins"), "stored list");
        }
    });
    const std::string tidy = vst3 + "/Tidy";
    for (int round = 0; round < kRounds; ++round) {
        expect_ok(plain_call("toggle_plugin", {{"pluginId", id}, {"enabled", false}}), "disable");
        expect_ok(plain_call("toggle_plugin", {{"pluginId", id}, {"enabled", true}}), "enable");
        expect_ok(plain_call("toggle_plugins_bulk", {{"pluginIds", {id}}, {"enabled", false}}), "bulk disable");
        expect_ok(plain_call("toggle_plugins_bulk", {{"pluginIds", {id}}, {"enabled", true}}), "bulk enable");
        expect_ok(plain_call("move_plugin", {{"pluginId", id}, {"destinationPath", tidy}}), "move");
        expect_ok(plain_call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", vst3}}), "archive back");
    }
    scans.join();
    GetCapturedStderr();
    EXPECT_EQ(failures, std::vector<std::string>());
    expect_library_matches_disk(on);
    CaptureStderr();
    ASSERT_TRUE(plain_call("scan_plugins", {{"forceRescan", true}}).ok());
    GetCapturedStderr();
    expect_library_matches_disk(on);
}

}  // namespace
}  // namespace vosterly
