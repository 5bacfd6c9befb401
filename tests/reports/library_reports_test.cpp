// The three library reports on a small fixed library, and the commands taking their list from
// the scan cache.
#include <gtest/gtest.h>

#include <algorithm>

#include "database/connection.hpp"
#include "database/settings.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "reports/library_reports.hpp"
#include "support/open_library_quietly.hpp"
#include "support/page_call_runner.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using F = PluginFormat;
using A = Architecture;

// Builds a plug-in whose path is "/lib/" followed by its id; size and architecture may be left
// absent, and the plug-in counts as in a standard folder unless told otherwise.
Plugin plugin(const std::string& id, const std::string& name, const std::string& maker, F format,
              std::optional<uint64_t> size, std::optional<A> arch = std::nullopt, bool standard = true) {
    Plugin p;
    p.id = id;
    p.name = name;
    p.manufacturer = maker;
    p.format = format;
    p.path = "/lib/" + id;
    p.file_size = size;
    p.architecture = arch;
    p.is_standard_location = standard;
    return p;
}

// A small library: one product in three formats, one twice in the same format, makers that
// differ only in case, a plug-in without size or architecture, two outside the standard folders.
std::vector<Plugin> library() {
    // Sizes 300, 100, 50, 500 and 500 sum to the 1450 the disk usage tests expect; p6 has no size
    // and adds nothing, yet is still counted as a plug-in.
    return {
        plugin("p1", "Verb", "Acme", F::VST3, 300, A::Universal),
        plugin("p2", "VERB", "ACME", F::AU, 100, A::Intel, false),
        plugin("p3", "verb", "acme", F::AAX, 50, A::AppleSilicon),
        plugin("p4", "Tape", "Acme", F::VST3, 500, A::Unknown),
        plugin("p5", "Tape", "Acme", F::VST3, 500),
        plugin("p6", "Solo", "Other", F::VST, std::nullopt, std::nullopt, false),
    };
}

TEST(LibraryReports, NonStandardPluginsInListOrderWithTheirFormatsSystemFolder) {
    // Only p2 and p6 are outside the standard folders, so they are the only entries, in list
    // order, each with the system folder of its own format.
    EXPECT_EQ(non_standard_plugins_report(library()),
              R"([{"id":"p2","name":"VERB","path":"/lib/p2","format":"AU","suggested_path":"/Library/Audio/Plug-Ins/Components"},)"
              R"({"id":"p6","name":"Solo","path":"/lib/p6","format":"VST","suggested_path":"/Library/Audio/Plug-Ins/VST"}])");
    EXPECT_STREQ(suggested_folder(F::VST3), "/Library/Audio/Plug-Ins/VST3");
    EXPECT_STREQ(suggested_folder(F::AAX), "/Library/Application Support/Avid/Audio/Plug-Ins");
}

TEST(LibraryReports, DiskUsageTotalsByFormatAndExactVendorText) {
    const Json usage = Json::parse(disk_usage_report(library()));
    EXPECT_EQ(usage["total_size"], 1450);
    // VST3 is 300 + 500 + 500 = 1300 from p1, p4 and p5; VST shows 0 because p6's absent size
    // counts as zero rather than dropping the format.
    EXPECT_EQ(usage["by_format"], Json::parse(R"({"VST3":1300,"AU":100,"AAX":50,"VST":0})"));
    // Vendors as stored, case included, largest first; the size-less plug-in still counts.
    EXPECT_EQ(to_compact_json(usage["by_vendor"]),
              R"([{"vendor":"Acme","size":1300,"count":3},{"vendor":"ACME","size":100,"count":1},)"
              R"({"vendor":"acme","size":50,"count":1},{"vendor":"Other","size":0,"count":1}])");
    std::vector<std::string> largest;
    for (const Json& entry : usage["largest_plugins"]) largest.push_back(entry["id"]);
    // Sizes run 500, 500, 300, 100, 50, 0; p4 and p5 tie at 500 and keep their list order.
    EXPECT_EQ(largest, (std::vector<std::string>{"p4", "p5", "p1", "p2", "p3", "p6"}));  // ties in list order
    EXPECT_EQ(to_compact_json(usage["largest_plugins"][5]),
              R"({"id":"p6","name":"Solo","manufacturer":"Other","format":"VST","size":0})");
}

