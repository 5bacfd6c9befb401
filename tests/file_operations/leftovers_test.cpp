// Leftover files: the matching rules, Unicode lower-casing, blank terms, sizes, the folder
// order, and their removal into the bin, which takes only entries of the four folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "database/settings.hpp"
#include "file_operations/leftovers.hpp"
#include "helpers/file_ops_test.hpp"
#include "platform/clocks.hpp"
#include "text/unicode_text.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

// Each case gives a file name and a term, both already lower case, and whether any of the matching
// rules accepts the pair.
TEST(LeftoverMatching, TheFourRulesOnWholeNames) {
    struct Case {
        const char* name;
        const char* term;
        bool matches;
    };
    const Case cases[] = {
        {"delay presets", "delay", true},          // a part split at a blank
        {"com.acme.delay.plist", "delay", true},   // a part split at a dot
        {"acme audio", "acme audio", true},        // equal
        {"delaylab", "delay", false},              // only inside a longer word
        {"acme", "acme audio", false},             // shorter than the term
        {"xdelay.delayx", "delay", true},          // the term, a dot and the term again
        {"com.delaylab.x", "delay", true},         // "com." and the term
        {"my_delay-v2", "delay", true},            // parts split at "_" and "-"
        {"a.b", "", true},                         // an empty term: the term, a dot and the term again
        {"delay ", "", true},                      // ... or an empty part
        {"delay", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(leftover_name_matches(c.name, c.term), c.matches) << c.name << " / " << c.term;
}

// This checks the lower-casing the matcher relies on, which must go beyond ASCII.
TEST(LeftoverMatching, LowerCasingIsTheFullUnicodeMapping) {
    EXPECT_EQ(unicode_lower("DELAY"), "delay");
    EXPECT_EQ(unicode_lower("ÉCHO"), "écho");
    EXPECT_EQ(unicode_lower("ΟΔΟΣ"), "οδος");       // a final sigma
    // The result is longer than the input, so code must not assume lower-casing keeps a text's
    // length.
    EXPECT_EQ(unicode_lower("İ"), "i\xcc\x87");     // one letter becomes two code points
}

class Leftovers : public FileOpsTest {
protected:
    // On failure this answers null Json, so the test's later expectations fail without anything
    // throwing.
    Json find(const std::string& name, const std::string& manufacturer) {
        auto found = call("find_plugin_leftovers", {{"pluginName", name}, {"manufacturer", manufacturer}});
        EXPECT_TRUE(found.ok()) << found.error();
        return found.ok() ? found.value() : Json();
    }
    static std::vector<std::string> paths(const Json& found) {
        std::vector<std::string> out;
        for (const Json& leftover : found) out.push_back(leftover["path"]);
        return out;
    }
};

TEST_F(Leftovers, FindsMatchesFolderByFolderWithTheirKindsAndSizes) {
    // The two files under "Delay Presets" hold 100 and 20 bytes, so the folder's expected size is
    // their sum, 120.
    write_file(at_home("Library/Application Support/Delay Presets/a"), std::string(100, 'x'));
    write_file(at_home("Library/Application Support/Delay Presets/b/c"), std::string(20, 'x'));
    // "DelayLab" and "Acme" must not match: one holds the term only inside a longer word, the
    // other is shorter than the manufacturer term.
    write_file(at_home("Library/Application Support/DelayLab/a"), "x");
    write_file(at_home("Library/Application Support/Acme"), "x");
    write_file(at_home("Library/Preferences/com.acme.delay.plist"), std::string(7, 'x'));
    // A link that points at nothing is still listed, with a null size.
    make_symlink(at_home("nowhere"), at_home("Library/Caches/Acme Audio"));
    write_file(at_home("Library/Logs/other.log"), "x");

    const Json found = find("DELAY", "Acme Audio");
    const Json expected = Json::parse(R"([
        {"path":"APP/Delay Presets","leftover_type":"app_support","size":120},
        {"path":"PREFS/com.acme.delay.plist","leftover_type":"preferences","size":7},
        {"path":"CACHES/Acme Audio","leftover_type":"caches","size":null}])");
    ASSERT_EQ(found.size(), expected.size()) << found;
    // The expected paths use placeholders because HOME differs on each run. "APP/Delay Presets"
    // keeps its slash through substr and becomes the Application Support folder plus "/Delay
    // Presets".
    const std::map<std::string, std::string> folders = {{"APP", at_home("Library/Application Support")},
                                                        {"PREFS", at_home("Library/Preferences")},
                                                        {"CACHES", at_home("Library/Caches")}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Json want = expected[i];
        const std::string placeholder = want["path"].get<std::string>();
        const auto slash = placeholder.find('/');
        want["path"] = folders.at(placeholder.substr(0, slash)) + placeholder.substr(slash);
        EXPECT_EQ(found[i], want);
    }
    // Case never matters, and the answer's key order is the record's.
    EXPECT_EQ(to_compact_json(find("delay", "acme audio")), to_compact_json(found));
    // A key-sorted object would start with "leftover_type", so a text starting with "path" shows
    // the record's field order is kept.
    EXPECT_TRUE(to_compact_json(found).starts_with("[{\"path\":"));
}

TEST_F(Leftovers, UnicodeNamesMatchThroughTheirLowerCase) {
    write_file(at_home("Library/Preferences/Οδος Settings.plist"), "x");
    write_file(at_home("Library/Caches/écho.cache"), "x");
    EXPECT_EQ(paths(find("ΟΔΟΣ", "ÉCHO")), (std::vector<std::string>{at_home("Library/Preferences/Οδος Settings.plist"),
                                                                      at_home("Library/Caches/écho.cache")}));
}

TEST_F(Leftovers, BlankTermsTakeNoPart) {
    write_file(at_home("Library/Preferences/com.apple.finder.plist"), "x");
    write_file(at_home("Library/Preferences/ leading blank"), "x");
    write_file(at_home("Library/Caches/Acme"), "x");
    // An empty plug-in name adds no term, so only the manufacturer's "Acme" matches. The entry
    // named " leading blank" is not matched by some empty part either.
    EXPECT_EQ(paths(find("", "Acme")), std::vector<std::string>{at_home("Library/Caches/Acme")});
    // A term of blanks only, a tab included, counts as blank, and so does a non-ASCII blank in the
    // next line.
    EXPECT_EQ(paths(find(" \t", "")), std::vector<std::string>{});
    EXPECT_EQ(paths(find("\xe2\x80\x83", "Nobody")), std::vector<std::string>{});  // an em space
}

TEST_F(Leftovers, MissingFoldersAndHomeWithoutLibraryGiveNothing) {
    EXPECT_EQ(find("Delay", "Acme"), Json::array());
    // Folders that don't exist give an empty answer, but an unset HOME fails the whole call.
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(call("find_plugin_leftovers", {{"pluginName", "x"}, {"manufacturer", "y"}}).error(),
              "Could not get HOME directory");
}

TEST_F(Leftovers, DeletingMovesEachEntryIntoTheBin) {
    // The wall clock is pinned so every name in the bin gets the same timestamp prefix as the
    // expected names.
    ClockOverride clocks{nullptr, [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1706745599)); }};
    const std::string bin = at_home("Documents/vosterly.bin");
    // The leading dash makes sure the name is moved as a name; it arrives as "..._-rf".
    write_file(at_home("Library/Caches/-rf"), "x");  // a leading dash is no option to anything
    write_file(at_home("Library/Application Support/Delay/x"), "x");
    write_file(at_home("outside/kept"), "kept");
    make_symlink(at_home("outside"), at_home("Library/Preferences/Delay Link"));
    make_symlink(at_home("nowhere"), at_home("Library/Logs/Delay.log"));
    // The last path no longer exists and is not an error: five paths leave four entries in the
    // bin.
    auto deleted = call("delete_leftovers", {{"paths", {at_home("Library/Caches/-rf"), at_home("Library/Application Support/Delay"),
                                                        at_home("Library/Preferences/Delay Link"),
                                                        at_home("Library/Logs/Delay.log"),
                                                        at_home("Library/Logs/gone already")}}});
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_EQ(deleted.json(), Json(nullptr));
    EXPECT_EQ(names_in(at_home("Library/Caches")), std::vector<std::string>{});
    EXPECT_FALSE(exists_at(at_home("Library/Application Support/Delay")));
    EXPECT_EQ(names_in(at_home("Library/Logs")), std::vector<std::string>{});
    EXPECT_EQ(names_in(bin), (std::vector<std::string>{"20240131_235959_-rf", "20240131_235959_Delay",
                                                      "20240131_235959_Delay Link", "20240131_235959_Delay.log"}));
    EXPECT_EQ(read_file(bin + "/20240131_235959_Delay/x"), "x");
    // The link went as the link; what it points at is where it was.
    EXPECT_TRUE(std::filesystem::is_symlink(bin + "/20240131_235959_Delay Link"));
    EXPECT_EQ(read_file(at_home("outside/kept")), "kept");
    // An empty list of paths succeeds and moves nothing.
    EXPECT_TRUE(call("delete_leftovers", {{"paths", Json::array()}}).ok());
}

