// The settings store: round trips, the bin folder and its home expansion, the scan list with
// its fall-backs, and the four settings commands with their diagnostic lines.
#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "db_fixture.hpp"
#include "support/open_library_quietly.hpp"

namespace vosterly {
namespace {

using test::RawDb;
using test::ScratchHome;

// The scratch home member is built before SetUp runs, and the raw checks later open
// home.db_file(), so each test works on a fresh library under its own home.
class Settings : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::open_library_quietly().has_value());
    }

    // value_or("failed") turns an error into a text that cannot equal the success text, so any
    // failed save fails the test.
    void store(const std::string& key, const std::string& value) {
        ASSERT_EQ(save_setting(key, value).value_or("failed"), kSettingSavedText);
    }

    // The scan list and what load_custom_folders wrote to standard error on the way.
    std::pair<std::expected<std::vector<ScanPath>, std::string>, std::string> scan_paths() {
        // Capture must begin before get_scan_paths so its debug lines are caught, and it ends
        // before returning so each call gets only its own output.
        testing::internal::CaptureStderr();
        auto paths = get_scan_paths();
        return {paths, testing::internal::GetCapturedStderr()};
    }

    ScratchHome home;
};

TEST_F(Settings, AMissingKeyIsAnErrorAndASavedOneIsReplacedWhole) {
    // An unset key is an error carrying this exact message, not an empty value.
    auto missing = get_setting("binPath");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Failed to query setting: Query returned no rows");
    store("k", "one");
    // Saving under the same key replaces the value; the SQL-like text is stored as written, and
    // the raw query below finds a single row for k, so nothing is duplicated or dropped.
    store("k", "two 'quoted' \"text\"; DROP TABLE settings");
    EXPECT_EQ(get_setting("k").value_or(""), "two 'quoted' \"text\"; DROP TABLE settings");
    RawDb raw(home.db_file());
    EXPECT_EQ(raw.query("SELECT key FROM settings"), (test::Rows{{"k"}}));
}

TEST_F(Settings, BinPathDefaultsAndExpandsOnlyALeadingTilde) {
    // With nothing stored, the bin path defaults to Documents/vosterly.bin under the home
    // directory, and the call creates that directory.
    auto bin = get_bin_path();
    ASSERT_TRUE(bin.has_value()) << bin.error();
    EXPECT_EQ(*bin, home.path().string() + "/Documents/vosterly.bin");
    EXPECT_TRUE(std::filesystem::is_directory(*bin));

    // The command stores the raw text, and only a leading tilde is expanded on read, so
    // "~/a~b/bin" becomes <home>/a~b/bin with the inner tilde kept.
    ASSERT_EQ(std::get<Json>(*save_bin_path_setting("~/a~b/bin")), Json("Setting saved successfully"));
    EXPECT_EQ(get_setting("binPath").value_or(""), "~/a~b/bin") << "stored as the text itself, not JSON";
    EXPECT_EQ(get_bin_path().value_or(""), home.path().string() + "/a~b/bin");

    // Pointing binPath at an existing regular file makes directory creation fail, and the error
    // starts with this prefix.
    test::write_file(home.path() / "plainfile", "x");
    store("binPath", (home.path() / "plainfile").string());
    auto on_file = get_bin_path();
    ASSERT_FALSE(on_file.has_value());
    EXPECT_TRUE(on_file.error().starts_with("Failed to create bin directory: ")) << on_file.error();
}

TEST_F(Settings, BinPathNeedsHomeOnlyForATildeText) {
    const std::string absolute = (home.path() / "abs-bin").string();
    store("binPath", absolute);
    ::unsetenv("HOME");
    EXPECT_EQ(get_bin_path().value_or(""), absolute);
    EXPECT_TRUE(std::filesystem::is_directory(absolute));
    store("binPath", "~/bin");
    auto no_home = get_bin_path();
    ASSERT_FALSE(no_home.has_value());
    EXPECT_EQ(no_home.error(), "Failed to get home directory: environment variable not found");
}

TEST_F(Settings, ANewLibraryScansTheEightDefaultFolders) {
    auto [paths, diagnostics] = scan_paths();
    ASSERT_TRUE(paths.has_value());
    const std::string h = home.path().string();
    std::vector<ScanPath> expected;
    // The expected list is the four system folders first, then the same four under the home
    // directory, eight entries in all, none with a type.
    for (const std::string& prefix : {std::string(), h}) {
        for (const char* folder : {"/Library/Audio/Plug-Ins/Components", "/Library/Audio/Plug-Ins/VST",
                                   "/Library/Audio/Plug-Ins/VST3", "/Library/Application Support/Avid/Audio/Plug-Ins"}) {
            expected.push_back({prefix + folder, std::nullopt});
        }
    }
    EXPECT_EQ(*paths, expected);
    // With no customFolders stored, exactly this one debug line is logged.
    EXPECT_EQ(diagnostics, "[DEBUG] No custom folders found in database, using empty list\n");
}

// One scan-list case: a test name, the settings to store in order, and the expected list.
struct ScanListCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<ScanPath> expected;
};

void PrintTo(const ScanListCase& c, std::ostream* os) { *os << c.name; }

// Derives from Settings so each case gets its own library, home and helpers.
class ScanList : public Settings, public testing::WithParamInterface<ScanListCase> {};

TEST_P(ScanList, ConfiguredFoldersWithTypesThenCustomFolders) {
    for (const auto& [key, value] : GetParam().settings) store(key, value);
    auto [paths, diagnostics] = scan_paths();
    ASSERT_TRUE(paths.has_value()) << paths.error();
    EXPECT_EQ(*paths, GetParam().expected);
}

