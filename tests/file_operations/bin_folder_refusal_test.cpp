// Folders that must never be the bin: emptying a bin deletes every top-level entry of its
// folder and moving it moves every one, so the home folder, the library's own files and the
// plug-in folders are refused however their text is written, and nothing of theirs goes.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "database/settings.hpp"
#include "file_operations/bin.hpp"
#include "helpers/file_ops_test.hpp"
#include "platform/home_folder.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
namespace fs = std::filesystem;

// Mounts seen only by this test: its thread gets a mount namespace of its own (root only), and
// what it mounts goes again at the end, before the temporary home is removed.
class PrivateMounts {
public:
    PrivateMounts() {
        if (::geteuid() != 0) {
            why_not_ = "mounting needs root; running as uid " + std::to_string(::geteuid());
        } else if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_not_ = std::string("cannot make a private mount namespace: ") + std::strerror(errno);
        }
    }
    ~PrivateMounts() {
        for (auto at = mounted_.rbegin(); at != mounted_.rend(); ++at) ::umount2(at->c_str(), MNT_DETACH);
    }
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    bool ready() const { return why_not_.empty(); }
    const std::string& why_not() const { return why_not_; }

    // `folder` seen at `at` too (made first); false when the system refuses.
    bool bind(const std::string& folder, const std::string& at) { return mount_at(folder.c_str(), at, nullptr, MS_BIND); }
    // An empty volume of its own at `at`.
    bool fresh_volume(const std::string& at) { return mount_at("vosterly-test", at, "tmpfs", 0); }

private:
    bool mount_at(const char* source, const std::string& at, const char* type, unsigned long flags) {
        fs::create_directories(at);
        if (::mount(source, at.c_str(), type, flags, nullptr) != 0) return false;
        mounted_.push_back(at);
        return true;
    }

    std::string why_not_;
    std::vector<std::string> mounted_;
};

class BinFolderRefusal : public FileOpsTest {
protected:
    std::string bin = at_home("Documents/vosterly.bin");
    std::string database = at_home("Library/Application Support/Vosterly/vosterly.db");
    std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    std::string custom = at_home("Music/My Plugins");
    std::string configured = at_home("Studio/VST3");
    std::string loose = at_home("Loose/Gone.vst3");  // a plug-in to bin

    void SetUp() override {
        FileOpsTest::SetUp();
        ASSERT_TRUE(call("save_bin_path_setting", {{"binPath", bin}}).ok());
        write_file(bin + "/20240101_000000_Old.vst3/Contents/x", "binned");
        write_file(vst3 + "/Comp.vst3/Contents/x", "plug-in");
        write_file(custom + "/Custom.vst3/Contents/x", "custom");
        write_file(configured + "/Typed.vst3/Contents/x", "typed");
        write_file(loose + "/Contents/x", "to bin");
        ASSERT_TRUE(call("save_custom_folders_setting", {{"customFolders", {custom}}}).ok());
        ASSERT_TRUE(call("save_plugin_paths_setting", {{"pluginPaths", {"~/Studio/VST3"}}}).ok());
        ASSERT_TRUE(call("save_plugin_path_types_setting", {{"pluginPathTypes", {{"~/Studio/VST3", "vst3"}}}}).ok());
        make_symlink(home.path().string(), at_home("Links/home"));
        make_symlink(vst3, at_home("Links/vst3"));
        make_symlink(custom, at_home("Links/custom"));
        ASSERT_TRUE(fs::exists(database));
    }

    // Everything the refused folders hold, as it was before.
    void expect_nothing_lost(const std::string& text) {
        EXPECT_TRUE(fs::exists(database)) << text;
        EXPECT_EQ(read_file(vst3 + "/Comp.vst3/Contents/x"), "plug-in") << text;
        EXPECT_EQ(read_file(custom + "/Custom.vst3/Contents/x"), "custom") << text;
        EXPECT_EQ(read_file(configured + "/Typed.vst3/Contents/x"), "typed") << text;
        EXPECT_EQ(read_file(bin + "/20240101_000000_Old.vst3/Contents/x"), "binned") << text;
        EXPECT_EQ(read_file(loose + "/Contents/x"), "to bin") << text;
    }
};

