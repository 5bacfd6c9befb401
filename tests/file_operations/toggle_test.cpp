// Enabling and disabling one plug-in: which entry of the folder is renamed, the answer, the
// row and the cache after it, and every refusal.
#include <gtest/gtest.h>

#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"
#include "file_operations/bin.hpp"
#include "file_operations/toggle.hpp"
#include "helpers/file_ops_test.hpp"
#include "plugin_scanner/scan_cache.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

// ".disabled" is stripped as many times as it repeats, and the name ".disabled" alone strips to
// "". In plugin_base_name the version dot counts too: "Foo 1.2.vst" gives "Foo 1", not "Foo 1.2".
TEST(DisabledNames, StripAndBaseName) {
    EXPECT_EQ(strip_disabled_suffix("Foo.vst3.disabled.disabled"), "Foo.vst3");
    EXPECT_EQ(strip_disabled_suffix("Foo.vst3"), "Foo.vst3");
    EXPECT_EQ(strip_disabled_suffix(".disabled"), "");
    EXPECT_EQ(plugin_base_name("Pro-Q 3.vst3.disabled"), "Pro-Q 3");
    EXPECT_EQ(plugin_base_name("Foo 1.2.vst"), "Foo 1");
    EXPECT_EQ(plugin_base_name("Plain"), "Plain");
}

// A candidate is the stored name or that name with ".disabled" added or removed. Another version,
// kind or file that shares the base name never counts.
TEST(ToggleCandidates, OnlyTheStoredBundleInEitherFormCounts) {
    ScratchDir dir;
    struct Case {
        std::vector<std::string> folder;  // entries made in the folder
        std::string stored;               // the stored file name
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // Its own name, in either form; never another version, another kind or another file.
        {{"Foo 1.2.vst3", "Foo 1.5.vst3", "Foo 1.txt"}, "Foo 1.2.vst3", {"Foo 1.2.vst3"}},
        {{"Foo 1.5.vst3", "Foo 1.2.vst3.disabled"}, "Foo 1.2.vst3", {"Foo 1.2.vst3.disabled"}},
        {{"Foo.vst3", "Foo.vst3.disabled"}, "Foo.vst3", {"Foo.vst3", "Foo.vst3.disabled"}},
        {{"Foo.vst3", "Foo.vst3.disabled"}, "Foo.vst3.disabled", {"Foo.vst3", "Foo.vst3.disabled"}},
        // Its own name gone: another bundle of the same kind in its place is not it.
        {{"Foo 1.5.vst3", "Foo 1.5.vst3.disabled", "Foo 1.txt", "Foo 1.component"}, "Foo 1.2.vst3", {}},
        {{"Foo Bar.vst3", "Foo.txt", "Foo.component", "Foobar.vst3"}, "Foo.vst3", {}},
    };
    // n gives each case its own numbered subfolder, so entries from one case never show up in the
    // next.
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = dir / std::to_string(n++);
        for (const std::string& entry : c.folder) make_dirs(folder + "/" + entry);
        std::vector<std::string> names;
        for (const auto& candidate : toggle_candidates(folder + "/" + c.stored)) {
            // Each candidate carries both its name and its full path, and the path must be the
            // folder joined with that name.
            EXPECT_EQ(candidate.path, folder + "/" + candidate.name);
            names.push_back(candidate.name);
        }
        EXPECT_EQ(names, c.expected) << c.stored;  // enabled form first
    }
}

class Toggle : public FileOpsTest {
protected:
    std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
};

// "Foo 1.5.vst3" and "Foo.txt" sit beside Foo.vst3 and must stay untouched by both renames.
TEST_F(Toggle, DisablesAndEnablesAnsweringTheNewPathAndRecord) {
    make_simple_bundle(vst3 + "/Foo.vst3", "Foo", "com.acme.foo");
    make_simple_bundle(vst3 + "/Foo 1.5.vst3", "Foo 1.5", "com.acme.foo15");
    write_file(vst3 + "/Foo.txt", "notes");
    const std::string id = store_plugin(vst3 + "/Foo.vst3", "Foo");

    auto disabled = call("toggle_plugin", {{"pluginId", id}, {"enabled", false}});
    ASSERT_TRUE(disabled.ok()) << disabled.error();
    // The answer is a two-element array: the new path, then the updated record. A plugin stored
    // without details reports "Unknown" architecture and empty tags.
    const Json answer = disabled.value();
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], vst3 + "/Foo.vst3.disabled");
    EXPECT_EQ(answer[1]["id"], id);
    EXPECT_EQ(answer[1]["path"], vst3 + "/Foo.vst3.disabled");
    EXPECT_EQ(answer[1]["enabled"], false);
    EXPECT_EQ(answer[1]["architecture"], "Unknown");
    EXPECT_EQ(answer[1]["tags"], Json::array());
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"Foo 1.5.vst3", "Foo.txt", "Foo.vst3.disabled"}));
    // row_state reads path|enabled|deleted_at, so disabling writes the new path and 0 with no
    // deletion mark.
    EXPECT_EQ(row_state(id), vst3 + "/Foo.vst3.disabled|0|NULL");
    // These diagnostics show the rename ran in-process, with no admin path.
    EXPECT_NE(diagnostics.find("[DEBUG] Needs admin: false\n[DEBUG] Running local rename\n"), std::string::npos);

    auto enabled = call("toggle_plugin", {{"pluginId", id}, {"enabled", true}});
    ASSERT_TRUE(enabled.ok()) << enabled.error();
    EXPECT_EQ(enabled.value()[0], vst3 + "/Foo.vst3");
    EXPECT_EQ(row_state(id), vst3 + "/Foo.vst3|1|NULL");
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"Foo 1.5.vst3", "Foo.txt", "Foo.vst3"}));
}

