// A plug-in's row follows its bundle through enabling and disabling, whoever renames it (the
// program, one at a time or in bulk, or the user outside it) and whichever scan comes next:
// one row per bundle, with its id, and everything the user stored on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "support/open_library_quietly.hpp"
#include "support/page_call_runner.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

class RowsFollowBundles : public ::testing::Test {
protected:
    TempHome home;
    ScopedEnv tz{"TZ", "UTC"};
    // A standard folder, so that the scan cache's own scan finds the bundle too.
    std::string vst3 = home.path().string() + "/Library/Audio/Plug-Ins/VST3";
    std::string on = vst3 + "/Keep.vst3", off = on + ".disabled";
    std::string id;

    void SetUp() override {
        ASSERT_TRUE(open_library_quietly().has_value());
        make_simple_bundle(on, "Keep", "com.qqq.keep");
        make_simple_bundle(vst3 + "/Beside.vst3", "Beside", "com.qqq.beside");
        ASSERT_TRUE(call("save_plugin_paths_setting", {{"pluginPaths", {vst3}}}).ok());
        ASSERT_TRUE(call("scan_plugins", {{"forceRescan", true}}).ok());
        id = make_plugin_id(on);

        const Json tag = call("create_tag", {{"name", "Fav"}, {"color", "#123456"}}).value();
        ASSERT_TRUE(call("add_tag_to_plugin", {{"pluginId", id}, {"tagId", tag["id"]}}).ok());
        ASSERT_TRUE(call("update_plugin_notes", {{"pluginId", id}, {"notes", "mine"}}).ok());
        ASSERT_TRUE(call("update_plugin_rating", {{"pluginId", id}, {"rating", 4}}).ok());
        const Json license = {{"id", "L1"},           {"name", "Keep"},    {"publisher", "Q"},
                              {"license_type", "Perpetual"}, {"deposit_date", "d"}, {"activation_location", "a"},
                              {"user_name", "u"},     {"product_id", "P1"}};
        ASSERT_TRUE(call("update_plugin_ilok_license", {{"id", id}, {"license", license}}).ok());
        ASSERT_TRUE(
            call("update_plugin_manual_license", {{"id", id}, {"licenseType", "Serial"}, {"serialNumber", "S-1"}}).ok());
    }

    CallOutcome call(const std::string& name, Json args = Json::object()) {
        RecordingAppHandle app;
        ::testing::internal::CaptureStderr();
        CallOutcome outcome = run_page_call(name, std::move(args), app);
        ::testing::internal::GetCapturedStderr();
        return outcome;
    }

    static std::string sql_text(const std::string& query) {
        auto db = lock_database();
        auto statement = Statement::prepare(db->handle(), query);
        if (!statement) return statement.error();
        auto row = statement->step();
        if (!row || !*row) return "no row";
        std::string text;
        for (int i = 0; i < sqlite3_column_count(statement->handle()); ++i) {
            const unsigned char* value = sqlite3_column_text(statement->handle(), i);
            text += (i ? "|" : "") + std::string(value ? reinterpret_cast<const char*>(value) : "NULL");
        }
        return text;
    }

    // Everything there is to know of the plug-in after a step, where `at` is its bundle now.
    void expect_kept(const std::string& step, const std::string& at) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(std::filesystem::exists(at));
        // One row for each of the two bundles, however many scans ran: none made beside it,
        // none left marked deleted behind it.
        EXPECT_EQ(sql_text("SELECT COUNT(*), COUNT(deleted_at) FROM plugins"), "2|0");
        EXPECT_EQ(sql_text("SELECT path, enabled, user_notes, user_rating, manual_license FROM plugins WHERE id = '" +
                           id + "'"),
                  at + "|" + (at.ends_with(".disabled") ? "0" : "1") +
                      "|mine|4|{\"type\":\"Serial\",\"serial_number\":\"S-1\"}");

        // The page's list shows it with its tag and both licences.
        const Json listed = call("refresh_plugins_from_db").value()["plugins"];
        int found = 0;
        for (const Json& plugin : listed) {
            if (plugin["path"].get<std::string>().starts_with(on) == false) continue;
            ++found;
            EXPECT_EQ(plugin["id"], id);
            EXPECT_EQ(plugin["tags"], Json::array({"Fav"}));
            EXPECT_EQ(plugin["license_info"]["product_id"], "P1");
            EXPECT_EQ(plugin["manual_license"]["serial_number"], "S-1");
        }
        EXPECT_EQ(found, 1);

        // The commands that work from the scan cache find it by that id where it is, also when
        // the cache is built afresh.
        ::testing::internal::CaptureStderr();
        clear_scan_cache();
        auto cached = get_or_scan_plugins();
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(cached);
        const Plugin* plugin = first_plugin_with_id(*cached, id);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->path, at);
    }
};

