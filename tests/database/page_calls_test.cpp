// The database commands as the page reaches them: through the dispatcher, with the answers
// written as the page receives them (synchronous and asynchronous alike).
#include <gtest/gtest.h>

#include "db_fixture.hpp"
#include "support/page_call_runner.hpp"

namespace vosterly {
namespace {

using test::RecordingAppHandle;
using test::run_page_call;

// Runs database commands through run_page_call as the page would, and checks the answers by their
// JSON text or error strings. Each test gets a fresh ScratchHome and a RecordingAppHandle, which
// counts spawned tasks and requested exits. The fixture captures stdout from SetUp to TearDown so
// the first use's migration messages stay out of the test output.
class PageCalls : public testing::Test {
protected:
    void SetUp() override { testing::internal::CaptureStdout(); }
    void TearDown() override { testing::internal::GetCapturedStdout(); }

    // Declared before app, so it is created first and destroyed last.
    test::ScratchHome home;
    RecordingAppHandle app;
};

TEST_F(PageCalls, TagCommandsAnswerTheirRecordsAndSqlitesTexts) {
    auto created = run_page_call("create_tag", Json{{"name", "Bass"}, {"color", "#010101"}}, app);
    ASSERT_TRUE(created.ok()) << created.error();
    // Only the end is compared because the JSON starts with a generated id.
    EXPECT_TRUE(created.answer->json.ends_with(R"(","name":"Bass","color":"#010101"})")) << created.answer->json;

    auto again = run_page_call("create_tag", Json{{"name", "Bass"}, {"color", "#010101"}}, app);
    // The same name a second time violates the unique tag name, and SQLite's text comes after the
    // command prefix.
    EXPECT_EQ(again.error(), "Failed to create tag: UNIQUE constraint failed: tags.name");

    auto linked = run_page_call("add_tag_to_plugin", Json{{"pluginId", "nope"}, {"tagId", created.value()["id"]}}, app);
    // No plugin with id "nope" exists, so the link row fails its foreign key.
    EXPECT_EQ(linked.error(), "Failed to add tag: FOREIGN KEY constraint failed");

    auto listed = run_page_call("get_tags", Json::object(), app);
    ASSERT_TRUE(listed.ok());
    // Eight tags: the seven defaults plus Bass; the failed duplicate added nothing.
    EXPECT_EQ(listed.value()["tags"].size(), 8u);
}

TEST_F(PageCalls, SettingsCommandsAnswerTextOrNull) {
    testing::internal::CaptureStderr();
    auto bin = run_page_call("save_bin_path_setting", Json{{"binPath", "~/Bin"}}, app);
    auto custom = run_page_call("save_custom_folders_setting", Json{{"customFolders", Json::array({"/x"})}}, app);
    auto paths = run_page_call("save_plugin_paths_setting", Json{{"pluginPaths", Json::array({"/a", "/b"})}}, app);
    auto types = run_page_call("save_plugin_path_types_setting", Json{{"pluginPathTypes", Json{{"/a", "vst"}}}}, app);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bin.answer->json, R"("Setting saved successfully")");
    EXPECT_EQ(custom.answer->json, R"("Setting saved successfully")");
    EXPECT_EQ(paths.answer->json, "null");
    EXPECT_EQ(types.answer->json, "null");
    // The two asynchronous saves answer null and each spawns one task; the two synchronous saves
    // answer text and spawn none.
    EXPECT_EQ(app.tasks_spawned(), 2u) << "the folder and type saves run as tasks";
}

TEST_F(PageCalls, StoredListAndStatsAreWrittenAsCompactJson) {
    auto refreshed = run_page_call("refresh_plugins_from_db", Json::object(), app);
    EXPECT_EQ(refreshed.answer->json, R"({"plugins":[],"locations":[],"errors":[],"api_available":true})");
    auto stats = run_page_call("get_db_stats", Json::object(), app);
    ASSERT_TRUE(stats.ok());
    // Compared by prefix because the file size in bytes depends on the file; an empty library
    // still counts its seven default tags.
    EXPECT_TRUE(stats.answer->json.starts_with(
        R"({"total_plugins":0,"active_plugins":0,"deleted_plugins":0,"total_tags":7,"plugins_with_api_data":0,"db_size_bytes":)"))
        << stats.answer->json;
}

TEST_F(PageCalls, ResetAsksTheHostToExitWithZero) {
    auto reset = run_page_call("reset_vosterly", Json::object(), app);
    EXPECT_EQ(reset.answer->json, "null");
    // Exactly one exit was requested, with code 0.
    EXPECT_EQ(app.exit_requests(), std::vector<int>{0});
    // The reset leaves a regular file at the library path.
    EXPECT_TRUE(std::filesystem::is_regular_file(home.db_file()));
}

}  // namespace
}  // namespace vosterly
