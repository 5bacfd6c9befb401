// Finding plug-ins in folders: the name rules, typed and untyped folders, system folders,
// links, each path once, and the diagnostic lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/directory_walk.hpp"
#include "platform/home_folder.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "plugin_scanner/entry_name_rules.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "support/plugin_fixtures.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Strips the root and the separating slash from each found path and pairs it with its format, then
// sorts, so expectations don't depend on walk order; for root "/t/plugins", "/t/plugins/B.vst"
// becomes "B.vst". Every path is assumed to begin with root plus one separator.
std::vector<std::pair<std::string, PluginFormat>> found(const std::vector<Plugin>& plugins, const std::string& root) {
    std::vector<std::pair<std::string, PluginFormat>> out;
    for (const auto& p : plugins) out.emplace_back(p.path.substr(root.size() + 1), p.format);
    std::sort(out.begin(), out.end());
    return out;
}

// Each case gives whether the entry is a folder, its name, the file extension already split off
// (none for folders, which are matched by name), the wanted extension and the expected answer. The
// table shows that "Xvst3.disabled" matches while "Xvst3" does not, and that letters are compared
// case sensitively for folders and files alike.
TEST(EntryMatching, NameRulesForFoldersAndFiles) {
    struct Case {
        bool dir;
        std::string name;
        std::optional<std::string> ext;
        std::string wanted;
        bool match;
    };
    const std::vector<Case> cases = {
        {true, "X.vst3", std::nullopt, "vst3", true},
        {true, "X.vst3.disabled", std::nullopt, "vst3", true},
        {true, "Xvst3.disabled", std::nullopt, "vst3", true},
        {true, "X.vst3.disabled.old", std::nullopt, "vst3", true},  // the disabled form anywhere
        {true, "X.vst3", std::nullopt, "vst", false},
        {true, "X.vst3.disabled", std::nullopt, "vst", false},
        {true, "Xvst3", std::nullopt, "vst3", false},
        {true, "X.VST3", std::nullopt, "vst3", false},
        {true, ".vst3", std::nullopt, "vst3", true},
        {false, "X.vst", "vst", "vst", true},
        {false, "X.vst.disabled", "disabled", "vst", true},
        {false, "X.VST", "VST", "vst", false},
        {false, "X.vst3", "vst3", "vst", false},
        {false, ".vst", std::nullopt, "vst", false},
        {false, "Info.plist", "plist", "vst3", false},
    };
    for (const auto& c : cases) {
        // The optional view points into the case's own string, which outlives the call.
        std::optional<std::string_view> ext;
        if (c.ext) ext = *c.ext;
        // The streamed text names the failing case, since the table is checked in one loop.
        EXPECT_EQ(entry_matches_extension(c.dir, c.name, ext, c.wanted), c.match)
            << (c.dir ? "dir " : "file ") << c.name << " for " << c.wanted;
    }
}

// The scratch folder is declared first so it exists when HOME and root are set from it. HOME
// points into it, so paths beginning with "~/" expand inside the scratch folder.
class FolderWalk : public ::testing::Test {
protected:
    ScratchDir dir;
    ScopedEnv home{"HOME", dir.path()};
    std::string root = dir / "plugins";

    // One of each kind, plus what must not be found.
    void build_mixed_folder() {
        // Each make_simple_bundle call takes the bundle path, a name and an identifier; the name
        // is what later shows up as the plug-in's name.
        make_simple_bundle(root + "/A.component", "A", "com.a.a");
        make_simple_bundle(root + "/B.vst", "B", "com.a.b");
        make_simple_bundle(root + "/C.vst3", "C", "com.a.c");
        make_simple_bundle(root + "/D.aaxplugin", "D", "com.a.d");
        // Two folder levels down and in the disabled form, so the walk must recurse and accept the
        // disabled suffix on folders.
        make_simple_bundle(root + "/sub/deeper/E.vst3.disabled", "E", "com.a.e");
        write_file(root + "/F.vst", "single");
        write_file(root + "/G.vst.disabled", "single");
        write_file(root + "/H.VST", "upper case: not a plug-in");
        // A plug-in file inside a bundle: the user-folder test expects it to be found, so the walk
        // keeps descending into bundles it has matched.
        write_file(root + "/C.vst3/Contents/Resources/Inner.vst3", "a plug-in file inside a bundle");
        make_simple_bundle(dir / "elsewhere/L.vst3", "L", "com.a.l");
        make_symlink(dir / "elsewhere/L.vst3", root + "/L.vst3");  // reached only through a link
        make_symlink(root, root + "/sub/loop");                    // a link loop: never followed
        // The user-folder expectations show this path reported with the byte that is not UTF-8
        // replaced, not dropped.
        write_file(root + "/bad\xff.vst3", "a name that is not UTF-8");
    }
};

