// The three scan commands end to end through the dispatcher: events in order, answers, rows,
// soft deletion and revival, the refresh's removals and outcomes, the re-reading of paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "database/connection.hpp"
#include "database/database_mark.hpp"
#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "database/stored_list_answer.hpp"
#include "database/tags.hpp"
#include "plugin_scanner/kept_stored_list.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/refresh_removal.hpp"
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

using Events = std::vector<std::pair<int, std::string>>;

// Fixture giving each test its own home folder, a UTC time zone and a plug-in root inside that
// home. Tests drive the commands through call() and then check three things: the recorded progress
// events, the captured stderr, and the database rows read directly with sql_int.
class ScanCommands : public ::testing::Test {
protected:
    TempHome home;
    // Fixes TZ to UTC while the fixture lives, so anything the commands derive from local time is
    // the same on every machine.
    ScopedEnv tz{"TZ", "UTC"};
    // Bundles are built under this folder, and configure({root}) makes it the only entry of the
    // pluginPaths setting.
    std::string root = (home.path() / "plugins").string();

    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no command runs against a
        // library that failed to open.
        ASSERT_TRUE(open_library_quietly().has_value());
    }

    // Saves the folders as a compact JSON array under pluginPaths. For example, {"/x"} is stored
    // as ["/x"], and an empty vector is stored as [], which leaves a scan no folders to walk.
    void configure(const std::vector<std::string>& folders) {
        Json list = Json::array();
        for (const auto& folder : folders) list.push_back(folder);
        auto saved = save_setting("pluginPaths", to_compact_json(list));
        // An ASSERT inside a helper only returns from the helper, so a failed save shows up as a
        // failure but the calling test keeps running.
        ASSERT_TRUE(saved) << saved.error();
    }

    // Runs one command through the page dispatcher, exactly as the page would, and returns its
    // outcome. Everything the call writes to stderr is kept in diagnostics for later searches.
    CallOutcome call(const std::string& name, Json args = Json::object()) {
        // A fresh handle for every call means events() reports only the most recent command's
        // progress, never events left over from an earlier call in the same test.
        app = std::make_unique<RecordingAppHandle>();
        CaptureStderr();
        CallOutcome outcome = run_page_call(name, std::move(args), *app);
        diagnostics = GetCapturedStderr();
        return outcome;
    }

    // Turns each delivered scan-progress payload into a (progress, step) pair, in delivery order.
    // It reads through app, so call() must have run, or app must have been set, before it is used.
    Events events() const {
        Events out;
        for (const Json& payload : app->delivered_payloads("scan-progress"))
            out.emplace_back(payload["progress"].get<int>(), payload["step"].get<std::string>());
        return out;
    }

    // Runs a query that yields one integer, holding the database lock while it runs. If the query
    // fails, it records a non-fatal failure and returns -1, so the caller's own comparison fails
    // too instead of passing on garbage.
    static int32_t sql_int(const std::string& query) {
        auto guard = lock_database();
        auto value = query_int32(guard->handle(), query);
        EXPECT_TRUE(value.has_value()) << value.error();
        return value.value_or(-1);
    }
    // Executes a statement under the database lock. Tests use it to plant triggers, tables and
    // column values that the commands themselves never write.
    static void sql(const std::string& statement) {
        auto guard = lock_database();
        auto done = execute(guard->handle(), statement);
        ASSERT_TRUE(done.has_value()) << done.error();
    }

    // Null until the first call(); ProgressDeliveryFailuresAreIgnored assigns it directly so it
    // can make delivery fail first.
    std::unique_ptr<RecordingAppHandle> app;
    std::string diagnostics;
};

// On an empty library, scan_plugins does the full walk. Its progress is compared as an exact
// sequence, so adding, dropping or renaming any step breaks this test.
TEST_F(ScanCommands, FullScanEventsAnswerRowsAndHistory) {
    // The arm64 slice is reported as AppleSilicon. The maker part of the identifier, tal-software,
    // is what the fallback match pairs with the catalogue's maker.
    make_simple_bundle(root + "/TAL-NoiseMaker.vst3", "TAL-NoiseMaker", "com.tal-software.noisemaker", "5.0",
                       "arm64");
    // Matches nothing in the catalogue, so its answer carries a null current_price and its row
    // gets no price.
    make_simple_bundle(root + "/Mystery.vst3", "Mystery", "com.nobody.mystery");
    configure({root});

    const CallOutcome out = call("scan_plugins");
    ASSERT_TRUE(out.ok()) << out.error();
    // The matching steps come one per found plug-in, numbered (1/2) and (2/2), between the 35 and
    // 85 steps.
    const Events expected = {
        {5, "Initializing scan..."},
        {10, "Loading cached plugins..."},
        {15, "Scanning plugin directories..."},
        {25, "Scanning plugin directories..."},
        {35, "Analyzing plugins for database lookup..."},
        {60, "Matching plugins with local database... (1/2)"},
        {72, "Matching plugins with local database... (2/2)"},
        {85, "Finalizing plugin matches..."},
        {90, "Saving plugin data to database..."},
        {100, "Scan complete!"},
    };
    EXPECT_EQ(events(), expected);

    const Json answer = out.value();
    EXPECT_EQ(answer["locations"], Json::array());
    EXPECT_EQ(answer["errors"], Json::array());
    EXPECT_EQ(answer["api_available"], true);
    ASSERT_EQ(answer["plugins"].size(), 2u);
    Json tal, mystery;
    // Sorts the two answers by name; any plug-in not named TAL-NoiseMaker ends up in mystery.
    for (const Json& p : answer["plugins"]) (p["name"] == "TAL-NoiseMaker" ? tal : mystery) = p;
    // Matched against the shipped catalogue through the bundle identifier's maker part.
    EXPECT_EQ(tal["current_price"], "Free");
    EXPECT_EQ(tal["shop_url"], "https://tal-software.com/products/tal-noisemaker");
    EXPECT_EQ(tal["architecture"], "AppleSilicon");
    // Ids come from make_plugin_id on the bundle path, so the same bundle under another path would
    // get a different id.
    EXPECT_EQ(tal["id"], make_plugin_id(root + "/TAL-NoiseMaker.vst3"));
    EXPECT_EQ(mystery["current_price"], nullptr);
    EXPECT_NE(diagnostics.find("[DEBUG] Fallback exact match: 'TAL-NoiseMaker' by 'tal-software' -> 'TAL-NoiseMaker' by 'TAL Software'"),
              std::string::npos);
    EXPECT_NE(diagnostics.find("[DEBUG] Found 1 new database matches"), std::string::npos);

    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL"), 2);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE current_price = 'Free'"), 1);
    // Exactly one history row records this scan: two found, both new, none removed.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM scan_history WHERE plugins_found = 2 AND plugins_new = 2 AND plugins_removed = 0"), 1);

    // The cache holds the scan's answer now.
    auto cached = get_or_scan_plugins();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->plugins.size(), 2u);
}

