// What the one presence test answers for each kind of place, with links taken as entries and
// followed.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/something_at.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

// Errors other than ENOTDIR and ENAMETOOLONG all map to "errno", so the cases can tell only those
// two apart.
std::string answer(const std::expected<bool, int>& at) {
    if (!at) return at.error() == ENOTDIR ? "ENOTDIR" : at.error() == ENAMETOOLONG ? "ENAMETOOLONG" : "errno";
    return *at ? "something" : "nothing";
}

TEST(SomethingAt, TellsEachKindOfPlaceWithLinksAsEntriesAndFollowed) {
    ScratchDir dir;
    write_file(dir / "file", "data");
    make_dirs(dir / "Comp.vst3/Contents");
    make_symlink(dir / "Comp.vst3", dir / "to-bundle");
    // "nowhere" is never made, so only this link shows the two modes differ.
    make_symlink(dir / "nowhere", dir / "dangling");

    struct Case {
        std::string path, not_followed, followed;
    };
    // One 5000-character component, expected to give ENAMETOOLONG in both modes.
    const std::string long_name(5000, 'x');
    // Only "dangling" gives different answers: the link itself is something, but its missing
    // target is nothing. A path through a missing folder or the dangling link answers nothing, not
    // an error, while a path through a file answers ENOTDIR.
    for (const Case& c : {
             Case{"file", "something", "something"},
             Case{"Comp.vst3", "something", "something"},
             Case{"to-bundle", "something", "something"},
             Case{"dangling", "something", "nothing"},
             Case{"missing", "nothing", "nothing"},
             Case{"missing/below", "nothing", "nothing"},
             Case{"dangling/below", "nothing", "nothing"},
             Case{"file/below", "ENOTDIR", "ENOTDIR"},
             Case{long_name, "ENAMETOOLONG", "ENAMETOOLONG"},
         }) {
        const std::string path = dir / c.path;
        // The path is cut to 40 characters in the failure message so the long name does not flood
        // it.
        EXPECT_EQ(answer(something_at(path, Links::not_followed)), c.not_followed) << c.path.substr(0, 40);
        EXPECT_EQ(answer(something_at(path, Links::followed)), c.followed) << c.path.substr(0, 40);
    }
}

}  // namespace
}  // namespace vosterly
