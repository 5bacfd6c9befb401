// The bin: entry names that never collide, moving into it, marking rows deleted, and the
// statistics, emptying and moving commands with their refusals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "database/settings.hpp"
#include "file_operations/bin.hpp"
#include "helpers/file_ops_test.hpp"
#include "platform/clocks.hpp"
#include "support/name_exchanger.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Bin : public FileOpsTest {
protected:
    // 2024-01-31 23:59:59 UTC, for every stamp of the test.
    ClockOverride clocks{nullptr, [] { return std::chrono::system_clock::time_point(1706745599s); }};
    std::string bin = at_home("Documents/vosterly.bin");
    const std::string stamp = "20240131_235959";

    std::string quiet_move(const std::string& path) {
        ::testing::internal::CaptureStderr();
        auto moved = move_to_bin(path);
        diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(moved) << moved.error();
        return moved.value_or("");
    }
};

TEST(BinEntryFileName, OrdinaryNamesOrUnknown) {
    EXPECT_EQ(bin_entry_file_name("/a/Comp.vst3"), "Comp.vst3");
    EXPECT_EQ(bin_entry_file_name("/a/Comp.vst3/"), "Comp.vst3");
    EXPECT_EQ(bin_entry_file_name("/"), "unknown");
    EXPECT_EQ(bin_entry_file_name("/a/.."), "unknown");
    EXPECT_EQ(bin_entry_file_name("/a/\xff.vst3"), "unknown");
}

TEST_F(Bin, NamesStayUniqueAgainstTheBinAndWithinOneBatch) {
    make_dirs(bin);
    write_file(bin + "/" + stamp + "_Comp.vst3", "already binned");
    BinNames names(bin);
    EXPECT_EQ(names.destination_for("/one/Comp.vst3"), bin + "/" + stamp + "_2_Comp.vst3");
    EXPECT_EQ(names.destination_for("/two/Comp.vst3"), bin + "/" + stamp + "_3_Comp.vst3");
    EXPECT_EQ(names.destination_for("/two/Other.vst3"), bin + "/" + stamp + "_Other.vst3");
    EXPECT_EQ(names.destination_for("/"), bin + "/" + stamp + "_unknown");
}

TEST_F(Bin, MovesIntoTheBinAndNeverReplacesAnEntry) {
    make_dirs(at_home("one/Comp.vst3/Contents"));
    make_dirs(at_home("two/Comp.vst3/Contents"));
    write_file(at_home("one/Comp.vst3/Contents/mark"), "one");
    write_file(at_home("two/Comp.vst3/Contents/mark"), "two");

    const std::string first = quiet_move(at_home("one/Comp.vst3"));
    EXPECT_EQ(first, bin + "/" + stamp + "_Comp.vst3");
    EXPECT_EQ(diagnostics, "[DEBUG] Moved " + at_home("one/Comp.vst3") + " to bin: " + first + "\n");
    const std::string second = quiet_move(at_home("two/Comp.vst3"));
    EXPECT_EQ(second, bin + "/" + stamp + "_2_Comp.vst3");
    EXPECT_EQ(read_file(first + "/Contents/mark"), "one");
    EXPECT_EQ(read_file(second + "/Contents/mark"), "two");
    EXPECT_FALSE(exists_at(at_home("one/Comp.vst3")));
}

TEST_F(Bin, RefusalsLeaveEverythingInPlace) {
    // Nothing there, or a link to nothing.
    make_symlink(at_home("nowhere"), at_home("dangling.vst3"));
    EXPECT_EQ(move_to_bin(at_home("gone.vst3")).error(), "Path does not exist");
    EXPECT_EQ(move_to_bin(at_home("dangling.vst3")).error(), "Path does not exist");
    EXPECT_EQ(names_in(bin), std::vector<std::string>{});  // only the bin folder was made

    // A bin inside the folder being binned.
    make_dirs(at_home("Plugins/Comp.vst3"));
    ASSERT_TRUE(save_setting("binPath", at_home("Plugins/bin")));
    auto inside = move_to_bin(at_home("Plugins"));
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error(), "Failed to move " + at_home("Plugins") + " to bin: the bin folder " +
                                  at_home("Plugins/bin") + " lies inside it");
    EXPECT_TRUE(exists_at(at_home("Plugins/Comp.vst3")));
}

