// Duplicate detection on given lists: the name key, the two passes, the order of groups and
// members, the totals, and the report's JSON as the page reads it.
#include <gtest/gtest.h>

#include "duplicate_detector/detect_duplicates.hpp"
#include "duplicate_detector/name_key.hpp"
#include "lib/json.hpp"

namespace vosterly {
namespace {

Plugin plugin(const std::string& id, const std::string& name, PluginFormat format,
              std::optional<std::string> bundle_id = std::nullopt) {
    Plugin p;
    p.id = id;
    p.name = name;
    p.manufacturer = "Maker of " + id;
    p.version = "1.0";
    p.format = format;
    p.path = "/p/" + id;
    p.bundle_id = std::move(bundle_id);
    return p;
}

std::vector<std::vector<std::string>> member_ids(const DuplicateReport& report) {
    std::vector<std::vector<std::string>> groups;
    for (const auto& group : report.groups) {
        std::vector<std::string> ids;
        for (const auto& member : group.duplicates) ids.push_back(member.id);
        groups.push_back(ids);
    }
    return groups;
}

TEST(NameKey, LowerCasesKeepsLettersDigitsSpacesAndHyphensAndCollapsesSpaces) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Echo-Verb 2 (x64)", "echo-verb 2 x64"},
        {"ECHO-VERB   2!", "echo-verb 2"},
        {"Echo Verb 2", "echo verb 2"},
        {"\xC3\x89" "chos D\xC3\xA9lai", "\xC3\xA9" "chos d\xC3\xA9lai"},  // Échos Délai
        {"Echo\tVerb", "echoverb"},
        {"***", ""},
        {"  Lead  Space  ", "lead space"},
        {"a ! b", "a b"},
        {"\xCE\xA3\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x82"},  // ΣΟΣ: the final sigma is ς
        {"\xE2\x85\xA0 \xC2\xBD", "\xE2\x85\xB0 \xC2\xBD"},  // Ⅰ ½: a letter number and an other number stay
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(duplicate_name_key(name), key) << name;
}

TEST(DetectDuplicates, NoPluginsGiveAnEmptyReport) {
    const DuplicateReport report = detect_duplicate_groups({});
    EXPECT_TRUE(report.groups.empty());
    EXPECT_EQ(report.total_plugins_scanned, 0u);
    EXPECT_EQ(report.total_duplicates_found, 0u);
}

TEST(DetectDuplicates, BundleIdGroupsComeFirstAndTheirMembersAreLeftOutOfNameGroups) {
    using F = PluginFormat;
    const std::vector<Plugin> plugins = {
        plugin("n1", "Tape Echo", F::AU),                       // name group, first key
        plugin("b1", "Verb", F::VST3, "com.x.verb"),            // bundle group 1
        plugin("s1", "Solo", F::VST3, "com.x.solo"),            // same format only: no group
        plugin("b2", "Verb Other Name", F::AU, "com.x.verb"),
        plugin("s2", "Solo", F::VST3, "com.x.solo"),
        plugin("v1", "verb", F::AAX),                           // matches b1's name key, but b1 is taken
        plugin("n2", "TAPE-ECHO", F::VST),                      // key tape-echo: not tape echo
        plugin("n3", "tape echo!", F::VST3),
        plugin("c1", "Clone", F::AU),                           // three members, two of one format
        plugin("c2", "clone", F::AU),
        plugin("c3", "CLONE", F::VST, "com.x.clone"),           // alone in its bundle set
        plugin("u1", "Unique", F::AU),
        plugin("e1", "***", F::AU),                              // empty keys group too
        plugin("e2", "!!", F::VST),
        plugin("x1", "Verb", F::VST, "COM.X.VERB"),             // ids compare with case: joins v1 by name
    };
    const DuplicateReport report = detect_duplicate_groups(plugins);
    EXPECT_EQ(member_ids(report),
              (std::vector<std::vector<std::string>>{
                  {"b1", "b2"}, {"n1", "n3"}, {"v1", "x1"}, {"c1", "c2", "c3"}, {"e1", "e2"}}));
    // The two VST3 "Solo" copies are one product in one format: never a group on their own.
    EXPECT_EQ(report.total_plugins_scanned, plugins.size());
    EXPECT_EQ(report.total_duplicates_found, 11u);

    const DuplicateGroup& by_id = report.groups[0];
    EXPECT_EQ(by_id.plugin_name, "Verb");
    EXPECT_EQ(by_id.manufacturer, "Maker of b1");
    EXPECT_EQ(by_id.bundle_id, "com.x.verb");
    EXPECT_EQ(by_id.confidence, 1.0f);
    const DuplicateGroup& by_name = report.groups[1];
    EXPECT_EQ(by_name.plugin_name, "Tape Echo");  // the first member's name, not its key
    EXPECT_EQ(by_name.bundle_id, std::nullopt);
    EXPECT_EQ(by_name.confidence, 0.8f);

    // The same list gives the same groups, member for member: removals address groups by position.
    EXPECT_EQ(detect_duplicate_groups(plugins).groups, report.groups);
    // A list given away gives the same report too, its texts taken rather than copied.
    std::vector<Plugin> given = plugins;
    const DuplicateReport taken = detect_duplicate_groups(std::move(given));
    EXPECT_EQ(taken.groups, report.groups);
    EXPECT_EQ(taken.total_plugins_scanned, report.total_plugins_scanned);
    EXPECT_EQ(taken.total_duplicates_found, report.total_duplicates_found);
}

TEST(DetectDuplicates, SameIdSameFormatCopiesJoinANameGroupWithAnotherFormat) {
    using F = PluginFormat;
    const DuplicateReport report = detect_duplicate_groups({
        plugin("a", "Delay One", F::VST3, "com.a"),
        plugin("b", "Delay One", F::VST3, "com.a"),
        plugin("c", "delay one", F::AU, "com.c"),
        plugin("d", "delay-one", F::AAX, "com.d"),  // another key
    });
    ASSERT_EQ(member_ids(report), (std::vector<std::vector<std::string>>{{"a", "b", "c"}}));
    EXPECT_EQ(report.groups[0].confidence, 0.8f);
    EXPECT_EQ(report.groups[0].bundle_id, std::nullopt);
}

TEST(DetectDuplicates, ReportJsonHasTheKeysInOrderAndConfidenceInShortForm) {
    Plugin au = plugin("a1", "Verb", PluginFormat::AU, "com.v");
    au.file_size = 1234;
    au.modified_date = "2024-01-02 03:04";
    au.architecture = Architecture::Universal;
    au.is_standard_location = true;
    Plugin vst3 = plugin("a2", "Verb", PluginFormat::VST3, "com.v");
    Plugin single = plugin("a3", "x", PluginFormat::VST);
    Plugin other = plugin("a4", "X", PluginFormat::AAX);
    DuplicateReport report = detect_duplicate_groups({au, vst3, single, other});
    report.scan_time_ms = 7;
    EXPECT_EQ(duplicate_report_to_json(report),
              R"({"groups":[{"plugin_name":"Verb","manufacturer":"Maker of a1","duplicates":[)"
              R"({"id":"a1","name":"Verb","manufacturer":"Maker of a1","version":"1.0","format":"AU","path":"/p/a1",)"
              R"("bundle_id":"com.v","file_size":1234,"modified_date":"2024-01-02 03:04","is_standard_location":true,)"
              R"("architecture":"Universal"},)"
              R"({"id":"a2","name":"Verb","manufacturer":"Maker of a2","version":"1.0","format":"VST3","path":"/p/a2",)"
              R"("bundle_id":"com.v","file_size":null,"modified_date":null,"is_standard_location":false,)"
              R"("architecture":null}],"bundle_id":"com.v","confidence":1.0},)"
              R"({"plugin_name":"x","manufacturer":"Maker of a3","duplicates":[)"
              R"({"id":"a3","name":"x","manufacturer":"Maker of a3","version":"1.0","format":"VST","path":"/p/a3",)"
              R"("bundle_id":null,"file_size":null,"modified_date":null,"is_standard_location":false,"architecture":null},)"
              R"({"id":"a4","name":"X","manufacturer":"Maker of a4","version":"1.0","format":"AAX","path":"/p/a4",)"
              R"("bundle_id":null,"file_size":null,"modified_date":null,"is_standard_location":false,"architecture":null}],)"
              R"("bundle_id":null,"confidence":0.8}],"total_plugins_scanned":4,"total_duplicates_found":4,"scan_time_ms":7})");
}

TEST(DetectDuplicates, ReportJsonEscapesTextsAndReplacesInvalidBytes) {
    // A quotation mark, a backslash, a tab, a control character, a non-ASCII letter and a byte
    // that is no UTF-8.
    const std::string name = "Say \"Hi\"\\Tab\there \x01 \xC3\xA9 \xFF";
    Plugin au = plugin("q1", name, PluginFormat::AU, "com.q");
    au.path = "/p/\xC3\xA9/\"q\".component";
    Plugin vst3 = plugin("q2", name, PluginFormat::VST3, "com.q");
    const std::string json = duplicate_report_to_json(detect_duplicate_groups({au, vst3}));
    EXPECT_NE(json.find(R"("plugin_name":"Say \"Hi\"\\Tab\there \u0001 )" "\xC3\xA9 \xEF\xBF\xBD\""), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("path":"/p/)" "\xC3\xA9" R"(/\"q\".component")"), std::string::npos) << json;
    const Json read = Json::parse(json);
    const std::string replaced = "Say \"Hi\"\\Tab\there \x01 \xC3\xA9 \xEF\xBF\xBD";
    EXPECT_EQ(read["groups"][0]["plugin_name"], replaced);
    EXPECT_EQ(read["groups"][0]["duplicates"][1]["name"], replaced);
}

}  // namespace
}  // namespace vosterly
