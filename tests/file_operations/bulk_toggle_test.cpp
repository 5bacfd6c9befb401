// Bulk enabling and disabling of user plug-ins: hostile names through `sh`, which twin is
// enabled, repeated ids, refusals before anything moves, and a failure part-way.
#include <gtest/gtest.h>

#include "helpers/file_ops_test.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "support/fake_tools.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

// Tests the bulk toggle command that enables or disables user plug-ins by id, working from the
// scan cache. Each test stores rows and makes bundles first, then calls cache_now so the cache
// lists them, and may change the folder afterwards to make disk and cache disagree. The bulk
// helper sends the ids and the flag and keeps the whole outcome in last. On success it answers the
// array of ids actually moved, and on failure the error text as a Json string, so one comparison
// covers both.
class BulkToggle : public FileOpsTest {
protected:
    std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");

    // Fills the cache from the folders as they are now and answers the id of each path.
    void cache_now() {
        ::testing::internal::CaptureStderr();
        // Cleared first so get_or_scan_plugins scans the folder as it is now instead of answering
        // an earlier test's cache; the scan's stderr is captured and thrown away.
        clear_scan_cache();
        ASSERT_TRUE(get_or_scan_plugins());
        ::testing::internal::GetCapturedStderr();
    }
    Json bulk(const std::vector<std::string>& ids, bool enabled) {
        Json list = Json::array();
        for (const auto& id : ids) list.push_back(id);
        last = call("toggle_plugins_bulk", {{"pluginIds", list}, {"enabled", enabled}});
        // An error comes back as a plain Json string, which is how the refusal tests tell it apart
        // from an id array.
        return last.ok() ? last.value() : Json(last.error());
    }
    CallOutcome last;
};

TEST_F(BulkToggle, AHostileNameGetsExactlyTheSuffixAndNothingIsExpanded) {
    // A single quote, double quotes, $HOME and a backslash: if the shell expanded or split any of
    // them, the renamed entry would not be exactly name plus ".disabled".
    const std::string name = "It's \"$HOME\" \\x.vst3";
    make_dirs(vst3 + "/" + name + "/Contents");
    const std::string id = store_plugin(vst3 + "/" + name, "Hostile");
    cache_now();

    EXPECT_EQ(bulk({id}, false), Json::array({id}));
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{name + ".disabled"});
    // row_state reads path|enabled|deletion time; the row follows the rename and stays undeleted.
    EXPECT_EQ(row_state(id), vst3 + "/" + name + ".disabled|0|NULL");
    EXPECT_NE(diagnostics.find("[DEBUG] Executing normal command: "), std::string::npos);
    // The cache follows, so enabling it again works from the cache alone.
    EXPECT_EQ(bulk({id}, true), Json::array({id}));
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{name});
}

TEST_F(BulkToggle, EnablingTakesThePluginsOwnTwinAndSkipsWhatIsNotThere) {
    make_dirs(vst3 + "/Foo.vst3");
    make_dirs(vst3 + "/Solo.vst3");
    const std::string foo = make_plugin_id(vst3 + "/Foo.vst3");
    const std::string solo = make_plugin_id(vst3 + "/Solo.vst3");
    store_plugin(vst3 + "/Foo.vst3", "Foo");
    cache_now();  // both listed as enabled
    // Renamed after caching, so the cache still says enabled while only the disabled form exists
    // on disk.
    std::filesystem::rename(vst3 + "/Foo.vst3", vst3 + "/Foo.vst3.disabled");  // disabled outside
    // Only the exact name plus ".disabled" counts as Foo's twin, so this similar name must stay
    // untouched.
    make_dirs(vst3 + "/Foo 2.vst3.disabled");                                   // not its twin

    // Solo has no disabled form and "unknown" is not cached; both are skipped with warnings, so
    // only foo is answered.
    EXPECT_EQ(bulk({foo, solo, "unknown"}, true), Json::array({foo}));
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"Foo 2.vst3.disabled", "Foo.vst3", "Solo.vst3"}));
    EXPECT_NE(diagnostics.find("[WARNING] No disabled file found for plugin"), std::string::npos);
    EXPECT_NE(diagnostics.find("[WARNING] Plugin with ID unknown not found in cache"), std::string::npos);

    // An empty id list moves nothing and answers an empty array.
    EXPECT_EQ(bulk({}, true), Json::array());
}

TEST_F(BulkToggle, AnotherVersionBesideAGoneBundleIsNeverRenamed) {
    make_dirs(vst3 + "/Foo 1.2.vst3.disabled");
    make_dirs(vst3 + "/Foo 1.5.vst3.disabled");
    make_dirs(vst3 + "/Solo.vst3.disabled");
    const std::string gone = store_plugin(vst3 + "/Foo 1.2.vst3.disabled", "Foo");
    const std::string solo = store_plugin(vst3 + "/Solo.vst3.disabled", "Solo");
    cache_now();
    // Foo 1.5 is still beside it with a similar name, and enabling the gone bundle must not pick
    // it instead.
    std::filesystem::remove_all(vst3 + "/Foo 1.2.vst3.disabled");  // gone since it was listed

    // The gone one is passed over with its warning; Solo is enabled.
    EXPECT_EQ(bulk({solo, gone}, true), Json::array({solo}));
    EXPECT_NE(diagnostics.find("[WARNING] No disabled file found for plugin "), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find(" in folder " + vst3 + "\n"), std::string::npos) << diagnostics;
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"Foo 1.5.vst3.disabled", "Solo.vst3"}));
    EXPECT_EQ(row_state(gone), vst3 + "/Foo 1.2.vst3.disabled|0|NULL");
}