TEST_F(Toggle, KeepsTheCacheInStepSoLaterCommandsActOnTheRenamedBundle) {
    make_simple_bundle(vst3 + "/Foo.vst3", "Foo", "com.acme.foo");
    const std::string id = store_plugin(vst3 + "/Foo.vst3", "Foo");
    ::testing::internal::CaptureStderr();
    // This scan fills the cache with Foo.vst3, and its stderr is captured and discarded.
    ASSERT_TRUE(get_or_scan_plugins());  // the cache now lists Foo.vst3
    ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(call("toggle_plugin", {{"pluginId", id}, {"enabled", false}}).ok());
    // The cached entry must already carry the .disabled path and enabled false, so later commands
    // act on the renamed bundle.
    auto cached = get_or_scan_plugins();
    ASSERT_EQ(cached->plugins.size(), 1u);
    EXPECT_EQ(cached->plugins[0].path, vst3 + "/Foo.vst3.disabled");
    EXPECT_FALSE(cached->plugins[0].enabled);

    // Deleting it removes the disabled bundle, not a path that is gone.
    auto deleted = call("delete_plugin", {{"pluginId", id}});
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{});
}

TEST_F(Toggle, FindsABundleRenamedOutsideAndTogglesASoftDeletedRow) {
    // The disk holds the disabled form while the row says enabled and is also soft-deleted.
    make_simple_bundle(vst3 + "/Foo.vst3.disabled", "Foo", "com.acme.foo");
    const std::string id = store_plugin(vst3 + "/Foo.vst3", "Foo");  // stored enabled
    ASSERT_TRUE(mark_plugin_deleted(id));

    auto disabling = call("toggle_plugin", {{"pluginId", id}, {"enabled", false}});
    // The candidate search finds the disabled form on disk, so asking to disable it is refused and
    // the error names that path.
    EXPECT_EQ(disabling.error(), "Plugin 'Foo' is already disabled at " + vst3 + "/Foo.vst3.disabled");
    auto enabling = call("toggle_plugin", {{"pluginId", id}, {"enabled", true}});
    ASSERT_TRUE(enabling.ok()) << enabling.error();
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{"Foo.vst3"});
    // Enabling renames the bundle and sets enabled to 1, but the deleted_at mark that begins "20"
    // stays.
    EXPECT_TRUE(row_state(id).starts_with(vst3 + "/Foo.vst3|1|20")) << row_state(id);
}

TEST_F(Toggle, RefusalsChangeNothing) {
    make_dirs(vst3 + "/Both.vst3/Contents");
    make_dirs(vst3 + "/Both.vst3.disabled/Contents");
    write_file(vst3 + "/Both.vst3.disabled/Contents/mark", "the disabled one");
    make_symlink(vst3 + "/nowhere", vst3 + "/Broken.vst3");
    const std::string both = store_plugin(vst3 + "/Both.vst3", "Both");
    const std::string broken = store_plugin(vst3 + "/Broken.vst3", "Broken");
    const std::string lonely = store_plugin(vst3 + "/Lonely.vst3", "Lonely");
    // "/" has no file name and "/.." names no entry, so each is refused before any folder is
    // searched.
    const std::string rootless = store_plugin("/", "Root");
    const std::string dotdot = store_plugin(vst3 + "/..", "Up");

    struct Case {
        std::string id;
        bool enabled;
        std::string error;
    };
    // The cases cover: no row; no file in either form; both forms present, so the target is taken;
    // a dangling symlink, which is listed but has no source; no file name; and "..".
    const Case cases[] = {
        {"no-such-id", true, "Plugin with ID no-such-id not found"},
        {lonely, false, "No files found matching plugin name 'Lonely' in folder " + vst3},
        {both, false, "Failed to rename plugin: " + vst3 + "/Both.vst3.disabled already exists"},
        {broken, false, "Source plugin not found at: " + vst3 + "/Broken.vst3"},
        {rootless, false, "Invalid path in database"},
        {dotdot, false, "Invalid filename in database"},
    };
    for (const Case& c : cases) EXPECT_EQ(call("toggle_plugin", {{"pluginId", c.id}, {"enabled", c.enabled}}).error(), c.error);
    // After every refusal the folder holds exactly what it started with, and the disabled Both
    // keeps its own contents.
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"Both.vst3", "Both.vst3.disabled", "Broken.vst3"}));
    EXPECT_EQ(read_file(vst3 + "/Both.vst3.disabled/Contents/mark"), "the disabled one");
    EXPECT_EQ(row_state(both), vst3 + "/Both.vst3|1|NULL");
}