// Sizes i % 5 give five plug-ins each of sizes 0 to 4, so the twenty kept are the five of size 4,
// then 3, 2 and 1, and the size 0 ones fall off.
TEST(LibraryReports, LargestListKeepsTwentyInDescendingSizeTiesInListOrder) {
    std::vector<Plugin> many;
    for (int i = 0; i < 25; ++i) many.push_back(plugin("id" + std::to_string(i), "n", "m", F::VST3, i % 5));
    const Json largest = Json::parse(disk_usage_report(many))["largest_plugins"];
    ASSERT_EQ(largest.size(), 20u);
    std::vector<std::string> ids;
    for (const Json& entry : largest) ids.push_back(entry["id"]);
    // The five of size 4 are id4, id9, id14, id19 and id24 in list order, and the next is id3, the
    // first of size 3.
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 6),
              (std::vector<std::string>{"id4", "id9", "id14", "id19", "id24", "id3"}));
    EXPECT_EQ(largest[19]["size"], 1);  // the five of size 0 are dropped
}

TEST(LibraryReports, FormatCoverageGroupsProductsWithoutRegardToCase) {
    const Json coverage = Json::parse(format_coverage_report(library()));
    // These count plug-ins per format, not products: vst3_count is 3 for p1, p4 and p5.
    EXPECT_EQ(coverage["au_count"], 1);
    EXPECT_EQ(coverage["vst_count"], 1);
    EXPECT_EQ(coverage["vst3_count"], 3);
    EXPECT_EQ(coverage["aax_count"], 1);
    // Names and makers as the first plug-in of the product has them, formats sorted and unique.
    auto sorted = [](Json list) {
        std::vector<std::string> texts;
        for (const Json& entry : list) texts.push_back(to_compact_json(entry));
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    // Tape is listed under multi_format with a single format, so that list does not require two
    // distinct formats; Verb, VERB and verb with their makers are grouped as one product.
    EXPECT_EQ(sorted(coverage["multi_format"]),
              (std::vector<std::string>{R"({"name":"Tape","manufacturer":"Acme","formats":["VST3"]})",
                                        R"({"name":"Verb","manufacturer":"Acme","formats":["AAX","AU","VST3"]})"}));
    EXPECT_EQ(sorted(coverage["single_format"]),
              (std::vector<std::string>{R"({"name":"Solo","manufacturer":"Other","format":"VST"})"}));
    // p1, p2 and p3 have a known architecture; p4 is Unknown and p5 and p6 have none, so absent
    // architecture is counted as unknown, giving 3.
    EXPECT_EQ(to_compact_json(coverage["architecture_stats"]),
              R"({"apple_silicon":1,"intel_only":1,"universal":1,"unknown":3})");
    // Key order of the whole answer.
    std::vector<std::string> keys;
    for (const auto& item : coverage.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"au_count", "vst_count", "vst3_count", "aax_count", "multi_format",
                                              "single_format", "architecture_stats"}));
}

// Compared as exact text, this fixes both key order and product order: Verb comes before Tape, as
// it appears first in the list.
TEST(LibraryReports, FormatCoverageIsWrittenKeyForKeyAsThePageReadsIt) {
    // The whole text, keys in their order: the page and every earlier answer have it so.
    EXPECT_EQ(format_coverage_report(library()),
              R"({"au_count":1,"vst_count":1,"vst3_count":3,"aax_count":1,)"
              R"("multi_format":[{"name":"Verb","manufacturer":"Acme","formats":["AAX","AU","VST3"]},)"
              R"({"name":"Tape","manufacturer":"Acme","formats":["VST3"]}],)"
              R"("single_format":[{"name":"Solo","manufacturer":"Other","format":"VST"}],)"
              R"("architecture_stats":{"apple_silicon":1,"intel_only":1,"universal":1,"unknown":3}})");
}

// The byte pairs differ only in letter case, so grouping lowercases beyond ASCII; "ab" with "c"
// and "a" with "bc" stay apart, so the key does not merely join name and maker.
TEST(LibraryReports, FormatCoverageLowerCasesBeyondAscii) {
    // "ÉCHO" and "écho" are one product; a name and maker split differently are not.
    const Json coverage = Json::parse(format_coverage_report({
        plugin("a", "\xC3\x89" "CHO", "M", F::AU, 1),
        plugin("b", "\xC3\xA9" "cho", "m", F::VST3, 1),
        plugin("c", "ab", "c", F::AU, 1),
        plugin("d", "a", "bc", F::VST3, 1),
    }));
    EXPECT_EQ(coverage["multi_format"].size(), 1u);
    // The product keeps the name of its first plug-in, as stored.
    EXPECT_EQ(coverage["multi_format"][0]["name"], "\xC3\x89" "CHO");
    EXPECT_EQ(coverage["single_format"].size(), 2u);
}