TEST(DebugForm, QuotesEscapesAndShowsBytesThatAreNotUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"/Library/Audio/Plug-Ins/VST3/A.vst3", R"("/Library/Audio/Plug-Ins/VST3/A.vst3")"},
        {"", R"("")"},
        {"Say \"hi\"\\now", R"("Say \"hi\"\\now")"},
        {"tab\tline\nret\rnul" + std::string(1, '\0'), R"("tab\tline\nret\rnul\0")"},
        {"bell\x07" "del\x7f", R"("bell\u{7}del\u{7f}")"},
        {"Caf\xc3\xa9 \xe9\x9f\xb3", "\"Caf\xc3\xa9 \xe9\x9f\xb3\""},
        {"bad\xff\xfe" "end", R"("bad\xFF\xFEend")"},
        {"cut\xe9\x9f", R"("cut\xE9\x9F")"},
    };
    for (const auto& [bytes, quoted] : cases) {
        EXPECT_EQ(debug_quoted(bytes), quoted);
        // The appending form must keep what the string already holds and add exactly what
        // debug_quoted returns.
        std::string appended = "before ";
        append_debug_quoted(appended, bytes);
        EXPECT_EQ(appended, "before " + quoted);
    }
}

TEST_F(FolderWalk, AFolderTextHoldingANulNamesNothing) {
    // Opened, it would be the folder before the NUL, found below itself again at every level.
    build_mixed_folder();
    // Builds a path whose text continues after an embedded NUL byte.
    std::string cut = root;
    cut.push_back('\0');
    cut += "/x";
    int visited = 0;
    // The callback stops the walk after 1000 entries, so the test ends even if such a path were
    // walked level after level.
    walk_directory_tree_while(cut, [&](const WalkEntry&) { return ++visited < 1000; });
    // Zero means the walk refused the path before reporting even the root.
    EXPECT_EQ(visited, 0);
    EXPECT_TRUE(read_folder(cut).empty());
}

// A user folder (last field false) looks for all four extensions whatever format it is given.
// H.VST is missed for its case, L.vst3 is missed because the link to it is not followed, and the
// loop link adds nothing.
TEST_F(FolderWalk, UserFolderLooksForAllFourExtensions) {
    build_mixed_folder();
    const DirectoryScan scan = scan_directory({root, PluginFormat::VST, false});
    const std::vector<std::pair<std::string, PluginFormat>> expected = {
        {"A.component", PluginFormat::AU},
        {"B.vst", PluginFormat::VST},
        {"C.vst3", PluginFormat::VST3},
        {"C.vst3/Contents/Resources/Inner.vst3", PluginFormat::VST3},
        {"D.aaxplugin", PluginFormat::AAX},
        {"F.vst", PluginFormat::VST},
        {"G.vst.disabled", PluginFormat::VST},
        {"bad\xEF\xBF\xBD.vst3", PluginFormat::VST3},
        {"sub/deeper/E.vst3.disabled", PluginFormat::VST3},
    };
    EXPECT_EQ(found(scan.plugins, root), expected);
    EXPECT_TRUE(scan.errors.empty());
    // A plug-in is marked disabled exactly when its path ends in ".disabled", for folders such as
    // E.vst3.disabled and files such as G.vst.disabled alike.
    for (const auto& p : scan.plugins) EXPECT_EQ(p.enabled, !p.path.ends_with(".disabled")) << p.path;
}

// The same tree as a system folder: only the location's own extension, VST, is matched, which
// leaves three of the nine.
TEST_F(FolderWalk, SystemFolderLooksOnlyForItsOwnExtension) {
    build_mixed_folder();
    const DirectoryScan scan = scan_directory({root, PluginFormat::VST, true});
    const std::vector<std::pair<std::string, PluginFormat>> expected = {
        {"B.vst", PluginFormat::VST}, {"F.vst", PluginFormat::VST}, {"G.vst.disabled", PluginFormat::VST}};
    EXPECT_EQ(found(scan.plugins, root), expected);
}