// A second scan_plugins without forceRescan answers from the stored rows. Emptying the cache first
// forces that answer to be rebuilt from the database, including tags added after the scan.
TEST_F(ScanCommands, StoredListModeAnswersRowsWithTagsAndFillsTheCache) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    configure({root});
    ASSERT_TRUE(call("scan_plugins").ok());
    auto tag = insert_tag("Keep", "#123456");
    ASSERT_TRUE(tag);
    ASSERT_TRUE(add_plugin_tag(make_plugin_id(root + "/A.vst3"), tag->id));
    // Without this, the stored-list call could be answered from the scan's own cached answer,
    // which carries no tags.
    clear_scan_cache();

    // A null forceRescan does not force a walk, and forceRematch alone does not either: the
    // three-step stored-list sequence still follows.
    const CallOutcome out = call("scan_plugins", Json{{"forceRescan", nullptr}, {"forceRematch", true}});
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(events(), (Events{{5, "Initializing scan..."}, {10, "Loading cached plugins..."}, {100, "Using cached data"}}));
    ASSERT_EQ(out.value()["plugins"].size(), 1u);
    EXPECT_EQ(out.value()["plugins"][0]["tags"], Json::array({"Keep"}));
    // Still the single row written by the first scan.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM scan_history"), 1);  // the stored list adds none
    auto cached = get_or_scan_plugins();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->plugins.at(0).tags, std::vector<std::string>{"Keep"});
}