TEST(LibraryReports, TextsAreWrittenAsTheJsonLibraryWritesThem) {
    // Quotation marks, backslashes, control characters, non-ASCII letters and invalid UTF-8.
    const std::string odd = "Say \"hi\" \\ \t\x01 Gr\xC3\xBC\xC3\x9F" "e \xFF";
    // The id holds a quotation mark and the maker differs from the name by one character, so
    // escaping is checked in every text field.
    const Plugin p = plugin("id\"1", odd, odd + "!", F::AU, 7, A::Intel, false);
    const Json outside = Json::array({Json::object({{"id", p.id},
                                                    {"name", odd},
                                                    {"path", p.path},
                                                    {"format", "AU"},
                                                    {"suggested_path", "/Library/Audio/Plug-Ins/Components"}})});
    // The expected text is built with the JSON library itself, so any difference in escaping or
    // key order fails the test.
    EXPECT_EQ(non_standard_plugins_report({p}), to_compact_json(outside));
    const Json usage = Json::object(
        {{"total_size", 7},
         {"by_format", Json::object({{"AU", 7}})},
         {"by_vendor", Json::array({Json::object({{"vendor", odd + "!"}, {"size", 7}, {"count", 1}})})},
         {"largest_plugins",
          Json::array({Json::object({{"id", p.id}, {"name", odd}, {"manufacturer", odd + "!"}, {"format", "AU"}, {"size", 7}})})}});
    EXPECT_EQ(disk_usage_report({p}), to_compact_json(usage));
    const std::string coverage = format_coverage_report({p});
    const std::string single = to_compact_json(Json::object({{"name", odd}, {"manufacturer", odd + "!"}, {"format", "AU"}}));
    // Only the single_format entry is checked, as a substring of the whole report.
    EXPECT_NE(coverage.find("\"single_format\":[" + single + "]"), std::string::npos) << coverage;
}

TEST(LibraryReports, EmptyListGivesZerosAndEmptyLists) {
    EXPECT_EQ(non_standard_plugins_report({}), "[]");
    // An empty list still writes every key, with zero totals and empty lists or objects.
    EXPECT_EQ(disk_usage_report({}),
              R"({"total_size":0,"by_format":{},"by_vendor":[],"largest_plugins":[]})");
    EXPECT_EQ(format_coverage_report({}),
              R"({"au_count":0,"vst_count":0,"vst3_count":0,"aax_count":0,"multi_format":[],"single_format":[],)"
              R"("architecture_stats":{"apple_silicon":0,"intel_only":0,"universal":0,"unknown":0}})");
}

// Each test gets its own TempHome, and SetUp stops the test if the library cannot be opened.
class ReportCommands : public ::testing::Test {
protected:
    TempHome home;
    RecordingAppHandle app;
    void SetUp() override {
        ASSERT_TRUE(open_library_quietly().has_value());
    }
};

TEST_F(ReportCommands, ReadTheCachedListAndLeaveItThere) {
    ScanResult cached;
    cached.plugins = library();
    // The scan result is stored first so the three commands below read it from the cache.
    store_scan_result(cached);
    auto usage = run_page_call("get_disk_usage", Json::object(), app);
    ASSERT_TRUE(usage.ok()) << usage.error();
    EXPECT_EQ(usage.value()["total_size"], 1450);
    auto coverage = run_page_call("get_format_coverage", Json::object(), app);
    EXPECT_EQ(coverage.value()["vst3_count"], 3);
    auto outside = run_page_call("find_non_standard_plugins", Json::object(), app);
    EXPECT_EQ(outside.value().size(), 2u);
    // The cache still holds all six plug-ins after the three reports have read them.
    EXPECT_EQ(get_or_scan_plugins()->plugins.size(), 6u);
}

// No scan result is stored here, so the commands must get past the cache, and the customFolders
// setting holds a JSON string instead of a list.
TEST_F(ReportCommands, CacheMissErrorIsAnsweredUnchanged) {
    ASSERT_TRUE(save_setting("customFolders", "\"not a list\""));
    for (const char* command : {"get_disk_usage", "get_format_coverage", "find_non_standard_plugins"}) {
        auto outcome = run_page_call(command, Json::object(), app);
        // Every command returns the same error text, unchanged, with its prefix.
        EXPECT_TRUE(outcome.error().starts_with("Failed to deserialize custom folders: ")) << command << outcome.error();
    }
}

}  // namespace
}  // namespace vosterly