// A root that is itself a link is followed, unlike links found inside the tree.
TEST_F(FolderWalk, LinkedRootIsWalkedAndAFolderCanMatchItself) {
    make_simple_bundle(dir / "real/X.vst3", "X", "com.a.x");
    make_symlink(dir / "real", dir / "linked");
    EXPECT_EQ(scan_directory({dir / "linked", PluginFormat::VST3, true}).plugins.size(), 1u);

    make_simple_bundle(dir / "My.vst3", "Mine", "com.a.mine");
    // The root entry is checked like any other, so a folder that is a bundle yields itself.
    const DirectoryScan self = scan_directory({dir / "My.vst3", PluginFormat::VST3, true});
    ASSERT_EQ(self.plugins.size(), 1u);
    EXPECT_EQ(self.plugins[0].name, "Mine");
    // A root that does not exist gives an empty result rather than a failure.
    EXPECT_TRUE(scan_directory({dir / "missing", PluginFormat::VST3, true}).plugins.empty());
}

TEST_F(FolderWalk, WritesTheWalkDiagnostics) {
    make_simple_bundle(root + "/C.vst3", "Cee", "com.a.c");
    CaptureStderr();
    scan_directory({root, PluginFormat::VST3, false});
    const std::string lines = GetCapturedStderr();
    // Entry paths in these lines are debug-quoted, while the root in the first "Scanning" line is
    // printed as it stands.
    const std::string bundle = debug_quoted(root + "/C.vst3");
    EXPECT_NE(lines.find("[DEBUG] scan_directory: Scanning " + root + " for plugins\n"), std::string::npos);
    // For a user folder the listed extensions are all four, in this order, even though the
    // location's format is VST3.
    EXPECT_NE(lines.find("[DEBUG] scan_directory: Looking for extensions: [\"component\", \"vst\", \"vst3\", \"aaxplugin\"]\n"),
              std::string::npos);
    // Folders show their full name in the parenthesis and files only their extension, as the
    // Info.plist line below shows.
    EXPECT_NE(lines.find("[DEBUG] scan_directory: Checking DIR: " + bundle + " (extension/name: C.vst3)\n"),
              std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] scan_directory: Checking FILE: " + debug_quoted(root + "/C.vst3/Contents/Info.plist") +
                         " (extension/name: plist)\n"),
              std::string::npos);
    // The found line and the parsed line come one right after the other for the same bundle.
    EXPECT_NE(lines.find("[DEBUG] scan_directory: Found potential plugin: " + bundle + " (type: vst3)\n"
                         "[DEBUG] scan_directory: Successfully parsed plugin: Cee\n"),
              std::string::npos);
    // root, C.vst3, Contents, Info.plist, MacOS, the binary
    EXPECT_NE(lines.find("[DEBUG] scan_directory: Scanned 6 total files, found 1 potential plugin files, "
                         "successfully parsed 1 plugins\n"),
              std::string::npos);

    CaptureStderr();
    scan_directory({root, PluginFormat::VST3, true});
    EXPECT_EQ(GetCapturedStderr().find("Checking"), std::string::npos);  // system folders do not list entries
}

TEST_F(FolderWalk, CountsEntriesInHundredsAndListsDownloads) {
    const std::string downloads = dir / "Downloads";
    // 249 files plus the folder itself make 250 counted entries, so progress lines appear at 100
    // and 200 but not 300.
    for (int i = 0; i < 249; ++i) write_file(downloads + "/f" + std::to_string(i) + ".txt", "");
    CaptureStderr();
    scan_directory({downloads, PluginFormat::VST3, true});
    const std::string lines = GetCapturedStderr();
    EXPECT_NE(lines.find("Processed 100 files...\n"), std::string::npos);
    EXPECT_NE(lines.find("Processed 200 files...\n"), std::string::npos);
    EXPECT_EQ(lines.find("Processed 300"), std::string::npos);
    // The listing is triggered by the folder's name even though this is a system location.
    EXPECT_NE(lines.find("[DEBUG] Scanning Downloads folder - listing all entries:\n[DEBUG]   DIR:  " +
                         debug_quoted(downloads) + "\n"),
              std::string::npos);
    std::size_t listed = 0;
    // Counts every occurrence; moving at one past each match makes the next search start after it.
    for (std::size_t at = 0; (at = lines.find("[DEBUG]   FILE: ", at)) != std::string::npos; ++at) ++listed;
    EXPECT_EQ(listed, 19u);  // twenty entries, the folder itself being the first
    EXPECT_NE(lines.find(" (ext: txt)\n"), std::string::npos);
}