TEST_F(RowsFollowBundles, ThroughEveryToggleAndEveryScanInBothDirections) {
    auto toggle = [&](bool enabled) { return call("toggle_plugin", {{"pluginId", id}, {"enabled", enabled}}); };
    auto bulk = [&](bool enabled) { return call("toggle_plugins_bulk", {{"pluginIds", {id}}, {"enabled", enabled}}); };
    auto refresh = [&] { return call("refresh_plugins"); };
    auto full_scan = [&] { return call("scan_plugins", {{"forceRescan", true}}); };
    auto rescan = [&](const std::string& path) { return call("rescan_plugins", {{"paths", {path}}}); };
    auto outside = [&](const std::string& from, const std::string& to) { std::filesystem::rename(from, to); };
    struct Step {
        std::string what;
        std::function<CallOutcome()> act;
        std::string at;  // where the bundle is after it
    };
    const std::vector<Step> steps = {
        {"disabled", [&] { return toggle(false); }, off},
        {"refreshed", refresh, off},
        {"fully scanned", full_scan, off},
        {"re-read", [&] { return rescan(off); }, off},
        {"enabled", [&] { return toggle(true); }, on},
        {"refreshed", refresh, on},
        {"fully scanned", full_scan, on},
        {"disabled in bulk", [&] { return bulk(false); }, off},
        {"fully scanned", full_scan, off},
        {"enabled in bulk", [&] { return bulk(true); }, on},
        {"refreshed", refresh, on},
        {"re-read", [&] { return rescan(on); }, on},
        // Renamed by the user, the row still naming the other form: each scan finds its row.
        {"disabled outside, then refreshed", [&] { return outside(on, off), refresh(); }, off},
        {"enabled outside, then fully scanned", [&] { return outside(off, on), full_scan(); }, on},
        {"disabled outside, then re-read at its new path", [&] { return outside(on, off), rescan(off); }, off},
        {"enabled outside, then re-read at its old path", [&] { return outside(off, on), rescan(off); }, on},
        {"disabled outside, then re-read at both paths",
         [&] { return outside(on, off), call("rescan_plugins", {{"paths", {on, off}}}); }, off},
        {"enabled outside, then refreshed", [&] { return outside(off, on), refresh(); }, on},
        {"disabled outside, then enabled in bulk from the cache's own scan",
         [&] {
             outside(on, off);
             clear_scan_cache();
             return bulk(true);
         },
         on},
    };
    for (const Step& step : steps) {
        const CallOutcome outcome = step.act();
        ASSERT_TRUE(outcome.ok()) << step.what << ": " << outcome.error();
        expect_kept(step.what, step.at);
    }
}

