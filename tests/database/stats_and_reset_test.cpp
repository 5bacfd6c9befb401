// Database statistics, and the reset: what it empties, what it keeps, how it ends the
// program and where it stops when a step fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "commands/reset_command.hpp"
#include "database/db_stats.hpp"
#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "database/tags.hpp"
#include "db_fixture.hpp"
#include "support/open_library_quietly.hpp"
#include "support/recording_app_handle.hpp"

namespace vosterly {
namespace {

using test::RawDb;
using test::RecordingAppHandle;
using test::ScratchHome;

// Every test opens the library in SetUp. home is a member, so it is built with the fixture before
// SetUp runs, and the tests read its db_file() to check what the library calls wrote.
class Library : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::open_library_quietly().has_value());
    }

    // Fills each table that counts() reads: plug-ins p1, p2 and p3, a Bass tag linked to p1, one
    // scan history row and the binPath setting. Raw SQL then soft-deletes p2, gives p3 a price and
    // adds an action_log row. Opening already made seven tags, so counts() reads 3, 1, 1, 8, 1, 1.
    void fill() {
        for (const char* id : {"p1", "p2", "p3"}) {
            PluginRow row;
            row.id = id;
            row.name = row.manufacturer = row.version = row.format = row.path = id;
            ASSERT_TRUE(upsert_plugin(row).has_value());
        }
        auto tag = insert_tag("Bass", "#010101");
        ASSERT_TRUE(tag.has_value());
        ASSERT_TRUE(add_plugin_tag("p1", tag->id).has_value());
        ASSERT_TRUE(record_scan_history(3, 3, 0, 10).has_value());
        ASSERT_TRUE(save_setting("binPath", "/somewhere").has_value());
        // A second connection straight to the file writes the columns and the action_log row that
        // none of the calls above touch.
        RawDb raw(home.db_file());
        raw.exec("UPDATE plugins SET deleted_at = 'x' WHERE id = 'p2';"
                 "UPDATE plugins SET current_price = '$1' WHERE id = 'p3';"
                 "INSERT INTO action_log VALUES ('a1', 'move', 'Moved', 't', NULL, 1)");
    }

    // Counts of every table, in a fixed order.
    test::Rows counts() {
        // One row of six counts, as text: plugins, plugin_tags, settings, tags, action_log,
        // scan_history.
        RawDb raw(home.db_file());
        return raw.query(
            "SELECT (SELECT COUNT(*) FROM plugins), (SELECT COUNT(*) FROM plugin_tags), (SELECT COUNT(*) FROM settings), "
            "(SELECT COUNT(*) FROM tags), (SELECT COUNT(*) FROM action_log), (SELECT COUNT(*) FROM scan_history)");
    }

    ScratchHome home;
};

TEST_F(Library, StatsCountRowsAndMeasureTheFile) {
    fill();
    // After fill there are three plug-ins, two with no deleted_at, and one soft-deleted (p2).
    // There are eight tags (seven from opening plus Bass), and only p3 has a current_price.
    auto stats = get_db_stats();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    // The size is read after get_db_stats, so the expected text matches only if reading the stats
    // leaves the file's size unchanged.
    const auto size = std::filesystem::file_size(home.db_file());
    EXPECT_EQ(to_compact_json(std::get<Json>(*stats)),
              R"({"total_plugins":3,"active_plugins":2,"deleted_plugins":1,"total_tags":8,"plugins_with_api_data":1,)"
              R"("db_size_bytes":)" + std::to_string(size) + "}");
}

TEST_F(Library, ResetEmptiesPluginDataAndSettingsAndKeepsTheRest) {
    fill();
    RecordingAppHandle app;
    // On success reset answers null and asks the app, through the handle, to exit with code 0.
    // Plug-ins, links and settings drop to zero, while tags, the action_log row and the scan
    // history row remain.
    auto reset = reset_vosterly(app);
    ASSERT_TRUE(reset.has_value()) << reset.error();
    EXPECT_TRUE(std::get<Json>(*reset).is_null());
    EXPECT_EQ(app.exit_requests(), std::vector<int>{0});
    EXPECT_EQ(counts(), (test::Rows{{"0", "0", "0", "8", "1", "1"}}));
    EXPECT_TRUE(std::filesystem::is_regular_file(home.db_file()));
    // With the binPath setting deleted, get_bin_path falls back to Documents/vosterly.bin under
    // the scratch home.
    EXPECT_EQ(get_bin_path().value_or(""), home.path().string() + "/Documents/vosterly.bin");
}