// The stored list is answered from the cache while the database is as it was when the list
// was read and the cache still holds it; any change there, this program's or another's, and
// any change to the cache are read afresh.
TEST_F(ScanCommands, StoredListAnswerIsKeptOnlyWhileTheDatabaseIsUnchanged) {
    // Names and makers that match nothing in the shipped catalogue.
    make_simple_bundle(root + "/Qzx.vst3", "Qzx", "com.qqq.qzx");
    // Two plug-ins, so each stored list must report "Database has 2 plugins" in the diagnostics.
    make_simple_bundle(root + "/Qzy.vst3", "Qzy", "com.qqq.qzy");
    configure({root});
    ASSERT_TRUE(call("scan_plugins").ok());
    const std::string id = make_plugin_id(root + "/Qzx.vst3");
    // Reads the stored list and checks that it took the stored-list path and counted two rows. It
    // returns an empty Json when the call fails, so later comparisons fail as well.
    auto stored_list = [&] {
        const CallOutcome out = call("scan_plugins");
        EXPECT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(events(), (Events{{5, "Initializing scan..."}, {10, "Loading cached plugins..."}, {100, "Using cached data"}}));
        EXPECT_NE(diagnostics.find("[DEBUG] Database has 2 plugins, 0 with cached price data"), std::string::npos)
            << diagnostics;
        return out.ok() ? out.value() : Json();
    };
    // Picks out the record with the tracked id, or returns the string "not listed" when the answer
    // lacks it.
    auto record_of = [&](const Json& answer) {
        for (const Json& plugin : answer["plugins"])
            if (plugin["id"] == id) return plugin;
        return Json("not listed");
    };
    const Json first = stored_list();
    // Two reads in a row with nothing changed in between give identical answers.
    EXPECT_EQ(stored_list(), first);
    // Keeps, beside the rows as they are, an answer unlike them at the database's present mark,
    // as if it had been written from other rows: it is answered while it is kept, so a start that
    // answers the rows' own values after a change to the cache alone has read them again.
    auto keep_an_answer_unlike_the_rows = [&] {
        // Stores, under the current database mark, the real rows paired with answer text whose
        // record says "kept". The next stored_list must return "kept", which proves that a kept
        // answer is served as text and not rebuilt from the rows.
        Json unlike = stored_list();
        for (Json& plugin : unlike["plugins"])
            if (plugin["id"] == id) plugin["short_description"] = "kept";
        {
            // The mark and the rows are both read under one lock, so they describe the same state
            // of the database.
            auto guard = lock_database();
            ASSERT_TRUE(guard.has_value()) << guard.error();
            auto mark = database_mark(*guard);
            ASSERT_TRUE(mark.has_value()) << mark.error();
            auto rows = load_listed_plugins(*guard);
            ASSERT_TRUE(rows.has_value()) << rows.error();
            ScanResult list;
            list.plugins = std::move(*rows);
            // Takes the list, the mark it was read at, and the answer text to hand out while that
            // mark still holds.
            store_stored_list(std::move(list), *mark, unlike.dump());
        }
        ASSERT_EQ(record_of(stored_list()).value("short_description", Json("absent")), "kept");
    };

    // One way of invalidating the kept answer. key names the record field to check afterwards, and
    // value is what that field must then hold.
    struct Change {
        const char* what;
        std::function<void()> make;
        const char* key;  // of the record, and what it then holds
        Json value;
    };
    // The changes run in order, and the later ones rely on the earlier ones. The "theirs" written
    // by the other program stays in the rows, so the last two cases expect it after reading the
    // rows afresh.
    const std::vector<Change> changes = {
        {"a command of this program",
         [&] {
             // Changes a row through this program's own command. The next stored list must then
             // carry the licence as an object with type and serial_number.
             auto out = call("update_plugin_manual_license",
                             Json{{"id", id}, {"licenseType", "serial"}, {"serialNumber", "AB-12"}});
             ASSERT_TRUE(out.ok()) << out.error();
         },
         "manual_license", Json{{"type", "serial"}, {"serial_number", "AB-12"}}},
        {"another program",
         [] {
             // A separate SQLite connection writes behind this program's back. The stored list
             // must still notice the change and read the rows again.
             sqlite3* other = nullptr;
             ASSERT_EQ(sqlite3_open(database_path().c_str(), &other), SQLITE_OK);
             // Updates every row, not just the tracked one, so both records then read "theirs".
             EXPECT_EQ(sqlite3_exec(other, "UPDATE plugins SET short_description = 'theirs'", nullptr, nullptr,
                                    nullptr),
                       SQLITE_OK);
             sqlite3_close(other);
         },
         "short_description", "theirs"},
        {"the cache emptied",
         [&] {
             // After emptying, the planted "kept" answer must not come back. The next read must
             // show the rows' own "theirs".
             keep_an_answer_unlike_the_rows();
             clear_scan_cache();
         },
         "short_description", "theirs"},
        // The database as it was, the cache holding another list: the list is read again.
        {"the cache replaced", [] { store_scan_result(ScanResult{}); }, "short_description", "theirs"},
    };
    // Each round reads once so an answer is kept, applies the change, and then checks the fresh
    // answer. A third read must equal the second, showing that the fresh answer was itself kept.
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        (void)stored_list();  // read, and kept
        change.make();
        const Json answer = stored_list();
        EXPECT_EQ(answer["plugins"].size(), 2u);
        const Json record = record_of(answer);
        // If the key is missing, "absent" is compared, so a missing field fails with a readable
        // value.
        EXPECT_EQ(record.value(change.key, Json("absent")), change.value) << record.dump();
        EXPECT_EQ(stored_list(), answer);
        // After every change the cache holds the list that was just answered, with both plug-ins.
        auto cached = get_or_scan_plugins();
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->plugins.size(), 2u);  // the cache holds the list answered
    }
}

// A vanished bundle's row is marked with deleted_at rather than removed. Its tags, price, licence
// and notes survive until the bundle returns.
TEST_F(ScanCommands, SoftDeleteAndRevivalKeepUserAndCatalogData) {
    // Names and makers that match nothing in the shipped catalogue.
    const std::string path = root + "/Qzx.vst3";
    make_simple_bundle(path, "Qzx", "com.qqq.qzx");
    make_simple_bundle(root + "/Qzy.vst3", "Qzy", "com.qqq.qzy");
    configure({root});
    ASSERT_TRUE(call("scan_plugins").ok());
    const std::string id = make_plugin_id(path);
    auto tag = insert_tag("Fav", "#000000");
    ASSERT_TRUE(add_plugin_tag(id, tag->id));
    // Writes price, licence and notes straight into the row. No scan sets these values, so finding
    // them later proves that the row itself was kept.
    sql("UPDATE plugins SET current_price = '$5', license_info = '{\"id\":\"1\",\"name\":\"A\",\"publisher\":\"p\","
        "\"license_type\":\"t\",\"deposit_date\":\"d\",\"activation_location\":\"l\",\"user_name\":\"u\","
        "\"product_id\":\"x\"}', user_notes = 'mine' WHERE id = '" + id + "'");

    // Moving the bundle out of the scanned folder makes the forced full scan miss it.
    std::filesystem::rename(path, home.path() / "away.vst3");  // vanished
    ASSERT_TRUE(call("scan_plugins", Json{{"forceRescan", true}}).ok());
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE id = '" + id + "' AND deleted_at IS NOT NULL"), 1);
    // The tag link outlives the soft deletion.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugin_tags WHERE plugin_id = '" + id + "'"), 1);
    EXPECT_EQ(sql_int("SELECT plugins_removed FROM scan_history ORDER BY id DESC LIMIT 1"), 1);
    // Still away: a row already marked is not marked again, nor counted.
    sql("UPDATE plugins SET deleted_at = '2000-01-01 00:00:00' WHERE id = '" + id + "'");
    ASSERT_TRUE(call("scan_plugins", Json{{"forceRescan", true}}).ok());
    // A row that is already marked is not counted as removed a second time.
    EXPECT_EQ(sql_int("SELECT plugins_removed FROM scan_history ORDER BY id DESC LIMIT 1"), 0);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE id = '" + id + "' AND deleted_at = '2000-01-01 00:00:00'"), 1);

    // Bringing the bundle back revives the same row: deleted_at is cleared, and everything written
    // into the row is still there.
    std::filesystem::rename(home.path() / "away.vst3", path);
    const CallOutcome out = call("scan_plugins", Json{{"forceRescan", true}});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE id = '" + id + "' AND deleted_at IS NULL AND "
                      "current_price = '$5' AND license_info IS NOT NULL AND user_notes = 'mine'"),
              1);
    // The full scan's own answer carries no tags or licences; the stored list does.
    const Json scanned = out.value();
    // Every entry in the full scan's answer has an empty tags array, even the tagged plug-in.
    for (const Json& p : scanned["plugins"]) EXPECT_EQ(p["tags"], Json::array());
    // With no options, and rows present, the call answers the stored list, which is built from
    // rows that include tags and licence.
    const Json listed = call("scan_plugins").value();
    for (const Json& p : listed["plugins"]) {
        if (p["id"] != id) continue;
        EXPECT_EQ(p["tags"], Json::array({"Fav"}));
        // The licence column's JSON text comes back as an object whose fields can be read.
        EXPECT_EQ(p["license_info"]["product_id"], "x");
        EXPECT_EQ(p["current_price"], "$5");
    }
}

