// The file operations through vosterly-serve as a whole program: a plug-in found by a scan is
// disabled by id, moved into a "~" folder and binned under a long name, leftovers go only from
// their folders into the bin, and the administrator prompt is the osascript stand-in the build
// put beside the program (as root it asks no one), whose success opens the session.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "helpers/served_program.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "support/folder_names.hpp"
#include "support/immutable_folder.hpp"
#include "support/name_exchanger.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ServeFileOperations : public ::testing::Test {
protected:
    TempHome home;
    std::unique_ptr<ServedProgram> serve;

    void SetUp() override {
        serve = std::make_unique<ServedProgram>(home.path().string());
        ASSERT_TRUE(serve->ready()) << serve->why_not();
    }
    std::string at_home(const std::string& relative) const { return home.path().string() + "/" + relative; }
    Json post(const std::string& name, const Json& body) { return serve->post(name, body); }
    void scan() { ASSERT_TRUE(post("scan_plugins", {{"forceRescan", true}}).contains("ok")); }
};

TEST_F(ServeFileOperations, AScannedPluginIsDisabledById) {
    const std::string path = (home.path() / "Library/Audio/Plug-Ins/VST3/Comp.vst3").string();
    make_dirs(path + "/Contents");
    ASSERT_TRUE(post("scan_plugins", {{"forceRescan", true}}).contains("ok"));
    const Json toggled = post("toggle_plugin", {{"pluginId", make_plugin_id(path)}, {"enabled", false}});
    ASSERT_TRUE(toggled.contains("ok")) << toggled;
    EXPECT_EQ(toggled["ok"][0], path + ".disabled");
    EXPECT_TRUE(fs::exists(path + ".disabled"));
    EXPECT_EQ(post("toggle_plugin", {{"pluginId", "nope"}, {"enabled", false}}),
              Json::parse(R"({"err":"Plugin with ID nope not found"})"));
}

TEST_F(ServeFileOperations, AMoveToATildeFolderLandsInTheHomeFolder) {
    const std::string path = at_home("Library/Audio/Plug-Ins/VST3/Comp.vst3");
    const std::string other = at_home("Library/Audio/Plug-Ins/VST3/Other.vst3");
    make_dirs(path + "/Contents");
    make_dirs(other + "/Contents");
    scan();
    EXPECT_EQ(post("move_plugin", {{"pluginId", make_plugin_id(path)}, {"destinationPath", "Moved"}}),
              Json::parse(R"({"err":"Invalid destination folder: Moved is not an absolute path"})"));
    EXPECT_EQ(post("move_plugin", {{"pluginId", make_plugin_id(path)}, {"destinationPath", "~/Moved"}}),
              Json::parse(R"({"ok":null})"));
    EXPECT_TRUE(fs::exists(at_home("Moved/Comp.vst3/Contents")));
    EXPECT_EQ(post("archive_plugins", {{"pluginIds", {make_plugin_id(other)}}, {"archivePath", "~/Archive"}}),
              Json::parse(R"({"ok":null})"));
    EXPECT_TRUE(fs::exists(at_home("Archive/Other.vst3/Contents")));
}

TEST_F(ServeFileOperations, APluginOfAnyNameLengthGoesToTheBin) {
    const std::string path = at_home("Library/Audio/Plug-Ins/VST3/" + std::string(245, 'x') + ".vst3");  // 250 bytes
    make_dirs(path + "/Contents");
    scan();
    const std::string id = make_plugin_id(path);
    EXPECT_EQ(post("delete_plugins_bulk", {{"pluginIds", {id}}}), Json({{"ok", {id}}}));
    const std::vector<std::string> binned = names_in(at_home("Documents/vosterly.bin"));
    ASSERT_EQ(binned.size(), 1u);
    EXPECT_EQ(binned[0].size(), 255u);
    EXPECT_TRUE(binned[0].ends_with("xxx.vst3")) << binned[0];
    EXPECT_TRUE(fs::exists(at_home("Documents/vosterly.bin/" + binned[0] + "/Contents")));
}

