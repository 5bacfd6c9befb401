// The nesting measure that guards the property-list reader: exact at the limit in both forms,
// generous with XML, strict with binary lists it cannot follow.
#include <gtest/gtest.h>

#include "plugin_scanner/plist_nesting.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using test::nested_info_plist;

TEST(PlistNesting, TheLimitCountsArraysAndDictionariesInBothForms) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        // The top dictionary and n arrays inside it: n + 1 levels.
        EXPECT_TRUE(plist_nesting_within(nested_info_plist(7, binary), 8));
        EXPECT_FALSE(plist_nesting_within(nested_info_plist(8, binary), 8));
        EXPECT_TRUE(plist_nesting_within(nested_info_plist(1, binary), 2));
        EXPECT_FALSE(plist_nesting_within(nested_info_plist(1, binary), 1));
    }
}

TEST(PlistNesting, XmlSiblingsAndEmptyContainersDoNotAddUp) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    for (int i = 0; i < 1000; ++i) xml += "<key>k</key><array/><key>d</key><dict></dict><key>a</key><array>\n</array >";
    xml += "</dict></plist>";
    EXPECT_TRUE(plist_nesting_within(xml, 2));
    EXPECT_FALSE(plist_nesting_within("<plist><dict><array><dict>", 2));  // unclosed still counts
}

TEST(PlistNesting, BinaryListsThatCannotBeFollowedDoNotPass) {
    // Twenty elements: a count too large for the marker byte, written as an integer after it.
    std::string many;
    for (int i = 0; i < 20; ++i) many += "<string>s" + std::to_string(i) + "</string>";
    const std::string good = test::binary_plist_from_xml(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><array>" + many +
        "<dict><key>b</key><string>x</string></dict></array></dict></plist>");
    EXPECT_TRUE(plist_nesting_within(good, 3));
    EXPECT_FALSE(plist_nesting_within(good, 2));
    EXPECT_FALSE(plist_nesting_within(good.substr(0, good.size() - 1), 64));  // trailer cut short
    EXPECT_FALSE(plist_nesting_within("bplist00", 64));

    // An array holding itself.
    std::string cycle = "bplist00\xA1";
    cycle.push_back('\0');
    cycle += '\x08';
    cycle += std::string(6, '\0') + "\x01\x01";
    cycle += std::string(7, '\0') + "\x01";
    cycle += std::string(8, '\0');
    cycle += std::string(7, '\0') + "\x0A";
    ASSERT_EQ(cycle.size(), 43u);
    EXPECT_FALSE(plist_nesting_within(cycle, 64));
}

}  // namespace
}  // namespace vosterly