TEST(ShortenedEntryName, CutsOnACharacterKeepingTheExtension) {
    const std::string euros = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) text += "\xe2\x82\xac";  // U+20AC, three bytes
        return text;
    }();
    struct Case {
        std::string name;
        std::size_t room;
        std::string shortened;
    };
    const Case cases[] = {
        {"Comp.vst3", 9, "Comp.vst3"},
        {std::string(300, 'x') + ".vst3", 239, std::string(234, 'x') + ".vst3"},
        {std::string(300, 'x') + ".vst3.disabled", 239, std::string(225, 'x') + ".vst3.disabled"},
        {std::string(300, 'x'), 239, std::string(239, 'x')},
        // 235 bytes would end inside the 79th euro sign.
        {euros + ".vst3", 240, euros.substr(0, 78 * 3) + ".vst3"},
        // A dot early in a long name starts no extension worth keeping.
        {"a." + std::string(300, 'x'), 239, "a." + std::string(237, 'x')},
    };
    for (const Case& c : cases) EXPECT_EQ(shortened_entry_name(c.name, c.room), c.shortened) << c.name;
}

TEST_F(Bin, ANameTooLongForTheStampIsShortenedAndStaysUnique) {
    const std::string name = std::string(240, 'x') + ".vst3";  // 245 bytes; with the stamp 261
    for (const char* folder : {"one", "two"}) {
        make_dirs(at_home(folder) + "/" + name + "/Contents");
        write_file(at_home(folder) + "/" + name + "/Contents/mark", folder);
    }
    const std::string first = quiet_move(at_home("one/" + name));
    const std::string second = quiet_move(at_home("two/" + name));
    EXPECT_EQ(first, bin + "/" + stamp + "_" + std::string(234, 'x') + ".vst3");
    EXPECT_EQ(second, bin + "/" + stamp + "_2_" + std::string(232, 'x') + ".vst3");
    EXPECT_EQ(read_file(first + "/Contents/mark"), "one");
    EXPECT_EQ(read_file(second + "/Contents/mark"), "two");
}

TEST_F(Bin, AnotherVolumeIsTheSystemsCrossDeviceError) {
    struct stat home_status, shm_status;
    ASSERT_EQ(::stat(home.path().c_str(), &home_status), 0);
    if (::stat("/dev/shm", &shm_status) != 0 || shm_status.st_dev == home_status.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    ScopedEnv tmpdir("TMPDIR", "/dev/shm");
    ScratchDir other;  // on the other volume
    ASSERT_TRUE(save_setting("binPath", other.path()));
    make_dirs(at_home("Comp.vst3"));
    auto moved = move_to_bin(at_home("Comp.vst3"));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "Failed to move " + at_home("Comp.vst3") + " to bin: Invalid cross-device link (os error 18)");
    EXPECT_TRUE(exists_at(at_home("Comp.vst3")));
}

TEST_F(Bin, MarkingARowDeletedSetsOnlyItsDeletionTime) {
    const std::string id = store_plugin(at_home("Comp.vst3"), "Comp");
    EXPECT_EQ(mark_plugin_deleted(id).value(), 1);
    const std::string state = row_state(id);
    EXPECT_TRUE(state.starts_with(at_home("Comp.vst3") + "|1|20")) << state;
    EXPECT_TRUE(state.ends_with("+00:00")) << state;
    EXPECT_EQ(mark_plugin_deleted("no such id").value(), 0);
}

TEST_F(Bin, StatisticsCountEveryTopLevelEntry) {
    EXPECT_EQ(call("get_bin_stats_command").json(), Json::parse("[0,0]"));
    write_file(bin + "/a", std::string(10, 'x'));
    write_file(bin + "/.hidden", std::string(5, 'x'));
    write_file(bin + "/b.vst3/Contents/x", std::string(100, 'x'));
    write_file(bin + "/b.vst3/Contents/y", std::string(20, 'x'));
    write_file(at_home("outside"), std::string(1000, 'x'));
    make_symlink(at_home("outside"), bin + "/link");     // counted with what it points at
    make_symlink(at_home("nowhere"), bin + "/dangling"); // counted, 0 bytes
    EXPECT_EQ(call("get_bin_stats_command").json(), Json::parse("[5,1135]"));
}