TEST_F(Toggle, ANameTheSuffixWouldMakeTooLongGetsTheSystemsAnswer) {
    // 250 bytes: with ".disabled" the name is over the 255 a file system takes.
    const std::string stem(245, 'L'), name = stem + ".vst3";
    make_dirs(vst3 + "/" + name);
    make_dirs(vst3 + "/Short.vst3");
    const std::string id = store_plugin(vst3 + "/" + name, stem);
    const std::string shorter = store_plugin(vst3 + "/Short.vst3", "Short");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(get_or_scan_plugins());
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(call("toggle_plugin", {{"pluginId", id}, {"enabled", false}}).error(),
              "Failed to rename plugin: File name too long (os error 36)");
    // Short.vst3 comes first in the bulk call, yet afterwards it is still enabled, as the folder
    // listing below shows.
    EXPECT_EQ(call("toggle_plugins_bulk", {{"pluginIds", {shorter, id}}, {"enabled", false}}).error(),
              "Cannot disable plugin " + stem + ": File name too long (os error 36)");
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{name, "Short.vst3"}));
    EXPECT_EQ(row_state(id), vst3 + "/" + name + "|1|NULL");
}

TEST_F(Toggle, AnotherVersionBesideAGoneBundleIsNeverRenamed) {
    // Foo 1.2 and Foo 1.3 were stored and are gone; other versions share their base name and kind.
    make_simple_bundle(vst3 + "/Foo 1.5.vst3", "Foo", "com.acme.foo");
    make_simple_bundle(vst3 + "/Foo 1.6.vst3.disabled", "Foo", "com.acme.foo");
    // Both stored names have the base name "Foo 1", the same as the bundles on disk, but neither
    // exact name exists. A base-name match would have renamed a neighbour.
    const std::string gone = store_plugin(vst3 + "/Foo 1.2.vst3", "Foo");
    const std::string gone_off = store_plugin(vst3 + "/Foo 1.3.vst3.disabled", "Foo");

    EXPECT_EQ(call("toggle_plugin", {{"pluginId", gone}, {"enabled", false}}).error(),
              "No files found matching plugin name 'Foo 1' in folder " + vst3);
    EXPECT_EQ(call("toggle_plugin", {{"pluginId", gone_off}, {"enabled", true}}).error(),
              "No files found matching plugin name 'Foo 1' in folder " + vst3);
    EXPECT_EQ(names_in(vst3), (std::vector<std::string>{"Foo 1.5.vst3", "Foo 1.6.vst3.disabled"}));
    EXPECT_EQ(row_state(gone), vst3 + "/Foo 1.2.vst3|1|NULL");
    EXPECT_EQ(row_state(gone_off), vst3 + "/Foo 1.3.vst3.disabled|0|NULL");
}

TEST_F(Toggle, AFilenameThatIsNotUtf8IsRefused) {
    // The 0xff byte makes the stored file name invalid UTF-8, and that is refused before anything
    // is renamed.
    const std::string id = store_plugin(vst3 + "/Foo\xff.vst3", "Foo");
    EXPECT_EQ(call("toggle_plugin", {{"pluginId", id}, {"enabled", false}}).error(), "Invalid filename encoding");
}

TEST_F(Toggle, ARowThatCannotBeWrittenIsReportedAfterTheRename) {
    make_dirs(vst3 + "/Foo.vst3");
    const std::string id = store_plugin(vst3 + "/Foo.vst3", "Foo");
    {
        // The lock is held only inside this block, so it is released before toggle_plugin needs
        // the database. The trigger aborts every UPDATE on plugins.
        auto db = lock_database();
        ASSERT_TRUE(execute(db->handle(),
                            "CREATE TRIGGER refuse BEFORE UPDATE ON plugins BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    auto toggled = call("toggle_plugin", {{"pluginId", id}, {"enabled", false}});
    EXPECT_EQ(toggled.error(), "Failed to update database state: refused");
    // The rename has already happened and stays in place even though the row was not updated.
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{"Foo.vst3.disabled"});
}

}  // namespace
}  // namespace vosterly