TEST_F(Leftovers, AnyPathThatIsNoEntryOfTheFourFoldersRefusesTheWholeCall) {
    const std::string caches = at_home("Library/Caches");
    const std::string picked = caches + "/Delay";
    write_file(picked + "/x", "x");
    write_file(at_home("Documents/precious/a"), "kept");
    make_symlink(at_home("Documents"), caches + "/Delay Docs");
    // Each refused path is sent after `picked`, an entry that would be accepted. The list covers
    // HOME, the folder itself in several spellings, "." and ".." forms, relative and "~" paths, an
    // entry two levels down, a path through a link, and a Library folder that is not one of the
    // four.
    const std::string refused[] = {
        home.path().string(),
        caches,
        caches + "/",
        caches + "/.",   // the folder itself
        caches + "/..",  // the Library folder, the program's own with it
        caches + "/../Preferences",
        caches + "/./Delay",
        picked + "/..",
        "..",
        "Library/Caches/Delay",
        "~/Library/Caches/Delay",
        at_home("Documents/precious"),
        picked + "/x",                  // two levels down
        caches + "/Delay Docs/precious",  // through a link, out of the folder
        at_home("Library/Audio/Plug-Ins"),
    };
    for (const std::string& path : refused) {
        // The entry picked first stays, and the answer says so: nothing moves before every path
        // has been looked at.
        EXPECT_EQ(call("delete_leftovers", {{"paths", {picked, path}}}).error(),
                  "Failed to delete " + path + ": not an entry of the Application Support, Preferences, Caches or Logs "
                  "folder of " + home.path().string() + "/Library (not removed either: " + picked + ")")
            << path;
        EXPECT_EQ(read_file(picked + "/x"), "x") << path;
        EXPECT_EQ(read_file(at_home("Documents/precious/a")), "kept") << path;
    }
    // After all the refused calls, the bin is still empty.
    EXPECT_EQ(names_in(at_home("Documents/vosterly.bin")), std::vector<std::string>{});
}

