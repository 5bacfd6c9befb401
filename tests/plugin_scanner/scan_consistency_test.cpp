// What the scan commands leave in the library when something gets in their way: another
// program holding the database, a reset arriving mid-scan, a scan ended between its writes, a
// plug-in folder that is not there.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>

#include "app_shell/dispatcher.hpp"
#include "app_shell/dispatcher_detail.hpp"
#include "commands/command_registry.hpp"
#include "database/connection.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "database/tags.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "support/eventually.hpp"
#include "support/open_library_quietly.hpp"
#include "support/page_call_runner.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using namespace std::chrono_literals;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A host that lets a test act at a chosen progress step, on the scan's own thread, before the
// scan goes on: the moments between a scan's reads and writes.
class SteppedApp : public RecordingAppHandle {
public:
    std::function<void(int progress, const std::string& step)> at_progress;

    std::expected<void, std::string> emit_event(const std::string& name, const std::string& payload_json) override {
        if (name == "scan-progress" && at_progress) {
            const Json payload = Json::parse(payload_json);
            at_progress(payload["progress"].get<int>(), payload["step"].get<std::string>());
        }
        return RecordingAppHandle::emit_event(name, payload_json);
    }
};

// A second connection to the library file, as another program (a backup tool, a second copy
// of the program) would have.
class OtherConnection {
public:
    OtherConnection() {
        EXPECT_EQ(sqlite3_open(database_path().c_str(), &db_), SQLITE_OK);
    }
    ~OtherConnection() { sqlite3_close(db_); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    void exec(const std::string& sql) {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << sql << ": " << (message ? message : "");
        sqlite3_free(message);
    }
    int count(const std::string& sql) {
        auto value = query_int32(db_, sql);
        EXPECT_TRUE(value.has_value()) << sql << ": " << value.error();
        return value.value_or(-1);
    }

private:
    sqlite3* db_ = nullptr;
};

class ScanConsistency : public ::testing::Test {
protected:
    TempHome home;
    ScopedEnv tz{"TZ", "UTC"};
    std::string root = (home.path() / "plugins").string();

    void SetUp() override {
        ASSERT_TRUE(open_library_quietly().has_value());
    }

    static void save_list(const std::string& key, const std::vector<std::string>& folders) {
        auto saved = save_setting(key, to_compact_json(Json(folders)));
        ASSERT_TRUE(saved) << saved.error();
    }

    CallOutcome call(const std::string& name, Json args = Json::object(),
                     std::function<void(int, const std::string&)> at_progress = {}) {
        app = std::make_unique<SteppedApp>();
        app->at_progress = std::move(at_progress);
        CaptureStderr();
        CallOutcome outcome = run_page_call(name, std::move(args), *app);
        diagnostics = GetCapturedStderr();
        return outcome;
    }

    static int sql_int(const std::string& query) {
        auto guard = lock_database();
        auto value = query_int32(guard->handle(), query);
        EXPECT_TRUE(value.has_value()) << value.error();
        return value.value_or(-1);
    }

    std::unique_ptr<SteppedApp> app;
    std::string diagnostics;
};

TEST_F(ScanConsistency, ASettingsReadThatFailsFailsTheScanInsteadOfScanningTheDefaults) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    save_list("pluginPaths", {root});
    ASSERT_TRUE(call("scan_plugins").ok());

    // Another program takes the database once the stored rows were read, holds it past the busy
    // timeout while the folders are being read, and lets go before the scan would write.
    OtherConnection other;
    bool held = false;
    const CallOutcome out = call("scan_plugins", Json{{"forceRescan", true}}, [&](int progress, const std::string&) {
        if (progress == 15) {
            other.exec("BEGIN EXCLUSIVE");
            held = true;
        } else if (progress == 35 && held) {
            other.exec("COMMIT");
            held = false;
        }
    });
    if (held) other.exec("COMMIT");

    // Never the default folders' empty answer with every stored row marked deleted.
    EXPECT_EQ(out.error(), "Failed to query setting: database is locked");
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL"), 1);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM scan_history"), 1);
}