TEST_F(Bin, EmptyingRemovesEntriesButNeverWhatLinksPointAt) {
    EXPECT_EQ(call("empty_bin_command").json(), Json(0));
    EXPECT_EQ(diagnostics, "[DEBUG] Emptied bin: deleted 0 items, preserved folder structure\n");

    write_file(bin + "/a", "x");
    write_file(bin + "/b.vst3/Contents/x", "x");
    write_file(at_home("keep/file"), "kept");
    make_symlink(at_home("keep"), bin + "/folder-link");
    make_symlink(at_home("keep/file"), bin + "/b.vst3/inner-link");
    EXPECT_EQ(call("empty_bin_command").json(), Json(3));
    EXPECT_EQ(diagnostics, "[DEBUG] Emptied bin: deleted 3 items, preserved folder structure\n");
    EXPECT_EQ(names_in(bin), std::vector<std::string>{});
    EXPECT_EQ(read_file(at_home("keep/file")), "kept");
}

// A link in the bin's own place leads to a folder that is not the bin: emptying it would empty
// that folder. It is left alone, as is what it leads to; a folder of the user's own set as the
// bin is emptied as asked.
TEST_F(Bin, EmptyingNeverFollowsALinkInTheBinsPlace) {
    for (int i = 0; i < 3; ++i) write_file(at_home("Keep/file" + std::to_string(i)), "kept");
    fs::remove_all(bin);
    make_symlink(at_home("Keep"), bin);
    auto emptied = call("empty_bin_command");
    ASSERT_FALSE(emptied.ok());
    EXPECT_TRUE(emptied.error().starts_with("Failed to read bin directory: ")) << emptied.error();
    EXPECT_EQ(names_in(at_home("Keep")), (std::vector<std::string>{"file0", "file1", "file2"}));

    ASSERT_TRUE(call("save_bin_path_setting", {{"binPath", "~/Keep"}}).ok());
    emptied = call("empty_bin_command");
    ASSERT_TRUE(emptied.ok()) << emptied.error();
    EXPECT_EQ(emptied.json(), Json(3));
    EXPECT_EQ(names_in(at_home("Keep")), std::vector<std::string>{});
}