TEST_F(RowsFollowBundles, ABundleBesideItsOtherFormIsANewPluginAndTakesNoStoredId) {
    // Both forms on disk: the row stays with the bundle at its path, and the other one gets an
    // id of its own, even where the hash of its path is the row's id.
    ASSERT_TRUE(call("toggle_plugin", {{"pluginId", id}, {"enabled", false}}).ok());
    make_simple_bundle(on, "Keep", "com.qqq.keep");
    for (const char* command : {"refresh_plugins", "scan_plugins"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(call(command, {{"forceRescan", true}}).ok());
        EXPECT_EQ(sql_text("SELECT COUNT(*), COUNT(deleted_at) FROM plugins"), "3|0");
        EXPECT_EQ(sql_text("SELECT path, user_notes FROM plugins WHERE id = '" + id + "'"), off + "|mine");
        EXPECT_EQ(sql_text("SELECT COUNT(*) FROM plugins WHERE path = '" + on + "' AND id != '" + id +
                           "' AND user_notes IS NULL"),
                  "1");
    }
}

TEST_F(RowsFollowBundles, ABundleBackAtItsOwnPathTakesItsOwnRowFirst) {
    // M.vst3 and M.vst3.disabled side by side, each with a note of its own.
    const std::string m_on = vst3 + "/M.vst3", m_off = m_on + ".disabled", away = home.path().string() + "/away";
    make_simple_bundle(m_on, "M", "com.qqq.m");
    make_simple_bundle(m_off, "M", "com.qqq.m");
    ASSERT_TRUE(call("scan_plugins", {{"forceRescan", true}}).ok());
    const std::string on_id = make_plugin_id(m_on), off_id = make_plugin_id(m_off);
    ASSERT_TRUE(call("update_plugin_notes", {{"pluginId", on_id}, {"notes", "on"}}).ok());
    ASSERT_TRUE(call("update_plugin_notes", {{"pluginId", off_id}, {"notes", "off"}}).ok());

    // The disabled one is taken away and a scan marks its row; then the enabled one goes and the
    // disabled one is put back.
    std::filesystem::rename(m_off, away);
    ASSERT_TRUE(call("scan_plugins", {{"forceRescan", true}}).ok());
    ASSERT_EQ(sql_text("SELECT COUNT(deleted_at) FROM plugins WHERE id = '" + off_id + "'"), "1");
    std::filesystem::remove_all(m_on);
    std::filesystem::rename(away, m_off);
    ASSERT_TRUE(call("scan_plugins", {{"forceRescan", true}}).ok());

    EXPECT_EQ(sql_text("SELECT id, user_notes, deleted_at IS NULL FROM plugins WHERE path = '" + m_off + "'"),
              off_id + "|off|1");
    EXPECT_EQ(sql_text("SELECT path, user_notes, deleted_at IS NULL FROM plugins WHERE id = '" + on_id + "'"),
              m_on + "|on|0");
    EXPECT_EQ(sql_text("SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL AND path LIKE '%/M.vst3%'"), "1");
}

TEST_F(RowsFollowBundles, AMovedPluginKeepsItsRowThroughEveryScan) {
    // Into a sub-folder of the scanned folder, then back out, then into a folder no scan looks at.
    const std::string sub = vst3 + "/Tidy", moved = sub + "/Keep.vst3";
    auto full_scan = [&] { return call("scan_plugins", {{"forceRescan", true}}); };
    auto refresh = [&] { return call("refresh_plugins"); };
    auto move = [&](const std::string& folder) {
        return call("move_plugin", {{"pluginId", id}, {"destinationPath", folder}});
    };
    auto listed_at = [&](const std::string& at) {
        SCOPED_TRACE(at);
        EXPECT_EQ(sql_text("SELECT COUNT(*), COUNT(deleted_at) FROM plugins"), "2|0");
        EXPECT_EQ(sql_text("SELECT path, user_notes, user_rating FROM plugins WHERE id = '" + id + "'"), at + "|mine|4");
        const Json listed = call("refresh_plugins_from_db").value()["plugins"];
        int found = 0;
        for (const Json& plugin : listed) {
            if (plugin["id"] != id) continue;
            ++found;
            EXPECT_EQ(plugin["path"], at);
            EXPECT_EQ(plugin["tags"], Json::array({"Fav"}));
            EXPECT_EQ(plugin["license_info"]["product_id"], "P1");
        }
        EXPECT_EQ(found, 1);
        // The commands that take the list from the cache find it there at once.
        auto cached = get_or_scan_plugins();
        ASSERT_TRUE(cached);
        const Plugin* plugin = first_plugin_with_id(*cached, id);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->path, at);
    };
    ASSERT_TRUE(full_scan().ok());  // the cache holds the list
    ASSERT_TRUE(move(sub).ok());
    listed_at(moved);
    for (const auto& scan : std::vector<std::function<CallOutcome()>>{full_scan, refresh,
                                                                      [&] { return call("rescan_plugins", {{"paths", {moved}}}); }}) {
        ASSERT_TRUE(scan().ok());
        listed_at(moved);
    }
    ASSERT_TRUE(call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", vst3}}).ok());
    listed_at(on);
    ASSERT_TRUE(full_scan().ok());
    listed_at(on);

    // Outside every scanned folder the row is like any whose bundle no scanned folder holds: the
    // next full scan marks it, with its data kept.
    const std::string outside = home.path().string() + "/Outside";
    ASSERT_TRUE(move(outside).ok());
    EXPECT_EQ(sql_text("SELECT path, deleted_at IS NULL FROM plugins WHERE id = '" + id + "'"), outside + "/Keep.vst3|1");
    ASSERT_TRUE(full_scan().ok());
    EXPECT_EQ(sql_text("SELECT path, user_notes, deleted_at IS NULL FROM plugins WHERE id = '" + id + "'"),
              outside + "/Keep.vst3|mine|0");
}

TEST_F(RowsFollowBundles, AFailedMoveChangesNoRow) {
    const std::string taken = home.path().string() + "/Taken";
    make_dirs(taken + "/Keep.vst3");
    ASSERT_FALSE(call("move_plugin", {{"pluginId", id}, {"destinationPath", taken}}).ok());
    ASSERT_FALSE(call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", taken}}).ok());
    EXPECT_EQ(sql_text("SELECT path, deleted_at IS NULL FROM plugins WHERE id = '" + id + "'"), on + "|1");
    EXPECT_TRUE(std::filesystem::exists(on));
}

TEST_F(RowsFollowBundles, ABundleInAFolderWhoseNameIsNotUtf8KeepsItsRowThroughARefresh) {
    // Stored by the text of its path, which names nothing on disk; the walk finds it there.
    make_simple_bundle(vst3 + "/Odd\xff/In.vst3", "In", "com.qqq.in");
    const std::string listed = vst3 + "/Odd\xEF\xBF\xBD/In.vst3";
    ASSERT_TRUE(call("scan_plugins", {{"forceRescan", true}}).ok());
    const std::string in = make_plugin_id(listed);
    ASSERT_TRUE(call("update_plugin_notes", {{"pluginId", in}, {"notes", "odd"}}).ok());

    ASSERT_TRUE(call("refresh_plugins").ok());
    EXPECT_EQ(sql_text("SELECT path, user_notes FROM plugins WHERE id = '" + in + "'"), listed + "|odd");
    EXPECT_EQ(sql_text("SELECT COUNT(*), COUNT(deleted_at) FROM plugins"), "3|0");
}

}  // namespace
}  // namespace vosterly