TEST_F(ServeFileOperations, LeftoversGoFromTheirFoldersIntoTheBinAndNothingElseGoes) {
    write_file(at_home("Library/Caches/com.acme.delay/a"), "a");
    write_file(at_home("Documents/precious/a"), "kept");
    const Json refused = post("delete_leftovers", {{"paths", {at_home("Library/Caches/com.acme.delay"),
                                                              at_home("Library/Caches/../../Documents")}}});
    EXPECT_EQ(refused["err"], "Failed to delete " + at_home("Library/Caches/../../Documents") +
                                  ": not an entry of the Application Support, Preferences, Caches or Logs folder of " +
                                  home.path().string() + "/Library (not removed either: " +
                                  at_home("Library/Caches/com.acme.delay") + ")");
    EXPECT_EQ(read_file(at_home("Documents/precious/a")), "kept");
    EXPECT_TRUE(fs::exists(at_home("Library/Caches/com.acme.delay/a")));

    EXPECT_EQ(post("delete_leftovers", {{"paths", {at_home("Library/Caches/com.acme.delay")}}}),
              Json::parse(R"({"ok":null})"));
    EXPECT_FALSE(fs::exists(at_home("Library/Caches/com.acme.delay")));
    EXPECT_EQ(post("get_bin_stats_command", Json::object()), Json::parse(R"({"ok":[1,1]})"));
}

