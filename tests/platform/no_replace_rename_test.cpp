// The rename that never replaces: files, folders, links and what is at the target.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/no_replace_rename.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
namespace fs = std::filesystem;

TEST(RenameNoReplace, MovesWhatIsFreeAndRefusesEveryKindOfTarget) {
    ScratchDir dir;
    write_file(dir / "file", "data");
    make_dirs(dir / "bundle.vst3/Contents");
    make_dirs(dir / "empty");
    write_file(dir / "other", "other");
    // "nowhere" is never created, so "dangling" is a link whose target is missing; the refusals
    // below show that such a link still counts as something at the target.
    make_symlink(dir / "nowhere", dir / "dangling");

    // rename(2) would replace a file and an empty folder here.
    struct Case {
        std::string from, to;
    };
    // Each pair must fail with EEXIST: a file over a file, a folder over an empty folder, and a
    // file or a folder over the dangling link.
    for (const Case& c : {Case{"file", "other"}, Case{"bundle.vst3", "empty"}, Case{"file", "dangling"},
                          Case{"bundle.vst3", "dangling"}}) {
        auto renamed = rename_no_replace(dir / c.from, dir / c.to);
        ASSERT_FALSE(renamed) << c.from << " -> " << c.to;
        EXPECT_EQ(renamed.error(), EEXIST);
    }
    // After every refusal, the target's content and the source folder's contents must be as they
    // were.
    EXPECT_EQ(read_file(dir / "other"), "other");
    EXPECT_TRUE(fs::exists(dir / "bundle.vst3/Contents"));

    // The result tests true on success; the file's data and the folder's contents must move with
    // them.
    ASSERT_TRUE(rename_no_replace(dir / "file", dir / "moved"));
    EXPECT_EQ(read_file(dir / "moved"), "data");
    EXPECT_FALSE(fs::exists(dir / "file"));
    ASSERT_TRUE(rename_no_replace(dir / "bundle.vst3", dir / "moved.vst3"));
    EXPECT_TRUE(fs::exists(dir / "moved.vst3/Contents"));

    // Failures return the errno: ENOENT for a missing source, and EINVAL for moving a folder to a
    // path below itself.
    auto missing = rename_no_replace(dir / "gone", dir / "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
    auto into_itself = rename_no_replace(dir / "moved.vst3", dir / "moved.vst3/Contents/inner");
    ASSERT_FALSE(into_itself);
    EXPECT_EQ(into_itself.error(), EINVAL);
}

}  // namespace
}  // namespace vosterly
