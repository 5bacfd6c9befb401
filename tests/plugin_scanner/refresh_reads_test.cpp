// A refresh reads only the bundles it does not store yet: a stored plug-in's id is the hash of
// its path, so the walk alone tells that it is still there. Everything the refresh answers,
// sends and stores must be what reading every bundle gives; only the lines about reading a
// bundle are missing for the bundles not read.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <set>

#include "database/connection.hpp"
#include "database/plugin_columns.hpp"
#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "database/stored_list_command.hpp"
#include "database/tags.hpp"
#include "platform/directory_walk.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "support/open_library_quietly.hpp"
#include "support/page_call_runner.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

struct RefreshRun {
    std::string answer;
    std::vector<std::string> events;
    std::vector<std::string> lines;
    std::string plugin_rows, tag_links, history;
};

std::string dump(const std::string& query) {
    auto guard = lock_database();
    std::string out;
    auto row = [](void* target, int columns, char** values, char**) {
        auto& text = *static_cast<std::string*>(target);
        for (int i = 0; i < columns; ++i) text += std::string(values[i] ? values[i] : "NULL") + "|";
        text += "\n";
        return 0;
    };
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(guard->handle(), query.c_str(), row, &out, &message), SQLITE_OK) << message;
    sqlite3_free(message);
    return out;
}

