// Plug-in ids: SipHash-1-3 with zero keys over the path text and one 0xFF byte. The
// expected values come from an independent implementation of the hash.
#include <gtest/gtest.h>

#include "plugin_scanner/plugin_id.hpp"

namespace vosterly {
namespace {

TEST(PluginId, MatchesReferenceValuesAcrossBlockBoundaries) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "ef09e0f4895a251d"},
        {"", "30406ea523c53def"},
        {"/tmp/vt/p/Synth.vst3", "fa9eca111af12c64"},
        {"1234567", "b9a4f30e757fe044"},           // with the 0xFF byte: exactly one block
        {"12345678", "40cc4e544a5af2cd"},          // one block and one byte
        {"123456789012345", "2ce65c932bd5eff4"},   // exactly two blocks
        {"/Library/Audio/Plug-Ins/VST3/Some Long Plug-in Name.vst3", "e6c71a5847865cf7"},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(make_plugin_id(text), id) << text;
}

TEST(PluginId, DependsOnEveryByteOfThePath) {
    EXPECT_NE(make_plugin_id("/a/Synth.vst3"), make_plugin_id("/a/synth.vst3"));
    EXPECT_NE(make_plugin_id("/a/Synth.vst3"), make_plugin_id("/a/Synth.vst3.disabled"));
    EXPECT_NE(make_plugin_id("/a/Synth.vst3"), make_plugin_id("/a/Synth.vst3/"));
}

}  // namespace
}  // namespace vosterly