// The bin's name exchanged atomically, again and again, with a link to a folder of the user's
// while the bin is emptied: whatever the name leads to at each moment, only the bin's own
// entries go. (Listed and removed through the bin's path, the user's folder lost most of its
// entries.)
TEST_F(Bin, EmptyingHoldsWhileTheBinsNameIsExchangedUnderIt) {
    constexpr int kKept = 300;
    for (int i = 0; i < kKept; ++i) write_file(at_home("Keep/20240101_000000_Kept" + std::to_string(i) + ".vst3"), "kept");
    make_dirs(bin);
    make_symlink(at_home("Keep"), at_home("Documents/keep-link"));
    // The bin is refilled through a descriptor of its own, wherever its name is at the moment.
    const int bin_folder = ::open(bin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(bin_folder, 0);
    NameExchanger exchanger(bin, at_home("Documents/keep-link"));
    ASSERT_TRUE(exchanger.started()) << exchanger.why_not();
    for (int i = 0; i < 200; ++i) {
        for (const char* name : {"20240101_000001_A.vst3", "20240101_000002_B.vst"}) {
            const int fd = ::openat(bin_folder, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
        (void)call("empty_bin_command");
    }
    exchanger.stop();
    ::close(bin_folder);
    EXPECT_EQ(names_in(at_home("Keep")).size(), static_cast<std::size_t>(kKept));
}

TEST_F(Bin, MovingTheBinMovesEveryEntryAndAnswersTheTextAsSent) {
    write_file(bin + "/a", "a");
    write_file(bin + "/b.vst3/Contents/x", "b");
    auto moved = call("move_bin_command", {{"newPath", "~/NewBin"}});
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved.json(), "Bin moved to ~/NewBin");
    EXPECT_EQ(names_in(at_home("NewBin")), (std::vector<std::string>{"a", "b.vst3"}));
    EXPECT_FALSE(exists_at(bin));
    EXPECT_EQ(diagnostics, "[DEBUG] Moved bin from " + bin + " to " + at_home("NewBin") + " (2 items)\n");
}

TEST_F(Bin, MovingTheBinOntoItselfChangesNothing) {
    write_file(bin + "/a", "a");
    make_symlink(bin, at_home("bin-link"));
    struct Case {
        std::string same;
        std::string diagnostics;  // the same text does nothing; another text for it "moves" every entry in place
    };
    const Case cases[] = {
        {bin, ""},
        {"~/Documents/vosterly.bin", ""},
        {bin + "/", "[DEBUG] Moved bin from " + bin + " to " + bin + "/ (1 items)\n"},
        {at_home("bin-link"), "[DEBUG] Moved bin from " + bin + " to " + at_home("bin-link") + " (1 items)\n"},
    };
    for (const Case& c : cases) {
        auto moved = call("move_bin_command", {{"newPath", c.same}});
        ASSERT_TRUE(moved.ok()) << c.same << ": " << moved.error();
        EXPECT_EQ(moved.json(), "Bin moved to " + c.same);
        EXPECT_EQ(names_in(bin), std::vector<std::string>{"a"});
        EXPECT_EQ(diagnostics, c.diagnostics) << c.same;
    }
    // An empty bin is not removed for being "left empty": it is the new bin too.
    std::filesystem::remove(bin + "/a");
    ASSERT_TRUE(call("move_bin_command", {{"newPath", bin + "/"}}).ok());
    EXPECT_TRUE(exists_at(bin));
}

TEST_F(Bin, MovingTheBinIsRefusedBeforeAnythingMovesWhenItCannotFinish) {
    write_file(bin + "/a", "a");
    write_file(bin + "/b", "b");

    // Into a folder inside the bin: the entry holding it cannot move into itself. Nothing is
    // made in the bin either; below a file, the folder cannot be made at all.
    struct Inside {
        std::string new_path;
        std::string error;
    };
    const Inside inside[] = {
        {bin + "/sub", "Failed to move " + bin + "/sub to " + bin + "/sub/sub: Invalid argument (os error 22)"},
        {bin + "/sub/deeper/", "Failed to move " + bin + "/sub to " + bin + "/sub/deeper/sub: Invalid argument (os error 22)"},
        {bin + "/a/x", "Failed to create new bin directory: Not a directory (os error 20)"},
    };
    for (const Inside& c : inside) {
        EXPECT_EQ(call("move_bin_command", {{"newPath", c.new_path}}).error(), c.error) << c.new_path;
        EXPECT_EQ(names_in(bin), (std::vector<std::string>{"a", "b"}));
    }

    // Into a folder that already holds an entry's name: nothing is replaced. The entry's
    // places are the folders joined with its name, a trailing "/" giving no second one.
    write_file(at_home("Other/b"), "theirs");
    for (const std::string& other : {at_home("Other"), at_home("Other/")}) {
        auto taken = call("move_bin_command", {{"newPath", other}});
        EXPECT_EQ(taken.error(), "Failed to move " + bin + "/b to " + at_home("Other/b") + ": File exists (os error 17)");
    }
    EXPECT_EQ(names_in(bin), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(read_file(at_home("Other/b")), "theirs");
}

TEST_F(Bin, MovingTheBinToAnotherVolumeMovesNothing) {
    struct stat home_status, shm_status;
    ASSERT_EQ(::stat(home.path().c_str(), &home_status), 0);
    if (::stat("/dev/shm", &shm_status) != 0 || shm_status.st_dev == home_status.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    ScopedEnv tmpdir("TMPDIR", "/dev/shm");
    ScratchDir other;
    write_file(bin + "/a", "a");
    auto moved = call("move_bin_command", {{"newPath", other.path() + "/bin"}});
    EXPECT_EQ(moved.error(), "Failed to move " + bin + "/a to " + other.path() + "/bin/a: Invalid cross-device link (os error 18)");
    EXPECT_EQ(names_in(bin), std::vector<std::string>{"a"});
}

TEST_F(Bin, ABinThatCannotBeMadeIsReportedWithTheSystemsCause) {
    write_file(at_home("plainfile"), "x");
    ASSERT_TRUE(save_setting("binPath", at_home("plainfile")));
    for (const char* command : {"get_bin_stats_command", "empty_bin_command"}) {
        EXPECT_EQ(call(command).error(), "Failed to create bin directory: Not a directory (os error 20)") << command;
    }
    EXPECT_EQ(call("move_bin_command", {{"newPath", at_home("NewBin")}}).error(),
              "Failed to create bin directory: Not a directory (os error 20)");
    EXPECT_EQ(read_file(at_home("plainfile")), "x");
}

TEST_F(Bin, HomeUnsetIsReportedForATildePath) {
    ASSERT_TRUE(save_setting("binPath", bin));
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(call("move_bin_command", {{"newPath", "~/x"}}).error(),
              "Failed to get home directory: environment variable not found");
}

}  // namespace
}  // namespace vosterly