// At once: the reset runs on a worker while the main thread and other workers go on, so the
// process must not tear down its static state under them (no exit handlers, no destructors),
// but what was written to buffered streams still reaches its file.
TEST_F(Library, ResetExitsAtOnceWhenTheLoopCannotBeAsked) {
    fill();
    const auto buffered = home.path() / "buffered.txt";
    // EXPECT_EXIT runs the block in a child process. With the handle refusing, the reset must end
    // the child with status 0 by itself: the atexit handler would make it 4 and a return would
    // make it 3. The written text is still unflushed, so finding it in the file shows the streams
    // were flushed.
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(4); });  // would run if the exit tore the process down
            std::FILE* out = std::fopen(buffered.c_str(), "w");
            std::fputs("written before the reset", out);
            RecordingAppHandle app;
            app.refuse_exit();
            (void)reset_vosterly(app);
            std::_Exit(3);  // reached only if the reset returned
        },
        testing::ExitedWithCode(0), "");
    // Read in the parent after the child ended: the child's reset emptied this same database file.
    EXPECT_EQ(counts(), (test::Rows{{"0", "0", "0", "8", "1", "1"}}));
    EXPECT_EQ(test::read_file(buffered), "written before the reset");
}

TEST_F(Library, AResetThatFailsOnThePluginRowsKeepsThemAndTheSettings) {
    fill();
    RawDb raw(home.db_file());
    // RAISE(ABORT) makes the DELETE on plugins fail with this text, which the reset passes on
    // after its prefix.
    raw.exec("CREATE TRIGGER keep BEFORE DELETE ON plugins BEGIN SELECT RAISE(ABORT, 'rows are pinned'); END");
    RecordingAppHandle app;
    auto reset = reset_vosterly(app);
    ASSERT_FALSE(reset.has_value());
    EXPECT_EQ(reset.error(), "Failed to clear plugins database: rows are pinned");
    EXPECT_TRUE(app.exit_requests().empty());
    EXPECT_EQ(counts(), (test::Rows{{"3", "0", "1", "8", "1", "1"}})) << "links went first and stay gone";
}

TEST_F(Library, AResetThatFailsOnTheSettingsKeepsThemAndRunsOn) {
    fill();
    RawDb raw(home.db_file());
    raw.exec("CREATE TRIGGER keep BEFORE DELETE ON settings BEGIN SELECT RAISE(ABORT, 'settings are pinned'); END");
    RecordingAppHandle app;
    auto reset = reset_vosterly(app);
    ASSERT_FALSE(reset.has_value());
    EXPECT_EQ(reset.error(), "Failed to clear settings: settings are pinned");
    EXPECT_TRUE(app.exit_requests().empty());
    // Plug-ins and links are already gone when the settings delete fails; those earlier deletes
    // are not undone, and the setting row stays.
    EXPECT_EQ(counts(), (test::Rows{{"0", "0", "1", "8", "1", "1"}}));
}

TEST_F(Library, AResetOnAPoisonedLockReportsItAndDeletesNothing) {
    fill();
    // A transaction body that throws lets the exception out and leaves the lock poisoned. The
    // reset then fails before deleting anything, so the counts stay at 3, 1, 1, 8, 1, 1.
    EXPECT_THROW((void)with_database_transaction([](DbGuard&) -> std::expected<void, std::string> {
                     throw std::logic_error("internal failure");
                 }),
                 std::logic_error);
    RecordingAppHandle app;
    auto reset = reset_vosterly(app);
    ASSERT_FALSE(reset.has_value());
    EXPECT_EQ(reset.error(), "Failed to acquire database lock: poisoned lock: another task failed inside");
    EXPECT_TRUE(app.exit_requests().empty());
    EXPECT_EQ(counts(), (test::Rows{{"3", "1", "1", "8", "1", "1"}}));
}

}  // namespace
}  // namespace vosterly