// Configured paths come first, each typed only by an exact key in pluginPathTypes, and custom
// folders follow untyped, so "/a" can appear twice and the type for "/c" is ignored; a stored
// pluginPaths that is empty, not JSON or holds a number adds nothing, and the defaults are not
// used, so the number case ends empty; a type that is not text, or types that are not an object,
// leave the paths untyped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanList,
    testing::Values(
        ScanListCase{"TypedAndListedTwice",
                     {{"pluginPaths", R"(["/a","~/b"])"},
                      {"pluginPathTypes", R"({"~/b":"vst","/c":"aax"})"},
                      {"customFolders", R"(["/c","/a"])"}},
                     {{"/a", std::nullopt}, {"~/b", "vst"}, {"/c", std::nullopt}, {"/a", std::nullopt}}},
        ScanListCase{"EmptyConfiguredList", {{"pluginPaths", "[]"}, {"customFolders", R"(["/c"])"}},
                     {{"/c", std::nullopt}}},
        ScanListCase{"ConfiguredListNotJson", {{"pluginPaths", "/a"}, {"customFolders", R"(["/c"])"}},
                     {{"/c", std::nullopt}}},
        ScanListCase{"ConfiguredListWithANumber", {{"pluginPaths", R"(["/a",1])"}}, {}},
        ScanListCase{"TypeThatIsNotAText",
                     {{"pluginPaths", R"(["/a","/b"])"}, {"pluginPathTypes", R"({"/a":"vst","/b":3})"}},
                     {{"/a", std::nullopt}, {"/b", std::nullopt}}},
        ScanListCase{"TypesNotAnObject", {{"pluginPaths", R"(["/a"])"}, {"pluginPathTypes", R"(["/a"])"}},
                     {{"/a", std::nullopt}}}),
    [](const testing::TestParamInfo<ScanListCase>& info) { return std::string(info.param.name); });

// A customFolders value that is JSON but not a list, or is cut off, fails the whole scan list with
// the deserialize prefix and logs no debug line.
TEST_F(Settings, UnreadableCustomFoldersFailTheScanList) {
    store("customFolders", R"({"not":"a list"})");
    auto [paths, diagnostics] = scan_paths();
    ASSERT_FALSE(paths.has_value());
    EXPECT_TRUE(paths.error().starts_with("Failed to deserialize custom folders: ")) << paths.error();
    EXPECT_EQ(diagnostics, "");
    store("customFolders", "[\"/a\",");
    EXPECT_TRUE(load_custom_folders().error().starts_with("Failed to deserialize custom folders: "));
}

TEST_F(Settings, CustomFoldersCommandLogsSavesCompactJsonAndLoadsBack) {
    // A quote and a backslash test escaping twice: the setting holds compact JSON, while each
    // debug line lists the same escaped texts separated by ", ".
    const std::vector<std::string> folders{"/Volumes/Ext/Plug \"Ins\"", "~/Mine\\x"};
    testing::internal::CaptureStderr();
    auto saved = save_custom_folders_setting(folders);
    const std::string saving = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(std::get<Json>(*saved), Json("Setting saved successfully"));
    EXPECT_EQ(saving,
              "[DEBUG] Saving 2 custom folders to database: [\"/Volumes/Ext/Plug \\\"Ins\\\"\", \"~/Mine\\\\x\"]\n");
    EXPECT_EQ(get_setting("customFolders").value_or(""), R"(["/Volumes/Ext/Plug \"Ins\"","~/Mine\\x"])");

    testing::internal::CaptureStderr();
    auto loaded = load_custom_folders();
    const std::string loading = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.value_or(std::vector<std::string>{}), folders);
    EXPECT_EQ(loading,
              "[DEBUG] Loaded 2 custom folders from database: [\"/Volumes/Ext/Plug \\\"Ins\\\"\", \"~/Mine\\\\x\"]\n");
}

// The paths and types commands answer JSON null instead of a message, and each logs one line with
// its count.
TEST_F(Settings, AsynchronousSettingsCommandsAnswerNullAndLogTheCount) {
    testing::internal::CaptureStderr();
    auto paths = save_plugin_paths_setting({"/a", "/b", "/c"});
    auto types = save_plugin_path_types_setting({{"/a", "component"}, {"/b", "vst3"}});
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(paths.has_value() && types.has_value());
    EXPECT_TRUE(std::get<Json>(*paths).is_null());
    EXPECT_TRUE(std::get<Json>(*types).is_null());
    EXPECT_EQ(diagnostics, "[DEBUG] Saved 3 plugin paths to database\n[DEBUG] Saved 2 plugin path types to database\n");
    EXPECT_EQ(get_setting("pluginPaths").value_or(""), R"(["/a","/b","/c"])");
    EXPECT_EQ(get_setting("pluginPathTypes").value_or(""), R"({"/a":"component","/b":"vst3"})");
}

TEST_F(Settings, AFailingSaveNamesEveryLayerAndLogsNothing) {
    RawDb raw(home.db_file());
    // The trigger aborts every insert into settings, so each save fails with the database message
    // under each layer's prefix, while the bin path error carries only the inner prefix; no debug
    // line is logged and no row is left.
    raw.exec("CREATE TRIGGER no_save BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    testing::internal::CaptureStderr();
    auto paths = save_plugin_paths_setting({"/a"});
    auto types = save_plugin_path_types_setting({});
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(paths.error(), "Failed to save plugin paths: Failed to save setting: disk says no");
    EXPECT_EQ(types.error(), "Failed to save plugin path types: Failed to save setting: disk says no");
    EXPECT_EQ(save_bin_path_setting("/x").error(), "Failed to save setting: disk says no");
    EXPECT_EQ(diagnostics, "");
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM settings"), "0");
}

}  // namespace
}  // namespace vosterly