// When the folder list is emptied, a forced scan finds nothing, skips matching entirely, and marks
// every existing row.
TEST_F(ScanCommands, EmptyFoldersMarkEveryRowInOneStatement) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    configure({root});
    ASSERT_TRUE(call("scan_plugins").ok());
    configure({});
    ASSERT_TRUE(call("scan_plugins", Json{{"forceRescan", true}}).ok());
    // On failure, the progress value identifies which step wrongly started with Matching.
    for (const auto& [progress, step] : events()) EXPECT_FALSE(step.starts_with("Matching")) << progress;
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE deleted_at IS NOT NULL"), 1);
    // History records zero found and one removed: the single row from the first scan.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM scan_history WHERE plugins_found = 0 AND plugins_removed = 1"), 1);
}

// A row that cannot be stored fails the whole scan. No history is written, no final step is sent,
// and the cache is left empty.
TEST_F(ScanCommands, FailedStoreFailsTheScanAndLeavesTheCacheEmpty) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    make_simple_bundle(root + "/B.vst3", "B", "com.a.b");
    configure({root});
    // Fills the cache before the failing scan, so the final check shows that the failure emptied
    // it.
    ASSERT_TRUE(get_or_scan_plugins());  // something in the cache before
    // The trigger aborts only the insert of B. A is stored before or after, depending on order,
    // but the scan must fail either way.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON plugins WHEN NEW.name = 'B' BEGIN SELECT RAISE(ABORT, 'no B'); END");
    const CallOutcome out = call("scan_plugins");
    // The error is the fixed prefix followed by SQLite's message from RAISE.
    EXPECT_EQ(out.error(), "Failed to save plugin to database: no B");
    EXPECT_NE(events().back().first, 100);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM scan_history"), 0);
    CaptureStderr();
    ASSERT_TRUE(get_or_scan_plugins());
    // The call walks the folders again, which it would not do if the cache still held a list.
    EXPECT_NE(GetCapturedStderr().find("scan_all_plugins_with_custom called"), std::string::npos);  // walked again
}

// A refresh keeps only the rows under the configured folders, comparing paths by component. It
// adds bundles it has not seen before, and deletes removed rows outright.
TEST_F(ScanCommands, RefreshRemovesByPathComponentAndAddsNew) {
    const std::string vst = root + "/VST", vst3 = root + "/VST3";
    make_simple_bundle(vst + "/Keep.vst", "Keep", "com.a.keep");
    make_simple_bundle(vst3 + "/Sibling.vst3", "Sibling", "com.a.sibling");
    // A bundle disabled by its .disabled suffix stays in the list through the refresh.
    make_simple_bundle(vst + "/Disabled.vst.disabled", "Disabled", "com.a.disabled");
    configure({vst, vst3});
    ASSERT_TRUE(call("scan_plugins").ok());

    // Only VST remains configured. Sibling lives in VST3, which now falls outside every folder,
    // while sub/New lies inside VST.
    configure({vst + "/"});  // a trailing separator does not count
    make_simple_bundle(vst + "/sub/New.vst", "New", "com.a.new");
    const CallOutcome out = call("refresh_plugins");
    ASSERT_TRUE(out.ok()) << out.error();
    // Progress is not monotonic: the removal step at 50 is sent before matching at 40. This exact
    // order is what the test expects.
    const Events expected = {
        {5, "Initializing refresh scan..."},   {10, "Loading existing plugins..."},
        {20, "Scanning for new plugins..."},   {50, "Removing 1 plugins..."},
        {40, "Matching new plugins with database..."}, {50, "Processing new plugin 1 of 1..."},
        {85, "Finalizing..."},                 {100, "Found 1 new plugins and removed 1 plugins"},
    };
    EXPECT_EQ(events(), expected);
    std::vector<std::string> names;
    const Json answer = out.value();
    for (const Json& p : answer["plugins"]) names.push_back(p["name"]);
    std::sort(names.begin(), names.end());
    // "VST3" begins with the characters "VST" but is another folder: its plug-in goes.
    EXPECT_EQ(names, (std::vector<std::string>{"Disabled", "Keep", "New"}));
    // COUNT(*) also counts soft-deleted rows, so three rows means Sibling's row no longer exists
    // at all.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 3);  // deleted for good, not marked
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM scan_history WHERE plugins_found = 3 AND plugins_new = 1 AND plugins_removed = 1"), 1);

    // A second refresh finds nothing to add or remove. It sends six steps, the eight above minus
    // the removal and processing steps.
    const CallOutcome again = call("refresh_plugins");
    EXPECT_EQ(events().back(), (std::pair<int, std::string>{100, "No changes found - your plugin list is up to date"}));
    EXPECT_EQ(events().size(), 6u);
    // Exactly one history row, the second refresh's, has both counts at zero.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM scan_history WHERE plugins_new = 0 AND plugins_removed = 0"), 1);
}