TEST_F(ScanConsistency, TheRowsFoundAndTheMarksOfTheRowsNotFoundCommitTogether) {
    const std::string before = root + "/A.vst3", after = root + "/Moved/A.vst3";
    make_simple_bundle(before, "A", "com.a.a");
    save_list("pluginPaths", {root});
    ASSERT_TRUE(call("scan_plugins").ok());
    std::filesystem::create_directories(root + "/Moved");
    std::filesystem::rename(before, after);  // moved meanwhile: a new id, and the old row must go

    // Whatever another reader sees at any moment of the scan (a process ended there leaves
    // exactly that) is the library before or after it, never the new row beside the old one.
    OtherConnection other;
    std::vector<std::string> both_listed;
    const std::string listed = "SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL AND id = ";
    const CallOutcome out = call("scan_plugins", Json{{"forceRescan", true}}, [&](int, const std::string& step) {
        if (other.count(listed + "'" + make_plugin_id(before) + "'") == 1 &&
            other.count(listed + "'" + make_plugin_id(after) + "'") == 1)
            both_listed.push_back(step);
    });
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(both_listed, std::vector<std::string>());
    EXPECT_EQ(other.count(listed + "'" + make_plugin_id(after) + "'"), 1);
    EXPECT_EQ(other.count(listed + "'" + make_plugin_id(before) + "'"), 0);
}

TEST_F(ScanConsistency, AResetDuringAScanWaitsForItAndLeavesNoPluginRows) {
    for (const char* name : {"A", "B", "C"}) make_simple_bundle(root + "/" + name + ".vst3", name, "com.a.x");
    save_list("pluginPaths", {root});

    // The reset arrives after the folders were walked and before the rows are written. The scan
    // gives it a second to answer before going on; a reset that waits for the scan cannot.
    auto reset_answer = std::make_shared<std::promise<Answer>>();
    auto reset_answered = reset_answer->get_future();
    const CallOutcome scan = call("scan_plugins", Json::object(), [&](int progress, const std::string&) {
        if (progress != 35) return;
        dispatch_command(PageCall{"reset_vosterly", Json::object(),
                                  [reset_answer](Answer a) { reset_answer->set_value(std::move(a)); }, app.get()});
        (void)reset_answered.wait_for(1s);
    });
    ASSERT_TRUE(scan.ok()) << scan.error();
    EXPECT_EQ(scan.value()["plugins"].size(), 3u);
    ASSERT_EQ(reset_answered.wait_for(kPatience), std::future_status::ready);
    const Answer reset = reset_answered.get();
    EXPECT_TRUE(reset.ok);
    EXPECT_EQ(reset.json, "null");
    EXPECT_EQ(app->exit_requests(), std::vector<int>{0});

    // What the reset reported is what the next start finds, and no scan starts before the end.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 0);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM settings"), 0);
    for (const char* command : {"scan_plugins", "refresh_plugins"})
        EXPECT_EQ(call(command).error(), kScanRefusedDuringReset) << command;
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 0);
}

TEST_F(ScanConsistency, ARefreshKeepsTheRowsOfAFolderThatIsNotThere) {
    // A configured folder and a custom one on a drive that is unplugged and plugged in again,
    // and a folder that stays, from which a plug-in really goes.
    const std::string drive = root + "/Drive", away = home.path().string() + "/unplugged";
    const std::string configured = drive + "/Configured", custom = drive + "/Custom", here = root + "/Here";
    make_simple_bundle(configured + "/C.vst3", "C", "com.a.c");
    make_simple_bundle(custom + "/sub/U.vst3", "U", "com.a.u");
    make_simple_bundle(here + "/Gone.vst3", "Gone", "com.a.gone");
    save_list("pluginPaths", {configured, here});
    save_list("customFolders", {custom});
    ASSERT_TRUE(call("scan_plugins").ok());
    auto tag = insert_tag("Mine", "#123456");
    ASSERT_TRUE(tag);
    for (const std::string& path : {configured + "/C.vst3", custom + "/sub/U.vst3"})
        ASSERT_TRUE(add_plugin_tag(make_plugin_id(path), tag->id));

    std::filesystem::rename(drive, away);
    std::filesystem::remove_all(here + "/Gone.vst3");
    const CallOutcome refreshed = call("refresh_plugins");
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    EXPECT_EQ(app->delivered_payloads("scan-progress").back()["step"].get<std::string>(), "Removed 1 plugins from list");
    for (const std::string& folder : {configured, custom})
        EXPECT_NE(diagnostics.find("[WARNING] Folder " + folder + " is not available; keeping its 1 stored plugins"),
                  std::string::npos)
            << diagnostics;
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugin_tags"), 2);

    std::filesystem::rename(away, drive);
    ASSERT_TRUE(call("refresh_plugins").ok());
    EXPECT_EQ(app->delivered_payloads("scan-progress").back()["step"].get<std::string>(),
              "No changes found - your plugin list is up to date");
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 2);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugin_tags"), 2);
    EXPECT_EQ(diagnostics.find("[WARNING]"), std::string::npos);
}