// The bin setting points inside "Echo", so moving "Echo" would put the bin inside itself. The call
// is refused even though "Delay" alone was acceptable.
TEST_F(Leftovers, ABinInsideAPickedEntryRefusesTheWholeCall) {
    write_file(at_home("Library/Caches/Delay/x"), "x");
    write_file(at_home("Library/Caches/Echo/x"), "x");
    ASSERT_TRUE(save_setting("binPath", at_home("Library/Caches/Echo/bin")));
    EXPECT_EQ(call("delete_leftovers", {{"paths", {at_home("Library/Caches/Delay"), at_home("Library/Caches/Echo")}}}).error(),
              "Failed to delete " + at_home("Library/Caches/Echo") + ": the bin folder " +
                  at_home("Library/Caches/Echo/bin") + " lies inside it (not removed either: " +
                  at_home("Library/Caches/Delay") + ")");
    EXPECT_EQ(names_in(at_home("Library/Caches")), (std::vector<std::string>{"Delay", "Echo"}));
}

TEST_F(Leftovers, TheProgramsOwnFolderAndTheBinAreNeverLeftovers) {
    // A plug-in by the maker "Vosterly", and a bin kept in a cache folder named like it.
    const std::string own = at_home("Library/Application Support/Vosterly");
    const std::string bin_holder = at_home("Library/Caches/Vosterly Bin");
    ASSERT_TRUE(save_setting("binPath", bin_holder + "/bin"));
    make_dirs(bin_holder + "/bin");
    write_file(at_home("Library/Preferences/com.vosterly.plist"), "p");
    // The library file already exists because `SetUp` opened the library.
    ASSERT_TRUE(exists_at(own + "/vosterly.db"));

    // Both folders match both terms by name, yet the search answers only the preferences file. The
    // program's own folder and the folder holding the bin are never listed.
    EXPECT_EQ(paths(find("Vosterly", "Vosterly")),
              std::vector<std::string>{at_home("Library/Preferences/com.vosterly.plist")});
    EXPECT_EQ(call("delete_leftovers", {{"paths", {at_home("Library/Preferences/com.vosterly.plist"), own}}}).error(),
              "Failed to delete " + own + ": it holds Vosterly's library " + own + " (not removed either: " +
                  at_home("Library/Preferences/com.vosterly.plist") + ")");
    // With a single path, the error has no "not removed either" tail.
    EXPECT_EQ(call("delete_leftovers", {{"paths", {bin_holder}}}).error(),
              "Failed to delete " + bin_holder + ": the bin folder " + bin_holder + "/bin lies inside it");
    // Nothing moved, and the library is still the one in use.
    EXPECT_TRUE(exists_at(at_home("Library/Preferences/com.vosterly.plist")));
    EXPECT_TRUE(exists_at(own + "/vosterly.db"));
    EXPECT_EQ(names_in(bin_holder + "/bin"), std::vector<std::string>{});
    // A call that writes to the database still works, so the library was not moved away.
    EXPECT_TRUE(call("create_tag", {{"name", "Still here"}, {"color", "#123456"}}).ok());
}