// This folder is one of the standard locations that get_or_scan_plugins walks itself. After the
// refresh adds New and drops Gone, the cache's next answer must come from a fresh walk, not from
// the list stored by the earlier scan.
TEST_F(ScanCommands, ARefreshThatChangesTheListEmptiesTheCacheSoItsUsersSeeTheFolders) {
    const std::string vst3 = (home.path() / "Library/Audio/Plug-Ins/VST3").string();
    make_simple_bundle(vst3 + "/Old.vst3", "Old", "com.a.old");
    make_simple_bundle(vst3 + "/Gone.vst3", "Gone", "com.a.gone");
    configure({vst3});
    ASSERT_TRUE(call("scan_plugins").ok());  // fills the cache
    make_simple_bundle(vst3 + "/New.vst3", "New", "com.a.new");
    std::filesystem::remove_all(vst3 + "/Gone.vst3");
    ASSERT_TRUE(call("refresh_plugins").ok());

    // Only captured to keep the walk's debug lines out of the test output.
    CaptureStderr();
    auto cached = get_or_scan_plugins();
    GetCapturedStderr();
    ASSERT_TRUE(cached) << cached.error();
    std::vector<std::string> names;
    for (const auto& plugin : cached->plugins) names.push_back(plugin.name);
    // The list comes sorted by name: New before Old.
    EXPECT_EQ(names, (std::vector<std::string>{"New", "Old"}));
}

// A pluginPaths value that cannot be read stops the refresh with an error, before any row is
// removed.
TEST_F(ScanCommands, RefreshRefusesAnUnreadableFolderList) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    configure({root});
    ASSERT_TRUE(call("scan_plugins").ok());
    // A JSON array that is missing its closing bracket.
    ASSERT_TRUE(save_setting("pluginPaths", "[\"" + root + "\""));  // cut short
    const CallOutcome out = call("refresh_plugins");
    EXPECT_TRUE(out.error().starts_with("Failed to read plugin paths setting: ")) << out.error();
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 1);
}

// Two rows are announced for removal, but the trigger blocks one of them. Only the deletion that
// succeeded counts, in the last step and in history, and the failure is logged with the row's id.
TEST_F(ScanCommands, RefreshCountsOnlyRowsReallyDeleted) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    make_simple_bundle(root + "/B.vst3", "B", "com.a.b");
    configure({root});
    ASSERT_TRUE(call("scan_plugins").ok());
    std::filesystem::remove_all(root + "/A.vst3");
    std::filesystem::remove_all(root + "/B.vst3");
    sql("CREATE TRIGGER keep_b BEFORE DELETE ON plugins WHEN OLD.name = 'B' BEGIN SELECT RAISE(ABORT, 'kept'); END");
    ASSERT_TRUE(call("refresh_plugins").ok());
    // Index 3 is the removal step, sent after the three opening steps.
    EXPECT_EQ(events()[3], (std::pair<int, std::string>{50, "Removing 2 plugins..."}));
    EXPECT_EQ(events().back(), (std::pair<int, std::string>{100, "Removed 1 plugins from list"}));
    EXPECT_NE(diagnostics.find("[ERROR] Failed to delete plugin " + make_plugin_id(root + "/B.vst3") + ": kept"),
              std::string::npos);
    EXPECT_EQ(sql_int("SELECT plugins_removed FROM scan_history ORDER BY id DESC LIMIT 1"), 1);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 1);
}

// Relies on the connection enforcing foreign keys. Because the reference is deferred, it fails
// only at COMMIT, so every deletion is undone and nothing is counted as removed.
TEST_F(ScanCommands, RefreshCountsNothingRemovedWhenTheDeletionsCannotBeCommitted) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    configure({root});
    ASSERT_TRUE(call("scan_plugins").ok());
    std::filesystem::remove_all(root + "/A.vst3");
    // A deferred reference lets each DELETE through and refuses the batch at COMMIT.
    sql("CREATE TABLE holds (plugin_id TEXT REFERENCES plugins(id) DEFERRABLE INITIALLY DEFERRED)");
    sql("INSERT INTO holds VALUES ('" + make_plugin_id(root + "/A.vst3") + "')");
    // The refresh itself still succeeds; only the removals are lost.
    ASSERT_TRUE(call("refresh_plugins").ok());
    EXPECT_EQ(events().back(), (std::pair<int, std::string>{100, "No changes found - your plugin list is up to date"}));
    EXPECT_EQ(sql_int("SELECT plugins_removed FROM scan_history ORDER BY id DESC LIMIT 1"), 0);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 1);
}

