// Moves onto a small volume of its own, made in this test's mount namespace (a private
// /Library gives it one): a copy that does not fit leaves nothing of itself behind, only the
// original, and the answer says what stayed.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "database/settings.hpp"
#include "helpers/file_ops_test.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "support/private_library.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

// A tmpfs of `size` on `folder` for as long as it lives.
class SmallVolume {
public:
    SmallVolume(const std::string& folder, const std::string& size) : folder_(folder) {
        make_dirs(folder);
        // The folder is created first because mount needs an existing directory; a failed mount
        // only leaves mounted_ false, so callers must check mounted(). With size "64k" the options
        // read "size=64k,mode=0755", a cap of 65536 bytes.
        mounted_ = ::mount("vosterly-other-volume", folder.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
    }
    ~SmallVolume() { unmount(); }
    bool mounted() const { return mounted_; }
    // MNT_DETACH detaches the volume even while something still uses it. Clearing mounted_ makes a
    // second call, such as the destructor after an explicit unmount, do nothing.
    void unmount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

class OtherVolume : public FileOpsTest {
protected:
    PrivateLibrary library;
    const std::string bin = at_home("Documents/vosterly.bin");
    const std::string caches = at_home("Library/Caches");
    const std::string prefs = at_home("Library/Preferences");

    // The skip comes before FileOpsTest::SetUp, so the base setup never runs for a test that
    // cannot have its private /Library.
    void SetUp() override {
        if (!library.ready()) GTEST_SKIP() << library.why_not();
        FileOpsTest::SetUp();
    }
};

TEST_F(OtherVolume, ALeftoverTooBigForTheBinStaysAndTheAnswerSaysWhichStayed) {
    // The bin becomes its own 64k volume, apart from Library/Caches, so the move has to copy; the
    // "cp: " in the expected error shows that. 200000 bytes cannot fit in 65536.
    SmallVolume volume(bin, "64k");
    ASSERT_TRUE(volume.mounted());
    write_file(caches + "/Comp/big", std::string(200000, 'x'));
    write_file(prefs + "/Comp.plist", "prefs");

    // The first path fails, and the second is left on disk and named at the end of the error.
    auto deleted = call("delete_leftovers", {{"paths", {caches + "/Comp", prefs + "/Comp.plist"}}});
    ASSERT_FALSE(deleted.ok());
    EXPECT_TRUE(deleted.error().starts_with("Failed to delete " + caches + "/Comp: Failed to move " + caches +
                                            "/Comp to bin: cp: "))
        << deleted.error();
    EXPECT_NE(deleted.error().find("No space left on device"), std::string::npos) << deleted.error();
    EXPECT_TRUE(deleted.error().ends_with(" (not removed either: " + prefs + "/Comp.plist)")) << deleted.error();
    // The bin is empty, so the partial copy was removed rather than left in the bin.
    EXPECT_EQ(names_in(bin), std::vector<std::string>{});
    EXPECT_EQ(read_file(caches + "/Comp/big").size(), 200000u);
    EXPECT_TRUE(exists_at(prefs + "/Comp.plist"));
}

TEST_F(OtherVolume, AnArchiveCopyThatDoesNotFitIsRemovedSoARetryIsNotBlocked) {
    const std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    const std::string big = vst3 + "/Big.vst3";
    write_file(big + "/Contents/small", "s");
    write_file(big + "/Contents/large", std::string(200000, 'x'));
    const std::string id = store_plugin(big, "Big");
    const std::string archive = at_home("Archive");
    // The small volume is mounted after the bundle is stored, so only the archive destination is
    // short of room.
    SmallVolume volume(archive, "64k");
    ASSERT_TRUE(volume.mounted());
    ::testing::internal::CaptureStderr();
    // The cache is emptied and rebuilt so it lists Big.vst3. The scan's stderr is captured and
    // thrown away to keep test output quiet.
    clear_scan_cache();
    ASSERT_TRUE(get_or_scan_plugins());
    ::testing::internal::GetCapturedStderr();

    auto archived = call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", archive}});
    ASSERT_FALSE(archived.ok());
    EXPECT_TRUE(archived.error().starts_with("Failed to archive plugin: ")) << archived.error();
    EXPECT_NE(archived.error().find("No space left on device"), std::string::npos) << archived.error();
    // No partial Big.vst3 is left in the archive folder, so a retry does not find its destination
    // already taken.
    EXPECT_EQ(names_in(archive), std::vector<std::string>{});
    EXPECT_EQ(read_file(big + "/Contents/large").size(), 200000u);
    // The row reads path|1|NULL: it is unchanged, still enabled and not marked deleted.
    EXPECT_EQ(row_state(id), big + "|1|NULL");

    // With room to spare the retry goes through.
    volume.unmount();
    // Once the tmpfs is gone, Archive is a plain folder on the home volume with room for 200000
    // bytes.
    auto retried = call("archive_plugins", {{"pluginIds", {id}}, {"archivePath", archive}});
    ASSERT_TRUE(retried.ok()) << retried.error();
    EXPECT_EQ(read_file(archive + "/Big.vst3/Contents/large").size(), 200000u);
    EXPECT_FALSE(exists_at(big));
}

}  // namespace
}  // namespace vosterly