TEST_F(BinFolderRefusal, EveryWayOfNamingAProtectedFolderIsRefusedAndNothingOfItGoes) {
    const std::string home_text = home.path().string();
    // Folders outside the test's own home are only offered to the commands that refuse a new
    // folder, and only while each refusal holds: a test must never empty "/" or move into it.
    for (const std::string& text : {std::string("/"), home_text + "/..", home_text + "/../"}) {
        auto saved = call("save_bin_path_setting", {{"binPath", text}});
        ASSERT_FALSE(saved.ok()) << text;
        EXPECT_TRUE(saved.error().starts_with("Failed to save setting: " + text + " cannot be the bin: ")) << saved.error();
        auto moved = call("move_bin_command", {{"newPath", text}});
        ASSERT_FALSE(moved.ok()) << text;
        EXPECT_TRUE(moved.error().starts_with("Failed to move bin: " + text + " cannot be the bin: ")) << moved.error();
        expect_nothing_lost(text);
    }
    EXPECT_EQ(get_setting("binPath").value_or(""), bin);

    const std::string refused_texts[] = {
        "~/",
        home_text,
        home_text + "/",
        home_text + "/Documents/..",
        home_text + "//Documents/../",
        at_home("Links/home"),
        at_home("Library"),
        at_home("Library/Application Support"),
        at_home("Library/Application Support/Vosterly"),
        "~/Library/Application Support/Vosterly/",
        vst3,
        "~/Library/Audio/Plug-Ins/VST3/",
        at_home("Library/Audio/Plug-Ins"),
        at_home("Links/vst3"),
        custom,
        at_home("Links/custom"),
        at_home("Music"),
        configured,
        "~/Studio",
        // Inside a plug-in folder: scanned with it, what was binned would be installed still.
        vst3 + "/vosterly.bin",
        "~/Library/Audio/Plug-Ins/VST3/Deep/vosterly.bin",
        at_home("Links/vst3/vosterly.bin"),
        custom + "/vosterly.bin",
        at_home("Links/custom/Old/vosterly.bin"),
        configured + "/vosterly.bin",
    };
    for (const std::string& text : refused_texts) {
        auto saved = call("save_bin_path_setting", {{"binPath", text}});
        ASSERT_FALSE(saved.ok()) << text;
        EXPECT_TRUE(saved.error().starts_with("Failed to save setting: " + text + " cannot be the bin: "))
            << saved.error();
        EXPECT_EQ(get_setting("binPath").value_or(""), bin) << text;

        auto moved = call("move_bin_command", {{"newPath", text}});
        ASSERT_FALSE(moved.ok()) << text;
        EXPECT_TRUE(moved.error().starts_with("Failed to move bin: " + text + " cannot be the bin: "))
            << moved.error();
        expect_nothing_lost(text);

        // A value stored before such folders were refused: nothing goes into it, emptying it is
        // refused...
        ASSERT_TRUE(save_setting("binPath", text));
        auto binned = move_to_bin(loose);
        ASSERT_FALSE(binned) << text;
        EXPECT_TRUE(binned.error().starts_with(expand_home(text) + " cannot be the bin: ")) << binned.error();
        // (Saved again unchanged, as the page saves all settings together, it stays as it is.)
        EXPECT_TRUE(call("save_bin_path_setting", {{"binPath", text}}).ok()) << text;
        auto emptied = call("empty_bin_command");
        ASSERT_FALSE(emptied.ok()) << text;
        EXPECT_TRUE(emptied.error().starts_with("Failed to empty bin: ")) << emptied.error();
        EXPECT_NE(emptied.error().find(" cannot be the bin: "), std::string::npos) << emptied.error();
        expect_nothing_lost(text);
        // ...and moving away from it takes none of its entries along, so the page can store a
        // proper bin in its place.
        auto away = call("move_bin_command", {{"newPath", "~/Elsewhere/bin"}});
        ASSERT_TRUE(away.ok()) << text << ": " << away.error();
        EXPECT_EQ(names_in(at_home("Elsewhere/bin")), std::vector<std::string>{}) << text;
        expect_nothing_lost(text);
        ASSERT_TRUE(save_setting("binPath", bin));
    }
}

