// Uninstalling user plug-ins: one deleted outright, several to the bin with distinct names,
// rows marked and the cache emptied, also when the selection fails part-way.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>

#include "database/connection.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "helpers/file_ops_test.hpp"
#include "platform/clocks.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "support/fake_tools.hpp"
#include "support/immutable_folder.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using namespace std::chrono_literals;

class Uninstall : public FileOpsTest {
protected:
    std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    std::string bin = at_home("Documents/vosterly.bin");
    ClockOverride clocks{nullptr, [] { return std::chrono::system_clock::time_point(1706745599s); }};

    void cache_now() {
        ::testing::internal::CaptureStderr();
        clear_scan_cache();
        ASSERT_TRUE(get_or_scan_plugins());
        ::testing::internal::GetCapturedStderr();
    }
    // The plug-in paths a fresh look at the cache gives (it rescans when it was emptied).
    std::vector<std::string> cached_paths() {
        ::testing::internal::CaptureStderr();
        auto list = get_or_scan_plugins();
        ::testing::internal::GetCapturedStderr();
        std::vector<std::string> paths;
        for (const auto& plugin : list->plugins) paths.push_back(plugin.path);
        return paths;
    }
};

TEST_F(Uninstall, OnePluginIsDeletedOutright) {
    make_dirs(vst3 + "/-Dash.vst3/Contents");  // a leading dash is no option to rm
    const std::string id = store_plugin(vst3 + "/-Dash.vst3", "Dash");
    cache_now();
    auto deleted = call("delete_plugin", {{"pluginId", id}});
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_EQ(deleted.json(), Json(nullptr));
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{});
    EXPECT_FALSE(exists_at(bin + "/20240131_235959_-Dash.vst3"));
    EXPECT_TRUE(row_state(id).starts_with(vst3 + "/-Dash.vst3|1|20")) << row_state(id);
    EXPECT_EQ(cached_paths(), std::vector<std::string>{});

    EXPECT_EQ(call("delete_plugin", {{"pluginId", "nope"}}).error(), "Plugin not found: nope");
}

// The row is marked before the bundle goes: one that cannot be marked (another program holding
// the library's write lock past the wait, a refusal) stops the uninstall with the bundle in
// place and its row listed; a removal that fails after the mark gives the row its listing back.
TEST_F(Uninstall, ARowThatCannotBeMarkedKeepsItsBundleAndAFailedRemovalKeepsTheRowListed) {
    make_dirs(vst3 + "/Kept.vst3/Contents");
    const std::string kept = store_plugin(vst3 + "/Kept.vst3", "Kept");
    cache_now();
    struct Case {
        const char* what;
        std::function<std::function<void()>()> arrange;  // answers what ends it
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"another program holds the write lock",
         [] {
             sqlite3* other = nullptr;
             EXPECT_EQ(sqlite3_open(database_path().c_str(), &other), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
             return std::function<void()>([other] {
                 sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                 sqlite3_close(other);
             });
         },
         "Failed to mark plugin " + kept + " as deleted: database is locked"},
        {"the mark is refused",
         [] {
             auto db = lock_database();
             EXPECT_TRUE(execute(db->handle(), "CREATE TRIGGER refuse BEFORE UPDATE ON plugins BEGIN "
                                               "SELECT RAISE(ABORT, 'refused'); END"));
             return std::function<void()>([] {
                 auto db = lock_database();
                 EXPECT_TRUE(execute(db->handle(), "DROP TRIGGER refuse"));
             });
         },
         "Failed to mark plugin " + kept + " as deleted: refused"},
        {"the removal fails",
         [] {
             auto tools = std::make_shared<FakeTools>();
             tools->add("rm", "echo 'rm: refused' >&2; exit 1");
             return std::function<void()>([tools]() mutable { tools.reset(); });
         },
         "Failed to delete plugin: rm: refused\n"},
    };
    for (const Case& c : cases) {
        const auto end = c.arrange();
        EXPECT_EQ(call("delete_plugin", {{"pluginId", kept}}).error(), c.answer) << c.what;
        end();
        EXPECT_TRUE(exists_at(vst3 + "/Kept.vst3/Contents")) << c.what;
        EXPECT_EQ(row_state(kept), vst3 + "/Kept.vst3|1|NULL") << c.what;
    }
}

// Each row is marked before its bundle goes to the bin, so no listed row is ever left for a
// bundle in the bin; one that cannot be marked stops the selection with its bundle in place,
// and the answer names what already went.
TEST_F(Uninstall, ABulkRowThatCannotBeMarkedStopsBeforeItsBundleMoves) {
    make_dirs(vst3 + "/A.vst3");
    make_dirs(vst3 + "/B.vst3");
    make_dirs(vst3 + "/C.vst3");
    const std::string a = store_plugin(vst3 + "/A.vst3", "A");
    const std::string b = store_plugin(vst3 + "/B.vst3", "B");
    const std::string c = store_plugin(vst3 + "/C.vst3", "C");
    cache_now();
    {
        auto db = lock_database();
        ASSERT_TRUE(execute(db->handle(), "CREATE TRIGGER refuse BEFORE UPDATE OF deleted_at ON plugins WHEN OLD.id = '" +
                                              b + "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    auto removed = call("delete_plugins_bulk", {{"pluginIds", {a, b, c}}});
    EXPECT_EQ(removed.error(),
              "Failed to mark plugin " + b + " as deleted: refused (1 already moved to the bin: " + vst3 + "/A.vst3)");
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"B.vst3", "C.vst3"}));
    EXPECT_EQ(names_in(at_home("Documents/vosterly.bin")).size(), 1u);
    EXPECT_TRUE(row_state(a).starts_with(vst3 + "/A.vst3|1|2")) << row_state(a);
    EXPECT_EQ(row_state(b), vst3 + "/B.vst3|1|NULL");
    EXPECT_EQ(row_state(c), vst3 + "/C.vst3|1|NULL");
}