// Every column but those holding the time of a write, which differs from run to run.
std::string untimed_columns() {
    std::string list;
    for (const PluginColumnEntry& column : kPluginColumnEntries) {
        if (binds_now(column.write)) continue;
        if (!list.empty()) list += ", ";
        list += column.name;
    }
    return list;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class RefreshReads : public ::testing::Test {
protected:
    TempHome home;
    ScopedEnv tz{"TZ", "UTC"};
    std::string root = (home.path() / "plugins").string();
    std::string other = (home.path() / "other").string();      // dropped from the settings
    std::string gone = (home.path() / "gone").string();        // its root goes away
    std::string user = (home.path() / "Library/Audio/Plug-Ins/VST3").string();  // configured as ~/...
    std::string snapshot = (home.path() / "snapshot.db").string();

    void SetUp() override {
        ASSERT_TRUE(open_library_quietly().has_value());
    }

    static void save_list(const std::string& key, const std::vector<std::string>& folders) {
        auto saved = save_setting(key, to_compact_json(Json(folders)));
        ASSERT_TRUE(saved) << saved.error();
    }

    static void full_scan() {
        RecordingAppHandle app;
        CaptureStderr();
        const CallOutcome out = run_page_call("scan_plugins", Json{{"forceRescan", true}}, app);
        GetCapturedStderr();
        ASSERT_TRUE(out.ok()) << out.error();
    }

    static void tag(const std::string& path, const std::string& tag_id) {
        ASSERT_TRUE(add_plugin_tag(make_plugin_id(path_to_text(path)), tag_id));
    }

    void save_snapshot() {
        auto guard = lock_database();
        ASSERT_TRUE(execute(guard->handle(), "VACUUM INTO ?1", {std::string_view(snapshot)}));
    }

    void restore_snapshot() {
        auto guard = lock_database();
        sqlite3* source = nullptr;
        ASSERT_EQ(sqlite3_open(snapshot.c_str(), &source), SQLITE_OK);
        sqlite3_backup* backup = sqlite3_backup_init(guard->handle(), "main", source, "main");
        ASSERT_NE(backup, nullptr);
        EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
        sqlite3_backup_finish(backup);
        sqlite3_close(source);
    }

    RefreshRun refresh(const FolderScan& scan) {
        restore_snapshot();
        RecordingAppHandle app;
        RefreshRun run;
        CaptureStderr();
        CommandResult result = refresh_plugins(app, product_catalog, scan);
        run.lines = split_lines(GetCapturedStderr());
        EXPECT_TRUE(result.has_value()) << result.error();
        if (result) run.answer = std::get<RawJson>(*result).text;
        for (const RecordedEvent& event : app.events()) run.events.push_back(event.name + " " + event.payload_json);
        // Timestamps of new rows and of the history row are the moment of each run.
        run.plugin_rows = dump("SELECT " + untimed_columns() + ", first_seen = last_seen FROM plugins ORDER BY rowid");
        run.tag_links = dump("SELECT plugin_id, tag_id FROM plugin_tags ORDER BY rowid");
        run.history = dump("SELECT plugins_found, plugins_new, plugins_removed FROM scan_history ORDER BY id");
        return run;
    }
};

TEST_F(RefreshReads, ReadingOnlyNewBundlesAnswersSendsAndStoresWhatReadingAllDoes) {
    // What the first full scan stores: plain bundles (enough for the walk's counting lines),
    // odd ones, and bundles in folders that will be dropped, emptied or taken away.
    for (int i = 0; i < 30; ++i) make_simple_bundle(root + "/Plain" + std::to_string(i) + ".vst3", "Plain", "com.a.p");
    make_simple_bundle(root + "/Tagged.vst3", "Tagged", "com.a.tagged");
    make_simple_bundle(root + "/Outer.vst3", "Outer", "com.a.outer");
    make_bundle(root + "/Broken.component", {std::string("<plist><dict><key>CFBundleName"), std::nullopt, {}});
    make_bundle(root + "/Deep.vst3", {nested_info_plist(300, true), std::string("arm64"), {}});
    make_simple_bundle(root + "/Off.vst3.disabled", "Off", "com.a.off");
    write_file(root + "/Waves Tune.vst", "single");
    write_file(root + "/Odd\xff.vst3", "a single file whose name is not UTF-8");
    make_simple_bundle(root + "/Changes.vst3", "Changes", "com.a.changes", "1.0");
    make_simple_bundle(root + "/Returns.vst3", "Returns", "com.a.returns");
    make_simple_bundle(other + "/Elsewhere.vst", "Elsewhere", "com.a.elsewhere");
    make_simple_bundle(gone + "/Unplugged.aaxplugin", "Unplugged", "com.a.unplugged");
    make_simple_bundle(user + "/Mine.vst3", "Mine", "com.a.mine");
    save_list("pluginPaths", {root, other, gone, "~/Library/Audio/Plug-Ins/VST3"});
    full_scan();

    auto tag_made = insert_tag("Keep", "#112233");
    ASSERT_TRUE(tag_made);
    tag(root + "/Tagged.vst3", tag_made->id);
    tag(root + "/Returns.vst3", tag_made->id);
    tag(root + "/Plain3.vst3", tag_made->id);

    // Returns is marked deleted by a full scan without it, and then comes back: new again.
    std::filesystem::rename(root + "/Returns.vst3", home.path() / "Returns.vst3");
    full_scan();
    std::filesystem::rename(home.path() / "Returns.vst3", root + "/Returns.vst3");

    // Since then: some gone, some new (odd ones too, one inside a stored bundle), one changed
    // in place, a folder dropped from the list, a folder's root taken away.
    std::filesystem::remove_all(root + "/Tagged.vst3");
    std::filesystem::remove_all(root + "/Plain7.vst3");
    make_simple_bundle(root + "/Fresh.vst3", "Fresh", "com.a.fresh", "2.0", "x86_64");
    make_simple_bundle(root + "/Outer.vst3/Contents/PlugIns/Inside.component", "Inside", "com.a.inside");
    make_bundle(root + "/FreshBroken.aaxplugin", {std::string("not a list"), std::nullopt, {"r"}});
    make_bundle(root + "/FreshDeep.vst", {nested_info_plist(300, false), std::nullopt, {}});
    make_simple_bundle(root + "/Closed.vst3", "Closed", "com.a.closed");
    ::chmod((root + "/Closed.vst3/Contents").c_str(), 0);
    write_file(root + "/Kontakt 5.vst", "single");
    write_file(root + "/New\xfe.vst3", "another name that is not UTF-8");
    make_symlink(root + "/Fresh.vst3", root + "/Linked.vst3");
    make_simple_bundle(user + "/MineToo.vst3", "MineToo", "com.a.minetoo");
    write_file(root + "/Changes.vst3/Contents/Info.plist",
               xml_plist({{"CFBundleName", "Changed"}, {"CFBundleShortVersionString", "9.9"}}));
    save_list("pluginPaths", {root, gone, "~/Library/Audio/Plug-Ins/VST3"});
    std::filesystem::remove_all(gone);
    save_snapshot();

    // Which quoted path in the lines is which plug-in, and which of them are stored.
    std::map<std::string, std::string> id_of_quoted;
    for (const std::string& folder : {root, user})
        walk_directory_tree(folder, [&](const WalkEntry& entry) {
            id_of_quoted[debug_quoted(entry.path)] = make_plugin_id(path_to_text(entry.path));
        });
    std::set<std::string> stored;
    for (const std::string& row : split_lines(dump("SELECT id FROM plugins WHERE deleted_at IS NULL")))
        stored.insert(row.substr(0, row.size() - 1));

    const RefreshRun everything = refresh([](const std::vector<ScanPath>& folders, const StoredPathHashSource& stored) {
        stored();  // its line comes first
        return scan_plugins_in_paths(folders);
    });
    const RefreshRun only_new = refresh(scan_for_new_plugins);
    ::chmod((root + "/Closed.vst3/Contents").c_str(), 0755);  // so that the home can be removed

    EXPECT_EQ(only_new.answer, everything.answer);
    EXPECT_EQ(only_new.events, everything.events);
    EXPECT_EQ(only_new.plugin_rows, everything.plugin_rows);
    EXPECT_EQ(only_new.tag_links, everything.tag_links);
    EXPECT_EQ(only_new.history, everything.history);

    // The lines: those of reading everything, less each line about reading a stored bundle.
    static const std::regex found(R"(^\[DEBUG\] scan_directory: Found potential plugin: (".*") \(type: \w+\)$)");
    static const std::regex timed(R"(^(\[DEBUG\] Refresh completed in )[0-9.]+s)");
    std::vector<std::string> expected;
    std::size_t left_unread = 0;
    bool skip_next = false;
    for (const std::string& line : everything.lines) {
        if (std::exchange(skip_next, false)) {
            EXPECT_TRUE(line.starts_with("[DEBUG] scan_directory: Successfully parsed plugin: ")) << line;
            ++left_unread;
            continue;
        }
        std::smatch m;
        if (std::regex_match(line, m, found)) {
            ASSERT_TRUE(id_of_quoted.contains(m[1])) << line;
            skip_next = stored.contains(id_of_quoted[m[1]]);
        }
        expected.push_back(std::regex_replace(line, timed, "$1"));
    }
    std::vector<std::string> lines;
    for (const std::string& line : only_new.lines) lines.push_back(std::regex_replace(line, timed, "$1"));
    EXPECT_EQ(lines, expected);

    // It did what it set out to: the stored bundles still there were not read, the new ones were.
    EXPECT_GE(left_unread, 35u);
    const std::string step = only_new.events.back();
    EXPECT_NE(step.find("Found 9 new plugins and removed "), std::string::npos) << step;
    EXPECT_NE(dump("SELECT name FROM plugins WHERE path LIKE '%Changes.vst3'"), "Changed|\n");
}

// A refresh that changes nothing answers from the rows it read first, written while the
// folders were walked; the answer must still be the stored list as it is at the end, also
// when the rows were changed meanwhile, by this program or by another one.
TEST_F(RefreshReads, ItsAnswerIsTheStoredListAtItsEnd) {
    for (int i = 0; i < 6; ++i) make_simple_bundle(root + "/Kept" + std::to_string(i) + ".vst3", "Kept", "com.a.k");
    save_list("pluginPaths", {root});
    full_scan();
    auto first_tag = insert_tag("First", "#000001");
    auto later_tag = insert_tag("Later", "#000002");
    ASSERT_TRUE(first_tag && later_tag);
    tag(root + "/Kept1.vst3", first_tag->id);

    auto answer_of = [](const CommandResult& result) {
        EXPECT_TRUE(result.has_value()) << result.error();
        return result ? std::get<RawJson>(*result).text : std::string();
    };
    auto refreshed = [&](const FolderScan& scan) {
        RecordingAppHandle app;
        CaptureStderr();
        const CommandResult result = refresh_plugins(app, product_catalog, scan);
        GetCapturedStderr();
        return answer_of(result);
    };

    const std::string untouched = refreshed(scan_for_new_plugins);
    EXPECT_EQ(untouched, answer_of(refresh_plugins_from_db()));
    EXPECT_NE(untouched.find("\"tags\":[\"First\"]"), std::string::npos) << untouched;

    const std::string tagged = refreshed([&](const std::vector<ScanPath>& folders, const StoredPathHashSource& known) {
        tag(root + "/Kept2.vst3", later_tag->id);
        return scan_for_new_plugins(folders, known);
    });
    EXPECT_EQ(tagged, answer_of(refresh_plugins_from_db()));
    EXPECT_NE(tagged.find("\"tags\":[\"Later\"]"), std::string::npos) << tagged;

    const std::string renamed = refreshed([&](const std::vector<ScanPath>& folders, const StoredPathHashSource& known) {
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open(database_path().c_str(), &other), SQLITE_OK);
        // The refresh may still be reading the stored rows on its own thread: the other program
        // waits for that read, as one with a busy timeout does, and then commits mid-walk.
        sqlite3_busy_timeout(other, 10000);
        EXPECT_EQ(sqlite3_exec(other, "UPDATE plugins SET name = 'Renamed elsewhere'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(other);
        return scan_for_new_plugins(folders, known);
    });
    EXPECT_EQ(renamed, answer_of(refresh_plugins_from_db()));
    EXPECT_NE(renamed.find("Renamed elsewhere"), std::string::npos);
}

}  // namespace
}  // namespace vosterly