// The machine's own plug-in folders: only saving is tried, which makes no folder, so that
// nothing is made under the real /Library even if the refusal were lost.
TEST_F(BinFolderRefusal, TheSystemsPluginFoldersAreRefusedToo) {
    const std::pair<std::string, std::string> cases[] = {
        {"/Library/Audio/Plug-Ins/VST3", "it is the plug-in folder /Library/Audio/Plug-Ins/VST3 or a folder above it"},
        {"/Library/Audio/Plug-Ins/Components/", "it is the plug-in folder /Library/Audio/Plug-Ins/Components or a folder above it"},
        {"/Library/Application Support/Avid/Audio/Plug-Ins", "it is the plug-in folder /Library/Application Support/Avid/Audio/Plug-Ins or a folder above it"},
        {"/Library", "it is the plug-in folder /Library/Audio/Plug-Ins/Components or a folder above it"},
        {"/Library/Audio/Plug-Ins/VST3/vosterly.bin", "it lies inside the plug-in folder /Library/Audio/Plug-Ins/VST3"},
        {"/Library/Audio/Plug-Ins/VST/Old/../bin", "it lies inside the plug-in folder /Library/Audio/Plug-Ins/VST"},
    };
    for (const auto& [text, reason] : cases) {
        auto saved = call("save_bin_path_setting", {{"binPath", text}});
        ASSERT_FALSE(saved.ok()) << text;
        EXPECT_EQ(saved.error(), "Failed to save setting: " + text + " cannot be the bin: " + reason);
    }
    EXPECT_EQ(get_setting("binPath").value_or(""), bin);
}

// A bind mount shows a folder at a second path whose real path is another: only the folder's
// device and inode tell that it is the home, the library or a plug-in folder.
TEST_F(BinFolderRefusal, ASecondPathToAProtectedFolderIsRefused) {
    PrivateMounts mounts;
    if (!mounts.ready()) GTEST_SKIP() << mounts.why_not();
    const std::string support = at_home("Library/Application Support/Vosterly");
    const std::pair<std::string, std::string> binds[] = {
        {home.path().string(), at_home("Mounts/home")},
        {at_home("Library"), at_home("Mounts/library")},
        {support, at_home("Mounts/support")},
        {vst3, at_home("Mounts/vst3")},
        {custom, at_home("Mounts/custom")},
        {at_home("Studio"), at_home("Mounts/studio")},
    };
    for (const auto& [folder, at] : binds) ASSERT_TRUE(mounts.bind(folder, at)) << at << ": " << std::strerror(errno);

    const std::pair<std::string, std::string> cases[] = {
        {at_home("Mounts/home"), "it is the home folder or a folder above it"},
        {at_home("Mounts/library"), "it holds the library of Vosterly (" + support + ")"},
        {at_home("Mounts/support/"), "it holds the library of Vosterly (" + support + ")"},
        {at_home("Mounts/vst3"), "it is the plug-in folder " + vst3 + " or a folder above it"},
        {at_home("Mounts/studio"), "it is the plug-in folder " + configured + " or a folder above it"},
        {at_home("Mounts/vst3/vosterly.bin"), "it lies inside the plug-in folder " + vst3},
        {at_home("Mounts/custom/Old/vosterly.bin"), "it lies inside the plug-in folder " + custom},
        {at_home("Mounts/studio/VST3/vosterly.bin"), "it lies inside the plug-in folder " + configured},
    };
    for (const auto& [text, reason] : cases) {
        auto saved = call("save_bin_path_setting", {{"binPath", text}});
        EXPECT_EQ(saved.error(), "Failed to save setting: " + text + " cannot be the bin: " + reason);
        auto moved = call("move_bin_command", {{"newPath", text}});
        EXPECT_EQ(moved.error(), "Failed to move bin: " + text + " cannot be the bin: " + reason);
        ASSERT_TRUE(save_setting("binPath", text));
        auto emptied = call("empty_bin_command");
        EXPECT_EQ(emptied.error(), "Failed to empty bin: " + text + " cannot be the bin: " + reason);
        auto binned = move_to_bin(loose);
        EXPECT_EQ(binned ? "moved to " + *binned : binned.error(), text + " cannot be the bin: " + reason);
        ASSERT_TRUE(save_setting("binPath", bin));
        expect_nothing_lost(text);
    }
    // A folder below the home's second path is as good a bin as one below the home.
    ASSERT_TRUE(call("save_bin_path_setting", {{"binPath", at_home("Mounts/home/Trash/vosterly.bin")}}).ok());
}