TEST_F(FolderWalk, PathsInFoldersTypedUntypedAndRepeated) {
    build_mixed_folder();
    const std::string home_folder = dir / "Library/Audio/Plug-Ins/VST";
    make_simple_bundle(home_folder + "/Q.component", "Q", "com.a.q");
    const std::vector<ScanPath> folders = {
        {root, std::string("vst")},                     // system-like: VST only
        {"~/Library/Audio/Plug-Ins/VST", std::string("vst")},  // begins with ~: all four, reported as AU
        {root, std::nullopt},                           // untyped: four passes, each format's own
        {dir / "missing", std::nullopt},
        {root, std::nullopt},                           // the same folder again adds nothing
    };
    CaptureStderr();
    const ScanResult result = scan_plugins_in_paths(folders);
    const std::string lines = GetCapturedStderr();

    std::vector<std::string> order;
    // Paths are made relative to the scratch folder, because the locations span both plugins/ and
    // Library/.
    for (const auto& p : result.plugins) order.push_back(p.path.substr(dir.path().size() + 1));
    const std::vector<std::string> vst_first = {"plugins/B.vst", "plugins/F.vst", "plugins/G.vst.disabled"};
    // The first typed path yields the three VST entries in walk order, so they are sorted before
    // comparing.
    ASSERT_GE(order.size(), 4u);
    std::vector<std::string> head(order.begin(), order.begin() + 3);
    std::sort(head.begin(), head.end());
    EXPECT_EQ(head, vst_first);
    EXPECT_EQ(order[3], "Library/Audio/Plug-Ins/VST/Q.component");
    // Q.component is found through a path typed "vst" that begins with "~/", yet it is reported
    // with the AU format.
    EXPECT_EQ(result.plugins[3].format, PluginFormat::AU);
    EXPECT_EQ(order.size(), 10u);  // 9 in the mixed folder and Q, each path once
    std::sort(order.begin(), order.end());
    // After sorting, no two neighbours are equal, so each of the ten paths occurs once even though
    // root is scanned three times.
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
    EXPECT_TRUE(result.locations.empty());
    EXPECT_TRUE(result.api_available);

    EXPECT_NE(lines.find("[DEBUG] scan_plugins_in_paths called with 5 paths\n"), std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] Scanning path: ~/Library/Audio/Plug-Ins/VST (type: Some(\"vst\"))\n[DEBUG] Expanded path: " +
                         home_folder + "\n"),
              std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] Found 1 VST plugins in " + home_folder + "\n"), std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] Scanning path: " + dir / "missing" + " (type: None)\n"), std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] Path does not exist: " + dir / "missing" + "\n"), std::string::npos);
    // Counts per format from the untyped pass over root: one AU (A.component) and four VST3
    // (C.vst3, its Inner.vst3, the invalid name and E.vst3.disabled).
    EXPECT_NE(lines.find("[DEBUG] Found 1 AU plugins in " + root + "\n"), std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] Found 4 VST3 plugins in " + root + "\n"), std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] Total unique plugins found: 10\n"), std::string::npos);
}

TEST_F(FolderWalk, HomeExpansionOnlyForTildeSlash) {
    make_simple_bundle(dir / "X/A.vst3", "A", "com.a.a");
    // "~/X" expands to HOME/X, where the bundle lies.
    EXPECT_EQ(scan_plugins_in_paths({{"~/X", std::nullopt}}).plugins.size(), 1u);
    EXPECT_EQ(scan_plugins_in_paths({{"~", std::nullopt}}).plugins.size(), 0u);  // not expanded, does not exist
    // With HOME unset, "~/X" loses only the tilde, and a "~name" form is never expanded.
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(expand_home("~/X"), "/X");
    EXPECT_EQ(expand_home("~name/X"), "~name/X");
}