// What changed on disk between a full scan and a refresh: bundles added, removed, and changed
// where they lie (a new version written into one), which a refresh does not count as either.
struct DiskChange {
    // Used as the parameter's printed name and as the generated test name, so it must be a unique
    // identifier.
    const char* what;
    // Names of bundles: those present at the full scan, then those created, deleted or rewritten
    // before the refresh.
    std::vector<std::string> before, added, removed, changed;
    std::string sentence;  // the refresh's last step
};

// gtest calls this to print a parameter in failure messages, instead of dumping its bytes.
void PrintTo(const DiskChange& change, std::ostream* out) { *out << change.what; }

// Reuses the ScanCommands fixture, so every case gets its own home, root and helpers.
class RefreshOutcome : public ScanCommands, public ::testing::WithParamInterface<DiskChange> {};

TEST_P(RefreshOutcome, ItsLastStepSaysWhatChangedOnDisk) {
    const DiskChange& change = GetParam();
    // Builds root/NAME.vst3, named NAME, with identifier com.acme.NAME and the given version.
    const auto bundle = [&](const std::string& name, const std::string& version) {
        make_simple_bundle(root + "/" + name + ".vst3", name, "com.acme." + name, version);
    };
    for (const std::string& name : change.before) bundle(name, "1.0.0");
    configure({root});
    ASSERT_TRUE(call("scan_plugins").ok());
    for (const std::string& name : change.added) bundle(name, "1.0.0");
    for (const std::string& name : change.removed) std::filesystem::remove_all(root + "/" + name + ".vst3");
    // Rewrites an existing bundle at the same path with version 2.0.0, so its path and id stay as
    // they were.
    for (const std::string& name : change.changed) bundle(name, "2.0.0");

    const CallOutcome out = call("refresh_plugins");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(events().back(), (std::pair<int, std::string>{100, change.sentence}));
    const Json answer = out.value();
    // Expected names are the added ones plus every earlier one not removed. For AddedAndRemoved,
    // that is D, E, A and C.
    std::vector<std::string> listed, expected = change.added;
    for (const Json& plugin : answer["plugins"]) listed.push_back(plugin["name"]);
    for (const std::string& name : change.before) {
        if (std::find(change.removed.begin(), change.removed.end(), name) == change.removed.end()) expected.push_back(name);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    // std::ssize gives a signed count, comparable with the int32 from sql_int.
    EXPECT_EQ(sql_int("SELECT plugins_new FROM scan_history ORDER BY id DESC LIMIT 1"), std::ssize(change.added));
    EXPECT_EQ(sql_int("SELECT plugins_removed FROM scan_history ORDER BY id DESC LIMIT 1"), std::ssize(change.removed));
}

// The four wordings follow from the two counts. With both non-zero, it reports found and removed;
// with only added, "Found N new plugins"; with only removed, "Removed N plugins from list"; with
// neither, "No changes found". Changed-in-place bundles add to neither count.
INSTANTIATE_TEST_SUITE_P(
    ScanCommands, RefreshOutcome,
    ::testing::Values(
        DiskChange{"AddedAndRemoved", {"A", "B", "C"}, {"D", "E"}, {"B"}, {}, "Found 2 new plugins and removed 1 plugins"},
        DiskChange{"Added", {"A"}, {"B"}, {}, {}, "Found 1 new plugins"},
        DiskChange{"Removed", {"A", "B", "C", "D"}, {}, {"A", "C", "D"}, {}, "Removed 3 plugins from list"},
        DiskChange{"ChangedInPlace", {"A", "B"}, {}, {}, {"A"}, "No changes found - your plugin list is up to date"},
        DiskChange{"AddedRemovedAndChanged", {"A", "B"}, {"C"}, {"A"}, {"B"}, "Found 1 new plugins and removed 1 plugins"},
        DiskChange{"Nothing", {"A"}, {}, {}, {}, "No changes found - your plugin list is up to date"}),
    [](const ::testing::TestParamInfo<DiskChange>& info) { return std::string(info.param.what); });

// Containment is a prefix test on path components, not on characters. /a/b contains /a/b and
// /a/b/c but not /a/bc. Doubled separators, trailing separators and interior "." do not count as
// components, and the root "/" does, so an absolute path never contains a relative one.
TEST(FolderContains, ComparesComponents) {
    EXPECT_TRUE(folder_contains("/Library/Audio/Plug-Ins/VST", "/Library/Audio/Plug-Ins/VST"));
    EXPECT_TRUE(folder_contains("/Library/Audio/Plug-Ins/VST", "/Library/Audio/Plug-Ins/VST/sub"));
    EXPECT_FALSE(folder_contains("/Library/Audio/Plug-Ins/VST", "/Library/Audio/Plug-Ins/VST3"));
    EXPECT_TRUE(folder_contains("/a//b/./", "/a/b/c"));
    EXPECT_FALSE(folder_contains("/a/b", "a/b"));
    EXPECT_FALSE(folder_contains("/a/b/c", "/a/b"));
    EXPECT_TRUE(folder_contains("/a/b", "/a/./b//c/"));
    EXPECT_TRUE(folder_contains("/", "/anything"));
    // Having no components, an empty folder is a prefix of every path.
    EXPECT_TRUE(folder_contains("", "/anything")) << "no components: every folder begins with none";
    EXPECT_TRUE(folder_contains("./a", "./a/b")) << "a leading \".\" is a component of its own";
    EXPECT_FALSE(folder_contains("a", "./a"));
    EXPECT_FALSE(folder_contains("/a/b", "/a"));
}

// rescan_plugins reads just the given paths, answering in input order. It stores each path that is
// still a bundle and deletes the row, and its tag links, for a path that has vanished. It sends no
// progress at all.
TEST_F(ScanCommands, RescanStoresReadsAndDeletesVanishedPaths) {
    const std::string keep = root + "/Keep.vst3", gone = root + "/Gone.vst3";
    make_simple_bundle(keep, "Keep", "com.a.keep");
    make_simple_bundle(gone, "Gone", "com.a.gone");
    write_file(root + "/notes.txt", "not a plug-in");
    configure({root});
    ASSERT_TRUE(call("scan_plugins").ok());
    auto tag = insert_tag("T", "#111111");
    ASSERT_TRUE(add_plugin_tag(make_plugin_id(gone), tag->id));
    std::filesystem::remove_all(gone);
    make_simple_bundle(root + "/Off.vst3.disabled", "Off", "com.a.off");
    make_simple_bundle(root + "/Pro.aaxplugin", "Pro", "com.a.pro");

    // Seven paths give four answers. The vanished bundle and the text file produce no entry, and
    // Keep appears twice.
    const CallOutcome out = call("rescan_plugins", Json{{"paths", Json::array({keep, gone, root + "/Off.vst3.disabled",
                                                                               root + "/Pro.aaxplugin", root + "/notes.txt",
                                                                               "~/plugins/Keep.vst3", keep})}});
    ASSERT_TRUE(out.ok()) << out.error();
    std::vector<std::string> answered;
    for (const Json& p : out.value()) answered.push_back(p["name"].get<std::string>() + (p["enabled"] == true ? "" : " (off)"));
    EXPECT_EQ(answered, (std::vector<std::string>{"Keep", "Off (off)", "Pro", "Keep"}));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE id = '" + make_plugin_id(gone) + "'"), 0);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugin_tags"), 0);
    // The .aaxplugin bundle is stored with format AAX.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE format = 'AAX'"), 1);
    // The .disabled bundle is stored with enabled = 0 and answered with enabled false.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE enabled = 0"), 1);
    // An empty path list answers an empty array, not an error.
    EXPECT_EQ(call("rescan_plugins", Json{{"paths", Json::array()}}).value(), Json::array());
}

