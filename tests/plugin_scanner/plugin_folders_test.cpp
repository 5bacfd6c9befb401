// The standard folders and the standard-location test, with HOME set by each test.
#include <gtest/gtest.h>

#include "plugin_scanner/plugin_folders.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using test::ScopedEnv;

// Equality fixes both order and content: for each format the system folder comes first, then the
// same tail under HOME, with is_system telling the two apart.
TEST(StandardLocations, ListsSystemThenUserFolderPerFormat) {
    ScopedEnv home("HOME", "/Users/ann");
    const std::vector<ScanLocation> expected = {
        {"/Library/Audio/Plug-Ins/Components", PluginFormat::AU, true},
        {"/Users/ann/Library/Audio/Plug-Ins/Components", PluginFormat::AU, false},
        {"/Library/Audio/Plug-Ins/VST", PluginFormat::VST, true},
        {"/Users/ann/Library/Audio/Plug-Ins/VST", PluginFormat::VST, false},
        {"/Library/Audio/Plug-Ins/VST3", PluginFormat::VST3, true},
        {"/Users/ann/Library/Audio/Plug-Ins/VST3", PluginFormat::VST3, false},
        {"/Library/Application Support/Avid/Audio/Plug-Ins", PluginFormat::AAX, true},
        {"/Users/ann/Library/Application Support/Avid/Audio/Plug-Ins", PluginFormat::AAX, false},
    };
    EXPECT_EQ(standard_plugin_locations(), expected);
}

TEST(StandardLocations, WithoutHomeTheUserEntriesRepeatTheSystemTexts) {
    // With HOME unset, the user entries carry the system path texts but keep is_system false, so
    // each format still yields a pair.
    ScopedEnv home("HOME", std::nullopt);
    const auto locations = standard_plugin_locations();
    ASSERT_EQ(locations.size(), 8u);
    // Steps by two because the entries alternate system then user for each format, as the first
    // test lays out.
    for (std::size_t i = 0; i < 8; i += 2) {
        EXPECT_EQ(locations[i].path, locations[i + 1].path);
        EXPECT_TRUE(locations[i].is_system);
        EXPECT_FALSE(locations[i + 1].is_system);
    }
}

// Both functions read HOME at each call: the same VST path is standard while HOME is /Users/a and
// not once HOME is /Users/b.
TEST(StandardLocations, HomeIsReadAnewOnEveryCall) {
    {
        ScopedEnv home("HOME", "/Users/a");
        EXPECT_EQ(standard_plugin_locations()[1].path, "/Users/a/Library/Audio/Plug-Ins/Components");
        EXPECT_TRUE(is_in_standard_folder("/Users/a/Library/Audio/Plug-Ins/VST/X.vst"));
    }
    // The inner block's guard ended at its closing brace, before this one sets HOME again.
    ScopedEnv home("HOME", "/Users/b");
    EXPECT_EQ(standard_plugin_locations()[1].path, "/Users/b/Library/Audio/Plug-Ins/Components");
    EXPECT_FALSE(is_in_standard_folder("/Users/a/Library/Audio/Plug-Ins/VST/X.vst"));
}

// One row of the table: the HOME value (nullopt unsets it), the path text, and the expected
// answer.
struct StandardCase {
    std::optional<std::string> home;
    std::string path;
    bool standard;
};

// No separator is checked after a prefix, so ComponentsOld, VSTx and VST.disabled pass; case must
// match; a HOME ending in "/" only matches the doubled slash; with a HOME that is not UTF-8 the
// user path does not match, while stray bytes after a system prefix still pass.
TEST(IsInStandardFolder, IsAByteprefixTestOnThePathText) {
    const std::vector<StandardCase> cases = {
        {"/Users/ann", "/Users/ann/Library/Audio/Plug-Ins/VST3/A.vst3", true},
        {"/Users/ann", "/Users/bob/Library/Audio/Plug-Ins/VST3/A.vst3", false},
        {"/Users/ann", "/Library/Audio/Plug-Ins/Components/B.component", true},
        {"/Users/ann", "/Library/Audio/Plug-Ins/Components", true},
        {"/Users/ann", "/Library/Audio/Plug-Ins/ComponentsOld/C.component", true},
        {"/Users/ann", "/Library/Audio/Plug-Ins/VSTx/Foo.vst", true},
        {"/Users/ann", "/Library/Audio/Plug-Ins/VST.disabled/E.vst", true},
        {"/Users/ann", "/library/audio/plug-ins/vst/D.vst", false},
        {"/Users/ann", "/Users/ann/Library/Application Support/Avid/Audio/Plug-Ins/X.aaxplugin", true},
        {"/Users/ann", "/tmp/Library/Audio/Plug-Ins/VST/X.vst", false},
        {"/Users/ann/", "/Users/ann/Library/Audio/Plug-Ins/VST/F.vst", false},
        {"/Users/ann/", "/Users/ann//Library/Audio/Plug-Ins/VST/F.vst", true},
        {std::nullopt, "/Users/ann/Library/Audio/Plug-Ins/VST/F.vst", false},
        {std::nullopt, "/Library/Audio/Plug-Ins/VST3/G.vst3", true},
        {"/Users/\xff", "/Users/\xff/Library/Audio/Plug-Ins/VST/F.vst", false},  // HOME not UTF-8
        {"/Users/ann", "/Library/Audio/Plug-Ins/VST3/\xff\xfe.vst3", true},
        {"/Users/ann", "/Users/ann\xff/Library/Audio/Plug-Ins/VST/F.vst", false},
    };
    for (const auto& c : cases) {
        // Each case gets its own guard, set at the top of the iteration and ended at its close.
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(is_in_standard_folder(c.path), c.standard) << c.path << " with HOME " << c.home.value_or("(unset)");
    }
}

}  // namespace
}  // namespace vosterly