// Emptying removes what is the bin's own: a volume mounted inside it (a disk, or another folder
// bound there) is left with everything on it, and so is the entry holding it.
TEST_F(BinFolderRefusal, EmptyingTheBinLeavesVolumesMountedInsideIt) {
    PrivateMounts mounts;
    if (!mounts.ready()) GTEST_SKIP() << mounts.why_not();
    write_file(at_home("Outside/keep.txt"), "outside");
    const std::string bound = bin + "/20240101_000001_Bound.vst3/Contents/Outside";
    ASSERT_TRUE(mounts.bind(at_home("Outside"), bound)) << std::strerror(errno);
    write_file(bin + "/20240101_000001_Bound.vst3/Contents/Info.plist", "binned");
    const std::string disk = bin + "/20240101_000002_Disk";
    ASSERT_TRUE(mounts.fresh_volume(disk)) << std::strerror(errno);
    write_file(disk + "/on-the-disk.txt", "disk");
    write_file(bin + "/20240101_000003_Loose.vst", "binned");

    auto emptied = call("empty_bin_command");
    ASSERT_TRUE(emptied.ok()) << emptied.error();
    EXPECT_EQ(emptied.json(), Json(2)) << "the two entries of the bin's own";
    EXPECT_EQ(read_file(at_home("Outside/keep.txt")), "outside");
    EXPECT_EQ(read_file(disk + "/on-the-disk.txt"), "disk");
    EXPECT_EQ(names_in(bin), (std::vector<std::string>{"20240101_000001_Bound.vst3", "20240101_000002_Disk"}));
    EXPECT_EQ(names_in(bin + "/20240101_000001_Bound.vst3/Contents"), std::vector<std::string>{"Outside"})
        << "what is the bin's own around the mount goes";
    EXPECT_NE(diagnostics.find("[DEBUG] Left " + bin + "/20240101_000001_Bound.vst3 in the bin: another volume is mounted at " + bound + "\n"),
              std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("[DEBUG] Left " + disk + " in the bin: another volume is mounted at " + disk + "\n"),
              std::string::npos) << diagnostics;
}

TEST_F(BinFolderRefusal, OrdinaryFoldersStayAllowed) {
    for (const std::string& text : {std::string("~/Trash/vosterly.bin"), at_home("Documents/Other bin"),
                                    at_home("Studio/Bin")}) {
        auto moved = call("move_bin_command", {{"newPath", text}});
        ASSERT_TRUE(moved.ok()) << text << ": " << moved.error();
        ASSERT_TRUE(call("save_bin_path_setting", {{"binPath", text}}).ok()) << text;
        bin = expand_home(text);
        EXPECT_EQ(names_in(bin), std::vector<std::string>{"20240101_000000_Old.vst3"}) << text;
    }
    auto emptied = call("empty_bin_command");
    ASSERT_TRUE(emptied.ok()) << emptied.error();
    EXPECT_EQ(emptied.json(), Json(1));
}

}  // namespace
}  // namespace vosterly