TEST_F(BulkToggle, TwoDisabledFormsThatWouldBothBecomeOneNameAreRefusedBeforeAnythingMoves) {
    // Disabled twice over by hand beside its disabled twin: enabled, both would be X.vst3.
    make_dirs(vst3 + "/A.vst3.disabled");
    make_dirs(vst3 + "/X.vst3.disabled/Contents");
    make_dirs(vst3 + "/X.vst3.disabled.disabled/Contents");
    const std::string a = store_plugin(vst3 + "/A.vst3.disabled", "A");
    const std::string once = store_plugin(vst3 + "/X.vst3.disabled", "X");
    const std::string twice = store_plugin(vst3 + "/X.vst3.disabled.disabled", "X");
    cache_now();

    // A could be enabled on its own, yet it stays disabled: every target is checked before the
    // first rename.
    const Json refused = bulk({a, once, twice}, true);
    ASSERT_TRUE(refused.is_string()) << refused;
    EXPECT_TRUE(refused.get<std::string>().starts_with("Cannot enable plugin ")) << refused;
    EXPECT_TRUE(refused.get<std::string>().ends_with(": " + vst3 + "/X.vst3 already exists")) << refused;
    EXPECT_EQ(names_in(vst3),
              (std::vector<std::string>{"A.vst3.disabled", "X.vst3.disabled", "X.vst3.disabled.disabled"}));
    EXPECT_EQ(row_state(a), vst3 + "/A.vst3.disabled|0|NULL");
    EXPECT_EQ(row_state(once), vst3 + "/X.vst3.disabled|0|NULL");
    EXPECT_EQ(row_state(twice), vst3 + "/X.vst3.disabled.disabled|0|NULL");
}

TEST_F(BulkToggle, ARepeatedIdIsOneMove) {
    make_dirs(vst3 + "/Foo.vst3");
    const std::string id = store_plugin(vst3 + "/Foo.vst3", "Foo");
    cache_now();
    // The second copy of the id is not moved again; the answer holds the id once and the bundle
    // gets one suffix.
    EXPECT_EQ(bulk({id, id}, false), Json::array({id}));
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{"Foo.vst3.disabled"});
}

TEST_F(BulkToggle, AnExistingTargetRefusesTheWholeCallBeforeAnythingMoves) {
    make_dirs(vst3 + "/A.vst3");
    make_dirs(vst3 + "/B.vst3");
    const std::string a = store_plugin(vst3 + "/A.vst3", "A");
    const std::string b = store_plugin(vst3 + "/B.vst3", "B");
    cache_now();
    // Written after caching, so the clash is found only when the call checks targets on disk.
    write_file(vst3 + "/B.vst3.disabled", "in the way");

    EXPECT_EQ(bulk({a, b}, false), Json("Cannot disable plugin B: " + vst3 + "/B.vst3.disabled already exists"));
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"A.vst3", "B.vst3", "B.vst3.disabled"}));
    // A comes before B in the list, but the refusal happens before any rename, so A is unchanged
    // too.
    EXPECT_EQ(row_state(a), vst3 + "/A.vst3|1|NULL");
}

TEST_F(BulkToggle, AFailurePartWayWritesTheRowsOfWhatMoved) {
    for (const char* name : {"A.vst3", "B.vst3", "C.vst3"}) make_dirs(vst3 + "/" + name);
    const std::string a = store_plugin(vst3 + "/A.vst3", "A");
    const std::string b = store_plugin(vst3 + "/B.vst3", "B");
    const std::string c = store_plugin(vst3 + "/C.vst3", "C");
    cache_now();
    FakeTools tools;  // an mv that refuses B
    // The fake mv fails whenever its second argument ends in B.vst3 and otherwise runs the real mv
    // with the same arguments.
    tools.add("mv", "case \"$2\" in *B.vst3) echo 'mv: refused' >&2; exit 1;; esac; exec /bin/mv \"$@\"");

    const Json answer = bulk({a, b, c}, false);
    ASSERT_TRUE(answer.is_string());
    EXPECT_TRUE(answer.get<std::string>().starts_with("Command failed: ")) << answer;
    EXPECT_TRUE(answer.get<std::string>().ends_with(" - mv: refused\n")) << answer;
    // A moved before the failure and keeps its new name and row; C, after B, is never tried.
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"A.vst3.disabled", "B.vst3", "C.vst3"}));
    EXPECT_EQ(row_state(a), vst3 + "/A.vst3.disabled|0|NULL");
    EXPECT_EQ(row_state(b), vst3 + "/B.vst3|1|NULL");
    EXPECT_EQ(row_state(c), vst3 + "/C.vst3|1|NULL");
}

TEST_F(BulkToggle, DisablingWhatTheCacheListsAsDisabledIsSkipped) {
    make_dirs(vst3 + "/Foo.vst3.disabled");
    const std::string id = make_plugin_id(vst3 + "/Foo.vst3.disabled");
    cache_now();
    std::filesystem::rename(vst3 + "/Foo.vst3.disabled", vst3 + "/Foo.vst3");  // enabled outside
    // The cache lists it as disabled, so disabling is skipped even though the disk now holds the
    // enabled form.
    EXPECT_EQ(bulk({id}, false), Json::array());
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{"Foo.vst3"});
}

}  // namespace
}  // namespace vosterly