// Large folders are listed and read on several threads; what comes out must be in the order
// of one plain depth-first walk.
TEST_F(FolderWalk, ManyBundlesComeOutInWalkOrder) {
    // 120 bundles alternating between .vst3 and .vst3.disabled, and every tenth (i = 0, 10, …,
    // 110) holds a loose .vst3 file: 120 + 12 = 132 matches.
    for (int i = 0; i < 120; ++i) {
        const std::string bundle = root + "/P" + std::to_string(i) + (i % 2 ? ".vst3" : ".vst3.disabled");
        make_simple_bundle(bundle, "P" + std::to_string(i), "com.a.p");
        if (i % 10 == 0) write_file(bundle + "/Contents/Resources/Inner" + std::to_string(i) + ".vst3", "x");
    }
    std::vector<std::string> expected;
    // The expected order comes from one plain walk over the same tree, filtered by name suffix
    // alone.
    walk_directory_tree(root, [&](const WalkEntry& entry) {
        if (entry.path.ends_with(".vst3") || entry.path.ends_with(".vst3.disabled")) expected.push_back(entry.path);
    });
    std::vector<std::string> paths;
    for (const auto& p : scan_directory({root, PluginFormat::VST3, true}).plugins) paths.push_back(p.path);
    // The sequences must be equal, not just the sets, so results gathered on several threads must
    // keep walk order.
    EXPECT_EQ(paths, expected);
    ASSERT_EQ(paths.size(), 132u);
}

// The walk hands each bundle reader what it has already listed; the records must be exactly
// those a reader working from the disk alone makes.
TEST_F(FolderWalk, ReadsFromTheListingAsTheReadersDoFromDisk) {
    make_simple_bundle(root + "/Plain.vst3", "Plain", "com.a.plain");
    // Fat.component's binary is written next as an object holding two architectures, which must be
    // read as Universal.
    make_bundle(root + "/Fat.component", {xml_plist({{"CFBundleName", "Fat"}}), std::nullopt, {"a", "b"}});
    write_file(root + "/Fat.component/Contents/MacOS/Fat", universal_object({"x86_64", "arm64"}));
    make_dirs(root + "/Fat.component/Contents/MacOS/sub");
    // A second binary one folder further down must not change Fat's architecture.
    write_file(root + "/Fat.component/Contents/MacOS/sub/deeper", macho_object("x86_64"));
    make_bundle(root + "/Linked.vst3", {xml_plist({{"CFBundleName", "Linked"}}), std::nullopt, {"r"}});
    write_file(dir / "real-macos/Linked", macho_object("arm64"));
    make_symlink(dir / "real-macos", root + "/Linked.vst3/Contents/MacOS");  // not walked into
    make_bundle(root + "/NoBinary.aaxplugin", {std::nullopt, std::nullopt, {"only"}});
    make_simple_bundle(root + "/Outer.vst3", "Outer", "com.a.outer");
    // A bundle nested inside another whose binary is x86_64 only, expected to be read as Intel.
    make_simple_bundle(root + "/Outer.vst3/Contents/PlugIns/Inner.vst3", "Inner", "com.a.inner", "1.0", "x86_64");
    make_symlink(dir / "elsewhere", root + "/Outer.vst3/Contents/Resources/big-link");

    const DirectoryScan scan = scan_directory({root, PluginFormat::VST3, false});
    // Six: Plain, Fat, Linked, NoBinary, Outer and Inner, since a user folder looks for all four
    // extensions.
    ASSERT_EQ(scan.plugins.size(), 6u);
    std::map<std::string, Architecture> architectures;
    for (const Plugin& plugin : scan.plugins) {
        // Each record from the walk must equal what the bundle reader makes from the disk alone.
        EXPECT_EQ(plugin, parse_plugin_bundle(plugin.path, plugin.format)) << plugin.path;
        // A plug-in with no architecture counts as Unknown here.
        architectures[plugin.name] = plugin.architecture.value_or(Architecture::Unknown);
    }
    EXPECT_EQ(architectures["Fat"], Architecture::Universal);
    EXPECT_EQ(architectures["Linked"], Architecture::AppleSilicon);  // through the link, from disk
    EXPECT_EQ(architectures["Inner"], Architecture::Intel);
    EXPECT_EQ(architectures["NoBinary"], Architecture::Unknown);
}

TEST_F(FolderWalk, UntypedSystemFolderKeepsFormatOrderAcrossPasses) {
    // Z.vst3 is created first, yet the AU plug-in must come out first because the untyped path is
    // scanned one format after another.
    make_simple_bundle(root + "/Z.vst3", "Z", "com.a.z");
    make_simple_bundle(root + "/Y.component", "Y", "com.a.y");
    const ScanResult result = scan_plugins_in_paths({{root, std::nullopt}});
    ASSERT_EQ(result.plugins.size(), 2u);
    EXPECT_EQ(result.plugins[0].format, PluginFormat::AU);  // the AU pass comes first
    EXPECT_EQ(result.plugins[1].format, PluginFormat::VST3);
}

}  // namespace
}  // namespace vosterly
