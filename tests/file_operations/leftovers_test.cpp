// Leftover files: the matching rules, Unicode lower-casing, blank terms, sizes, the folder
// order, and their removal.
#include <gtest/gtest.h>

#include "file_operations/leftovers.hpp"
#include "helpers/file_ops_test.hpp"
#include "support/fake_tools.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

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

TEST(LeftoverMatching, LowerCasingIsTheFullUnicodeMapping) {
    EXPECT_EQ(lower_case("DELAY"), "delay");
    EXPECT_EQ(lower_case("ÉCHO"), "écho");
    EXPECT_EQ(lower_case("ΟΔΟΣ"), "οδος");       // a final sigma
    EXPECT_EQ(lower_case("İ"), "i\xcc\x87");     // one letter becomes two code points
}

class Leftovers : public FileOpsTest {
protected:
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
    write_file(at_home("Library/Application Support/Delay Presets/a"), std::string(100, 'x'));
    write_file(at_home("Library/Application Support/Delay Presets/b/c"), std::string(20, 'x'));
    write_file(at_home("Library/Application Support/DelayLab/a"), "x");
    write_file(at_home("Library/Application Support/Acme"), "x");
    write_file(at_home("Library/Preferences/com.acme.delay.plist"), std::string(7, 'x'));
    make_symlink(at_home("nowhere"), at_home("Library/Caches/Acme Audio"));
    write_file(at_home("Library/Logs/other.log"), "x");

    const Json found = find("DELAY", "Acme Audio");
    const Json expected = Json::parse(R"([
        {"path":"APP/Delay Presets","leftover_type":"app_support","size":120},
        {"path":"PREFS/com.acme.delay.plist","leftover_type":"preferences","size":7},
        {"path":"CACHES/Acme Audio","leftover_type":"caches","size":null}])");
    ASSERT_EQ(found.size(), expected.size()) << found;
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
    EXPECT_EQ(paths(find("", "Acme")), std::vector<std::string>{at_home("Library/Caches/Acme")});
    EXPECT_EQ(paths(find(" \t", "")), std::vector<std::string>{});
    EXPECT_EQ(paths(find("\xe2\x80\x83", "Nobody")), std::vector<std::string>{});  // an em space
}

TEST_F(Leftovers, MissingFoldersAndHomeWithoutLibraryGiveNothing) {
    EXPECT_EQ(find("Delay", "Acme"), Json::array());
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(call("find_plugin_leftovers", {{"pluginName", "x"}, {"manufacturer", "y"}}).error(),
              "Could not get HOME directory");
}

TEST_F(Leftovers, DeletingRemovesEachPathAndStopsAtTheFirstFailure) {
    write_file(at_home("Library/Caches/-rf"), "x");  // a leading dash is no option to rm
    write_file(at_home("Library/Caches/Delay/x"), "x");
    auto deleted = call("delete_leftovers", {{"paths", {at_home("Library/Caches/-rf"), at_home("Library/Caches/Delay"),
                                                        at_home("gone already")}}});
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_EQ(names_in(at_home("Library/Caches")), std::vector<std::string>{});
    EXPECT_TRUE(call("delete_leftovers", {{"paths", Json::array()}}).ok());

    FakeTools tools;
    tools.add("rm", "echo \"rm: cannot remove '$3': Device or resource busy\" >&2; exit 1");
    EXPECT_EQ(call("delete_leftovers", {{"paths", {"/x", "/y"}}}).error(),
              "Failed to delete /x: rm: cannot remove '/x': Device or resource busy\n");
}

TEST_F(Leftovers, AnEntryWhoseNameIsNotUtf8IsNeverReportedRemoved) {
    write_file(at_home("Library/Caches/Delay \xff"), "x");
    const Json found = find("Delay", "Nobody");
    const std::string listed = at_home("Library/Caches/Delay \xEF\xBF\xBD");
    ASSERT_EQ(paths(found), std::vector<std::string>{listed});
    EXPECT_EQ(call("delete_leftovers", {{"paths", {listed}}}).error(),
              "Failed to delete " + listed + ": its name on disk is not valid UTF-8");
    EXPECT_TRUE(exists_at(at_home("Library/Caches/Delay \xff")));
}

}  // namespace
}  // namespace vosterly