TEST_F(Uninstall, ABundleWhoseNameIsNotUtf8IsNeverReportedDeleted) {
    write_file(vst3 + "/Bad\xff.vst3", "a single-file plug-in");  // listed by its extension alone
    const std::string listed = vst3 + "/Bad\xEF\xBF\xBD.vst3";  // the text the scan lists it by
    const std::string id = store_plugin(listed, "Bad");
    cache_now();
    auto deleted = call("delete_plugin", {{"pluginId", id}});
    EXPECT_EQ(deleted.error(), "Plugin not found at " + listed + ": the name of " + listed + " on disk is not valid UTF-8");
    EXPECT_TRUE(exists_at(vst3 + "/Bad\xff.vst3"));
    EXPECT_EQ(row_state(id), listed + "|1|NULL");

    // Gone for good, it is uninstalled as any bundle that is gone: its row is marked.
    std::filesystem::remove_all(vst3 + "/Bad\xff.vst3");
    EXPECT_TRUE(call("delete_plugin", {{"pluginId", id}}).ok());
    EXPECT_TRUE(row_state(id).starts_with(listed + "|1|2")) << row_state(id);
}

TEST_F(Uninstall, SeveralGoToTheBinUnderNamesThatNeverCollide) {
    make_dirs(vst3 + "/Comp.vst3/Contents");
    write_file(vst3 + "/Comp.vst3/Contents/mark", "user folder");
    make_dirs(at_home("Custom/Comp.vst3/Contents"));
    write_file(at_home("Custom/Comp.vst3/Contents/mark"), "custom folder");
    ASSERT_TRUE(save_setting("customFolders", "[\"~/Custom\"]"));
    const std::string one = store_plugin(vst3 + "/Comp.vst3", "Comp");
    const std::string two = store_plugin(at_home("Custom/Comp.vst3"), "Comp");
    cache_now();

    auto removed = call("delete_plugins_bulk", {{"pluginIds", {one, "unknown", two, one}}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed.value(), Json::array({one, two}));
    EXPECT_EQ(names_in(bin), (std::vector<std::string>{"20240131_235959_2_Comp.vst3", "20240131_235959_Comp.vst3"}));
    EXPECT_EQ(read_file(bin + "/20240131_235959_Comp.vst3/Contents/mark"), "user folder");
    EXPECT_EQ(read_file(bin + "/20240131_235959_2_Comp.vst3/Contents/mark"), "custom folder");
    EXPECT_NE(row_state(one).find("|20"), std::string::npos);
    EXPECT_NE(row_state(two).find("|20"), std::string::npos);
    EXPECT_EQ(cached_paths(), std::vector<std::string>{});
}

TEST_F(Uninstall, AFailurePartWayMarksOnlyWhatMovedAndEmptiesTheCache) {
    make_dirs(vst3 + "/A.vst3");
    make_dirs(vst3 + "/B.vst3");
    make_dirs(vst3 + "/C.vst3");
    const std::string a = store_plugin(vst3 + "/A.vst3", "A");
    const std::string b = store_plugin(vst3 + "/B.vst3", "B");
    const std::string c = store_plugin(vst3 + "/C.vst3", "C");
    cache_now();
    ImmutableFolder stuck(vst3 + "/B.vst3");  // B cannot be moved
    if (!stuck.ready()) GTEST_SKIP() << "the file system here has no immutable flag";

    auto removed = call("delete_plugins_bulk", {{"pluginIds", {a, b, c}}});
    const std::string refused = "Failed to move " + vst3 + "/B.vst3 to bin: ";
    // The path, then the move's own text, which begins with the same words.
    EXPECT_EQ(removed.error(), refused + refused + "Operation not permitted (os error 1)");
    EXPECT_EQ(names_in(bin), std::vector<std::string>{"20240131_235959_A.vst3"});
    EXPECT_NE(row_state(a).find("|20"), std::string::npos);
    EXPECT_EQ(row_state(b), vst3 + "/B.vst3|1|NULL");
    EXPECT_EQ(row_state(c), vst3 + "/C.vst3|1|NULL");
    EXPECT_EQ(cached_paths(), (std::vector<std::string>{vst3 + "/B.vst3", vst3 + "/C.vst3"}));
}

TEST_F(Uninstall, NoKnownIdShowsNoPromptAndStillEmptiesTheCache) {
    make_dirs(vst3 + "/A.vst3");
    cache_now();
    std::filesystem::rename(vst3 + "/A.vst3", vst3 + "/A2.vst3");
    auto removed = call("delete_plugins_bulk", {{"pluginIds", {"unknown"}}});
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed.value(), Json::array());
    EXPECT_EQ(cached_paths(), std::vector<std::string>{vst3 + "/A2.vst3"});
}

}  // namespace
}  // namespace vosterly