TEST_F(ScanCommands, RescanReportsARowItCouldNotStore) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    // The trigger refuses every insert, so the first bundle stored fails the call.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON plugins BEGIN SELECT RAISE(ABORT, 'read-only'); END");
    const CallOutcome out = call("rescan_plugins", Json{{"paths", Json::array({root + "/A.vst3"})}});
    EXPECT_EQ(out.error(), "Failed to save plugin to database: read-only");
}

// Paths spelled through .., doubled or trailing separators, "." or a symlink all reach the row
// stored under the scan's own spelling. No second row is created and the tag stays attached.
TEST_F(ScanCommands, RescanFindsTheRowOfABundleGivenUnderAnotherSpellingOfItsPath) {
    const std::string folder = root + "/VST3";
    const std::string bundle = folder + "/S.vst3";
    make_simple_bundle(bundle, "S", "com.a.s");
    make_symlink(folder, root + "/link-to-VST3");
    configure({folder});
    ASSERT_TRUE(call("scan_plugins").ok());
    const std::string id = make_plugin_id(bundle);
    auto tag = insert_tag("Kept", "#111111");
    ASSERT_TRUE(add_plugin_tag(id, tag->id));

    // Each spelling must answer the original id and path, leaving one row and one tag link.
    for (const std::string& spelling : {folder + "/../VST3/S.vst3", folder + "//S.vst3", folder + "/./S.vst3",
                                        bundle + "/", root + "/link-to-VST3/S.vst3", root + "//VST3/./S.vst3/"}) {
        const CallOutcome out = call("rescan_plugins", Json{{"paths", Json::array({spelling})}});
        ASSERT_TRUE(out.ok()) << spelling << ": " << out.error();
        ASSERT_EQ(out.value().size(), 1u) << spelling;
        EXPECT_EQ(out.value()[0]["id"], id) << spelling;
        EXPECT_EQ(out.value()[0]["path"], bundle) << spelling;
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 1) << spelling;
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugin_tags WHERE plugin_id = '" + id + "'"), 1) << spelling;
    }

    // A bundle new to the library is stored under the spelling a scan gives it, so the next
    // scan finds it as that row; a bundle gone under another spelling takes its row with it.
    make_simple_bundle(folder + "/New.vst3", "New", "com.a.new");
    const CallOutcome added = call("rescan_plugins", Json{{"paths", Json::array({root + "/link-to-VST3/./New.vst3/"})}});
    ASSERT_TRUE(added.ok()) << added.error();
    // The bundle reached through the link is stored under the real folder, with "." and the
    // trailing separator gone, and its id is derived from that path.
    EXPECT_EQ(added.value()[0]["path"], folder + "/New.vst3");
    EXPECT_EQ(added.value()[0]["id"], make_plugin_id(folder + "/New.vst3"));
    // A forced full scan finds both rows alive, so the path written by the rescan matched the
    // scan's own.
    ASSERT_TRUE(call("scan_plugins", Json{{"forceRescan", true}}).ok());
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 2);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL"), 2);
    std::filesystem::remove_all(bundle);
    // Even under another spelling, a vanished bundle's row is deleted.
    ASSERT_TRUE(call("rescan_plugins", Json{{"paths", Json::array({folder + "//S.vst3"})}}).ok());
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE id = '" + id + "'"), 0);
}

