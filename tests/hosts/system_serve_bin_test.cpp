// vosterly-serve as a whole program under a private /Library: a system plug-in binned through
// the osascript stand-in beside the program (as root it asks no one) into a bin too small for
// it leaves the plug-in where it was and nothing in the bin.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "helpers/served_program.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/private_library.hpp"
#include "support/temp_home.hpp"

namespace vosterly::test {
namespace {

namespace fs = std::filesystem;

TEST(ServedSystemBin, AMoveIntoAFullBinLeavesThePluginAndNoPartialCopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the stand-in would ask through the desktop's prompt";
    TempHome home;
    PrivateLibrary library;
    if (!library.ready()) GTEST_SKIP() << library.why_not();
    // The bin on a volume of its own, too small for the bundle; the host, started from here,
    // shares this mount namespace.
    const std::string bin = home.path().string() + "/Documents/vosterly.bin";
    make_dirs(bin);
    ASSERT_EQ(::mount("vosterly-small-bin", bin.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0);
    struct Unmount {
        std::string folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{bin};
    const std::string big = "/Library/Audio/Plug-Ins/VST3/Big.vst3";
    write_file(big + "/Contents/large", std::string(200000, 'x'));
    const std::string id = make_plugin_id(big);

    ServedProgram serve(home.path().string());
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    ASSERT_TRUE(serve.post("scan_plugins", {{"forceRescan", true}}).contains("ok"));
    const Json removed = serve.post("delete_plugins_bulk", {{"pluginIds", {id}}});
    ASSERT_TRUE(removed.contains("err")) << removed;
    EXPECT_NE(removed["err"].get<std::string>().find("No space left on device"), std::string::npos) << removed;
    EXPECT_TRUE(fs::is_empty(bin));
    EXPECT_EQ(read_file(big + "/Contents/large").size(), 200000u);
    // Its row is not marked deleted: the stored list still holds it.
    const Json stored = serve.post("refresh_plugins_from_db", Json::object());
    ASSERT_TRUE(stored.contains("ok")) << stored;
    ASSERT_EQ(stored["ok"]["plugins"].size(), 1u) << stored;
    EXPECT_EQ(stored["ok"]["plugins"][0]["id"], id);
}

}  // namespace
}  // namespace vosterly::test