// The bin is emptied through the folder opened at the start: a link put in the bin's place is
// not followed, and the bin's name exchanged again and again with a link to a folder of the
// user's while the bin is emptied takes none of that folder's entries.
TEST_F(ServeFileOperations, EmptyingTheBinTakesNothingFromAFolderExchangedOrLinkedInItsPlace) {
    constexpr int kKept = 300;
    for (int i = 0; i < kKept; ++i) write_file(at_home("Keep/file" + std::to_string(i)), "kept");
    const std::string bin = at_home("Documents/vosterly.bin");
    make_symlink(at_home("Keep"), bin);
    const Json refused = post("empty_bin_command", Json::object());
    EXPECT_TRUE(refused.contains("err")) << refused;
    EXPECT_EQ(names_in(at_home("Keep")).size(), static_cast<std::size_t>(kKept));

    for (int i = 0; i < kKept; ++i) write_file(at_home("Keep/file" + std::to_string(i)), "kept");
    fs::remove(bin);
    make_dirs(bin);
    make_symlink(at_home("Keep"), at_home("Documents/keep-link"));
    const int bin_folder = ::open(bin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(bin_folder, 0);
    NameExchanger exchanger(bin, at_home("Documents/keep-link"));
    ASSERT_TRUE(exchanger.started()) << exchanger.why_not();
    for (int i = 0; i < 200; ++i) {
        // Refilled through a descriptor of the bin's own, wherever its name is at the moment.
        for (const char* name : {"20240101_000001_A.vst3", "20240101_000002_B.vst"}) {
            const int fd = ::openat(bin_folder, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
        (void)post("empty_bin_command", Json::object());
    }
    exchanger.stop();
    ::close(bin_folder);
    EXPECT_EQ(names_in(at_home("Keep")).size(), static_cast<std::size_t>(kKept));
    // The bin itself is emptied as asked.
    EXPECT_EQ(post("empty_bin_command", Json::object())["ok"].is_number(), true);
    EXPECT_EQ(names_in(bin), std::vector<std::string>{});
}

// A bin move that fails is answered as "Failed to move {path} to bin: " followed by what the
// move itself said, which here begins with those words too; what went before is named after it.
TEST_F(ServeFileOperations, AFailedBinMoveNamesThePathBeforeTheMovesOwnText) {
    const std::string plugins = at_home("Library/Audio/Plug-Ins");
    make_simple_bundle(plugins + "/VST3/Verb.vst3", "Verb", "com.acme.verb");
    make_simple_bundle(plugins + "/Components/Verb.component", "Verb", "com.acme.verb");
    const std::string lone = plugins + "/VST3/Lone.vst3";
    make_simple_bundle(lone, "Lone", "com.acme.lone");
    scan();
    // A plug-in the file system will not let go of: the move into the bin cannot be made.
    const auto failure = [](const std::string& path) {
        const std::string prefix = "Failed to move " + path + " to bin: ";
        return prefix + prefix + "Operation not permitted (os error 1)";
    };

    {
        test::ImmutableFolder stuck(lone);
        if (!stuck.ready()) GTEST_SKIP() << "the file system here has no immutable flag";
        EXPECT_EQ(post("delete_plugins_bulk", {{"pluginIds", {make_plugin_id(lone)}}}), Json({{"err", failure(lone)}}));
    }
    EXPECT_TRUE(fs::exists(lone + "/Contents/Info.plist"));

    const Json found = post("find_duplicates", Json::object());
    ASSERT_EQ(found["ok"]["groups"].size(), 1u) << found;
    const Json members = found["ok"]["groups"][0]["duplicates"];
    ASSERT_EQ(members.size(), 2u) << found;
    const std::string first = members[0]["path"], second = members[1]["path"];
    test::ImmutableFolder stuck(second);
    EXPECT_EQ(post("delete_selected_duplicates", {{"groupIndex", 0}, {"keepIds", Json::array()}}),
              Json({{"err", failure(second) + " (1 already moved to the bin: " + first + ")"}}));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second + "/Contents/Info.plist"));
}

// Plug-ins whose names on disk are not UTF-8 are listed by their names with the invalid bytes
// replaced, where nothing is: the toggles find nothing there, and a selection holding one
// toggles the rest.
TEST_F(ServeFileOperations, TheTogglesFindNothingAtANameThatIsNotUtf8) {
    const std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    write_file(vst3 + "/Comp\xff.vst3", "a single-file plug-in");
    make_simple_bundle(vst3 + "/Odd\xff/Dim.vst3.disabled", "Dim", "com.acme.dim");
    make_dirs(vst3 + "/On.vst3/Contents");
    const Json scanned = post("scan_plugins", {{"forceRescan", true}});
    std::map<std::string, std::string> id_at;  // by the path the scan lists
    for (const Json& plugin : scanned["ok"]["plugins"]) id_at[plugin["path"]] = plugin["id"];
    ASSERT_EQ(id_at.size(), 3u) << scanned;
    const std::string odd_on = id_at.at(vst3 + "/Comp\xEF\xBF\xBD.vst3");
    const std::string odd_off = id_at.at(vst3 + "/Odd\xEF\xBF\xBD/Dim.vst3.disabled");
    const std::string on = id_at.at(vst3 + "/On.vst3");

    EXPECT_EQ(post("toggle_plugin", {{"pluginId", odd_on}, {"enabled", false}}),
              Json({{"err", "No files found matching plugin name 'Comp\xEF\xBF\xBD' in folder " + vst3}}));
    EXPECT_EQ(post("toggle_plugin", {{"pluginId", odd_off}, {"enabled", true}}),
              Json({{"err", "No files found matching plugin name 'Dim' in folder " + vst3 + "/Odd\xEF\xBF\xBD"}}));
    EXPECT_EQ(post("toggle_plugins_bulk", {{"pluginIds", {odd_on, on}}, {"enabled", false}}), Json({{"ok", {on}}}));
    EXPECT_TRUE(fs::exists(vst3 + "/On.vst3.disabled"));
    EXPECT_EQ(post("toggle_plugins_bulk", {{"pluginIds", {odd_off, on}}, {"enabled", true}}), Json({{"ok", {on}}}));
    EXPECT_TRUE(fs::exists(vst3 + "/On.vst3"));
    EXPECT_EQ(read_file(vst3 + "/Comp\xff.vst3"), "a single-file plug-in");
    EXPECT_TRUE(fs::exists(vst3 + "/Odd\xff/Dim.vst3.disabled/Contents/Info.plist"));
}

TEST_F(ServeFileOperations, TheStandInBesideTheProgramIsThePrompt) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the stand-in would ask through the desktop's prompt";
    EXPECT_EQ(post("get_sudo_session_status", Json::object())["ok"]["active"], false);
    EXPECT_EQ(post("reauthenticate_sudo", Json::object()), Json::parse(R"({"ok":null})"));
    const Json status = post("get_sudo_session_status", Json::object())["ok"];
    EXPECT_EQ(status["active"], true);
    EXPECT_GE(status["remaining_seconds"].get<int>(), 239);
}

}  // namespace
}  // namespace vosterly::test