// A bin on another file system is reached as `mv` reaches it: a copy (links as links), then the
// removal of the original.
TEST_F(Leftovers, AnEntryReachesABinOnAnotherFileSystem) {
    struct stat home_status, shm_status;
    ASSERT_EQ(::stat(home.path().c_str(), &home_status), 0);
    // Comparing device numbers tells whether /dev/shm is a different file system from HOME. If it
    // is missing or the same one, the move would not cross file systems, so the test is skipped.
    if (::stat("/dev/shm", &shm_status) != 0 || shm_status.st_dev == home_status.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // The scratch folder, and so the bin set to it, is expected to be made under TMPDIR, which
    // puts it on the other file system.
    ScopedEnv tmpdir("TMPDIR", "/dev/shm");
    ScratchDir other;
    ASSERT_TRUE(save_setting("binPath", other.path()));
    const std::string delay = at_home("Library/Caches/Delay");
    write_file(delay + "/cache", "x");
    make_symlink("/nowhere", delay + "/link");
    // The log path doesn't exist, and the call still succeeds; only "Delay" reaches the bin.
    ASSERT_TRUE(call("delete_leftovers", {{"paths", {delay, at_home("Library/Logs/Delay.log")}}}).ok());
    EXPECT_FALSE(exists_at(delay));
    const std::vector<std::string> binned = names_in(other.path());
    ASSERT_EQ(binned.size(), 1u);
    // The clock isn't pinned here, so only the name's end is fixed.
    EXPECT_TRUE(binned[0].ends_with("_Delay")) << binned[0];
    EXPECT_EQ(read_file(other.path() + "/" + binned[0] + "/cache"), "x");
    EXPECT_TRUE(std::filesystem::is_symlink(other.path() + "/" + binned[0] + "/link"));
}

TEST_F(Leftovers, AnEntryWhoseNameIsNotUtf8IsNeverReportedRemoved) {
    write_file(at_home("Library/Caches/Delay \xff"), "x");
    const Json found = find("Delay", "Nobody");
    // The listing gives a text whose bytes differ from the name on disk.
    const std::string listed = at_home("Library/Caches/Delay \xEF\xBF\xBD");
    ASSERT_EQ(paths(found), std::vector<std::string>{listed});
    // Deleting by that text is refused with the UTF-8 reason, and the entry stays on disk, so
    // nothing is reported removed that was never touched.
    EXPECT_EQ(call("delete_leftovers", {{"paths", {listed}}}).error(),
              "Failed to delete " + listed + ": its name on disk is not valid UTF-8");
    EXPECT_TRUE(exists_at(at_home("Library/Caches/Delay \xff")));
}

}  // namespace
}  // namespace vosterly