// Bundles whose Info.plist cannot be used still get listed, with names from their folder and
// Unknown as maker, and the scan keeps going past them.
TEST_F(ScanCommands, BadBundlesAreReadWithFallbacksAndTheScanGoesOn) {
    // XML cut off in the middle of a key.
    make_bundle(root + "/Damaged.vst3", {std::string("<?xml version=\"1.0\"?><plist><dict><key>CFBundleName"), "arm64", {}});
    // Well-formed, but its root is an array rather than a dictionary.
    make_bundle(root + "/Listed.vst3", {std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"),
                                        std::nullopt, {}});
    make_bundle(root + "/Huge.vst3", {std::string(""), std::nullopt, {}});
    // Grows the plist to 300 MiB of zeros.
    ASSERT_EQ(::truncate((root + "/Huge.vst3/Contents/Info.plist").c_str(), 300LL * 1024 * 1024), 0);
    make_dirs(root + "/Pipe.vst3/Contents");
    // A named pipe in place of the plist. Opening it for reading would wait for a writer, so a
    // scan that did that would never finish.
    ASSERT_EQ(::mkfifo((root + "/Pipe.vst3/Contents/Info.plist").c_str(), 0600), 0);
    // A folder whose name is not UTF-8 has no name the rules can test, so it is not found; a
    // single file keeps its extension and is found, its stem unreadable as text.
    make_simple_bundle(root + "/Na\xefve.vst3", "Naive", "com.a.naive");
    write_file(root + "/Odd\xff 2.vst3", "single file");
    // A link inside a bundle back to the root. The scan still finishes with five entries.
    make_symlink(root, root + "/Huge.vst3/Contents/loop");
    configure({root});

    const CallOutcome out = call("scan_plugins");
    ASSERT_TRUE(out.ok()) << out.error();
    std::vector<std::string> names;
    const Json answer = out.value();
    for (const Json& p : answer["plugins"]) names.push_back(p["name"].get<std::string>() + "|" + p["manufacturer"].get<std::string>());
    std::sort(names.begin(), names.end());
    // Damaged, Huge, Listed and Pipe are named from their folders. The single file with the
    // unreadable stem is listed as Unknown.
    EXPECT_EQ(names, (std::vector<std::string>{"Damaged|Unknown", "Huge|Unknown", "Listed|Unknown", "Pipe|Unknown",
                                               "Unknown|Unknown"}));
    bool replaced = false;
    // In the answer's path, the byte that is not UTF-8 becomes the UTF-8 replacement character.
    for (const Json& p : answer["plugins"]) replaced = replaced || p["path"] == root + "/Odd\xEF\xBF\xBD 2.vst3";
    EXPECT_TRUE(replaced);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins"), 5);
}

// An Info.plist in the old bracketed text form is parsed for name, version and identifier. The
// maker is taken from the identifier's middle part, and the format from the .component extension.
TEST_F(ScanCommands, ABundleWhoseInfoPlistIsInTheOldTextFormIsListedWithItsKeys) {
    make_bundle(root + "/Old Verb.component",
                {"/* NeXT-era */ {\n CFBundleName = \"Old Verb\";\n CFBundleShortVersionString = 3.0.1;\n"
                 " CFBundleIdentifier = com.oldco.verb;\n}\n",
                 "x86_64", {}});
    configure({root});

    const CallOutcome out = call("scan_plugins");
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out.value()["plugins"].size(), 1u);
    const Json plugin = out.value()["plugins"][0];
    EXPECT_EQ(plugin["name"], "Old Verb");
    EXPECT_EQ(plugin["version"], "3.0.1");
    EXPECT_EQ(plugin["manufacturer"], "oldco");
    EXPECT_EQ(plugin["bundle_id"], "com.oldco.verb");
    EXPECT_EQ(plugin["format"], "AU");
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM plugins WHERE name = 'Old Verb' AND version = '3.0.1' AND "
                      "manufacturer = 'oldco' AND bundle_id = 'com.oldco.verb'"),
              1);
}

// If delivering progress to the page fails, the scan still succeeds, and every event is still
// attempted through to the final step.
TEST_F(ScanCommands, ProgressDeliveryFailuresAreIgnored) {
    make_simple_bundle(root + "/A.vst3", "A", "com.a.a");
    configure({root});
    app = std::make_unique<RecordingAppHandle>();
    // Every delivery of scan-progress fails with this message.
    app->fail_event("scan-progress", "no page");
    CaptureStderr();
    const CallOutcome out = run_page_call("scan_plugins", Json::object(), *app);
    GetCapturedStderr();
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.value()["plugins"].size(), 1u);
    // The last attempted payload is still the completion step.
    EXPECT_EQ(app->events().back().payload_json, "{\"progress\":100,\"step\":\"Scan complete!\"}");
}

}  // namespace
}  // namespace vosterly