TEST_F(ScanConsistency, AHelperThreadThatFailsFailsTheScanAndTheHostGoesOn) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    save_list("pluginPaths", {root});
    ASSERT_TRUE(call("scan_plugins").ok());
    std::filesystem::remove_all(root + "/A.vst3");
    make_simple_bundle(root + "/B.vst3", "B", "com.a.b");
    const std::string before = "SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL AND id = '" + make_plugin_id(root + "/A.vst3") + "'";

    // The catalogue's build and the answer's writing run on threads of their own.
    const CatalogSource broken_catalog = []() -> const ProductCatalog& { throw std::runtime_error("catalogue broke"); };
    const ScanAnswerWriter broken_writer = [](const ScanResult&) -> std::string { throw std::runtime_error("out of room"); };
    struct Case {
        std::string what;
        CommandBody body;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the catalogue",
         [&](DecodedArgs&, AppHandle& host) { return scan_plugins(host, true, false, broken_catalog); },
         "Command scan_plugins failed: catalogue broke"},
        {"the answer",
         [&](DecodedArgs&, AppHandle& host) { return scan_plugins(host, true, false, product_catalog, broken_writer); },
         "Command scan_plugins failed: out of room"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BodyEntry> bodies = registered_bodies();
        for (BodyEntry& entry : bodies)
            if (entry.name == "scan_plugins") entry.body = c.body;
        app = std::make_unique<SteppedApp>();
        CaptureStderr();
        const CallOutcome out = run_page_call_with(bodies, "scan_plugins", Json{{"forceRescan", true}}, *app);
        diagnostics = GetCapturedStderr();
        EXPECT_EQ(out.error(), c.error);
        // Nothing of the failed scan stays: no new row, no mark, no cached list.
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 1);
        EXPECT_EQ(sql_int(before), 1);
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM scan_history"), 1);
    }
    // The program is still there, and its next scan stores the library as it is.
    ASSERT_TRUE(call("scan_plugins", Json{{"forceRescan", true}}).ok());
    EXPECT_EQ(sql_int(before), 0);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL"), 1);
}

TEST_F(ScanConsistency, MarksThatCannotBeMadeFailTheScanAndChangeNothing) {
    for (const char* name : {"A", "B"}) make_simple_bundle(root + "/" + name + ".vst3", name, "com.a.x");
    save_list("pluginPaths", {root});
    ASSERT_TRUE(call("scan_plugins").ok());
    std::filesystem::remove_all(root + "/A.vst3");
    make_simple_bundle(root + "/C.vst3", "C", "com.a.c");
    OtherConnection other;
    other.exec("CREATE TRIGGER no_marks BEFORE UPDATE OF deleted_at ON plugins WHEN NEW.deleted_at IS NOT NULL "
               "BEGIN SELECT RAISE(ABORT, 'marking refused'); END");

    for (const bool vanished_all : {false, true}) {
        SCOPED_TRACE(vanished_all);
        if (vanished_all) {
            std::filesystem::remove_all(root + "/B.vst3");
            std::filesystem::remove_all(root + "/C.vst3");
        }
        const CallOutcome out = call("scan_plugins", Json{{"forceRescan", true}});
        EXPECT_EQ(out.error(), "Failed to mark vanished plugins as deleted: marking refused");
        // The library as before the scan: A still listed, C not stored.
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL"), 2);
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE path = '" + root + "/C.vst3'"), 0);
    }
}

TEST_F(ScanConsistency, ARowThatCannotBeDeletedFailsTheRescan) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    save_list("pluginPaths", {root});
    ASSERT_TRUE(call("scan_plugins").ok());
    std::filesystem::remove_all(root + "/A.vst3");
    OtherConnection other;
    other.exec("CREATE TRIGGER no_deletes BEFORE DELETE ON plugins BEGIN SELECT RAISE(ABORT, 'deleting refused'); END");
    EXPECT_EQ(call("rescan_plugins", Json{{"paths", {root + "/A.vst3"}}}).error(),
              "Failed to delete plugin from database: deleting refused");
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 1);
}

}  // namespace
}  // namespace vosterly
