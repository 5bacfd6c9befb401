// The measure that guards the property-list reader: nesting exact at the limit in both forms,
// generous with XML, strict with binary lists it cannot follow; and for binary lists what
// reading would build, every reference to a shared object counted.
#include <gtest/gtest.h>

#include "plugin_scanner/plist_shape.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using test::nested_info_plist;

constexpr uint64_t kPlenty = uint64_t{1} << 40;

bool nesting_within(std::string_view data, std::size_t depth) {
    return plist_within_limits(data, {depth, kPlenty, kPlenty});
}

TEST(PlistShape, TheDepthLimitCountsArraysAndDictionariesInBothForms) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        // The top dictionary and n arrays inside it: n + 1 levels.
        EXPECT_TRUE(nesting_within(nested_info_plist(7, binary), 8));
        EXPECT_FALSE(nesting_within(nested_info_plist(8, binary), 8));
        EXPECT_TRUE(nesting_within(nested_info_plist(1, binary), 2));
        EXPECT_FALSE(nesting_within(nested_info_plist(1, binary), 1));
    }
}

TEST(PlistShape, XmlSiblingsAndEmptyContainersDoNotAddUp) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    for (int i = 0; i < 1000; ++i) xml += "<key>k</key><array/><key>d</key><dict></dict><key>a</key><array>\n</array >";
    xml += "</dict></plist>";
    EXPECT_TRUE(nesting_within(xml, 2));
    EXPECT_TRUE(plist_within_limits(xml, {2, 10, 10}));  // XML builds no more than it spells out
    EXPECT_FALSE(nesting_within("<plist><dict><array><dict>", 2));  // unclosed still counts
}

TEST(PlistShape, BinaryListsThatCannotBeFollowedDoNotPass) {
    // Twenty elements: a count too large for the marker byte, written as an integer after it.
    std::string many;
    for (int i = 0; i < 20; ++i) many += "<string>s" + std::to_string(i) + "</string>";
    const std::string good = test::binary_plist_from_xml(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><array>" + many +
        "<dict><key>b</key><string>x</string></dict></array></dict></plist>");
    EXPECT_TRUE(nesting_within(good, 3));
    EXPECT_FALSE(nesting_within(good, 2));
    EXPECT_FALSE(nesting_within(good.substr(0, good.size() - 1), 64));  // trailer cut short
    EXPECT_FALSE(nesting_within("bplist00", 64));

    // An array holding itself.
    std::string cycle = "bplist00\xA1";
    cycle.push_back('\0');
    cycle += '\x08';
    cycle += std::string(6, '\0') + "\x01\x01";
    cycle += std::string(7, '\0') + "\x01";
    cycle += std::string(8, '\0');
    cycle += std::string(7, '\0') + "\x0A";
    ASSERT_EQ(cycle.size(), 43u);
    EXPECT_FALSE(nesting_within(cycle, 64));
    // The same array holding the object after the last one.
    std::string past_the_end = cycle;
    past_the_end[9] = '\x01';
    EXPECT_FALSE(nesting_within(past_the_end, 64));
}

TEST(PlistShape, EveryReferenceToASharedObjectCountsWhatReadingItBuilds) {
    // The top dictionary, its three strings, and ten arrays each holding the next one twice:
    // 1 + 3 + (2^10 - 1) objects once read out, from fifteen in the file.
    const std::string doubling = nested_info_plist(10, true, 2);
    EXPECT_TRUE(plist_within_limits(doubling, {64, 1027, kPlenty}));
    EXPECT_FALSE(plist_within_limits(doubling, {64, 1026, kPlenty}));
    // Held once each, the same arrays count once each.
    EXPECT_TRUE(plist_within_limits(nested_info_plist(10, true, 1), {64, 14, kPlenty}));

    // Text counts as often as it is referred to: "CFBundleName", "Deep" and "Nest" are 20 bytes.
    EXPECT_TRUE(plist_within_limits(doubling, {64, kPlenty, 20}));
    EXPECT_FALSE(plist_within_limits(doubling, {64, kPlenty, 19}));
    std::string many;
    for (int i = 0; i < 20; ++i) many += "<string>twelve bytes</string>";
    const std::string repeated = test::binary_plist_from_xml(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><array>" + many + "</array></dict></plist>");
    EXPECT_TRUE(plist_within_limits(repeated, {64, kPlenty, 1 + 20 * 12}));
    EXPECT_FALSE(plist_within_limits(repeated, {64, kPlenty, 20 * 12}));
}

}  // namespace
}  // namespace vosterly
