// Where the library file lies, when it is made, how its schema is set up and migrated, and
// what a file that cannot serve as the library does to the commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "database/connection.hpp"
#include "database/schema.hpp"
#include "database/tags.hpp"
#include "db_fixture.hpp"
#include "platform/file_lock.hpp"
#include "support/open_library_quietly.hpp"

namespace vosterly {
namespace {

using test::RawDb;
using test::ScratchHome;

// Tests where the library file is created, its schema set-up and column migration, how set-up
// behaves on new, existing, shared, missing-HOME, corrupt, replaced, unreachable and read-only
// files, and the database lock. ScratchHome gives each test its own HOME, so the library
// connection starts fresh. RawDb opens a second connection to the same file to prepare contents
// before the library's first use and to inspect what it wrote. Migration messages go to stdout and
// errors to stderr; tests capture both, either to compare them or to keep the output quiet.
TEST(DatabaseSetUp, FirstUseCreatesTheFileWithSchemaAndDefaultTags) {
    ScratchHome home;
    // Only creating ScratchHome must leave the Library folder absent; the file appears at the
    // first command.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library")) << "nothing is touched before first use";

    testing::internal::CaptureStdout();
    ASSERT_TRUE(get_tags().has_value());
    // On a new file the created plugins table already has license_info, while manual_license is
    // added by the migration step, hence one "already exists" line and one "Added" line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "license_info column already exists\nAdded manual_license column to plugins table\n");

    ASSERT_TRUE(std::filesystem::is_regular_file(home.db_file()));
    RawDb raw(home.db_file());
    EXPECT_EQ(raw.query("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              (test::Rows{{"action_log"}, {"plugin_tags"}, {"plugins"}, {"scan_history"}, {"settings"}, {"tags"}}));
    EXPECT_EQ(raw.query("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"),
              (test::Rows{{"idx_plugins_deleted"}, {"idx_plugins_enabled"}, {"idx_plugins_format"},
                          {"idx_plugins_manufacturer"}, {"idx_plugins_name"}}));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM pragma_table_info('plugins')"), "27");
    // Columns number from 0, so 27 columns put the last at cid 26, which is where an added column
    // lands.
    EXPECT_EQ(raw.scalar("SELECT name FROM pragma_table_info('plugins') WHERE cid = 26"), "manual_license");

    // Inserted in table order, each with its own v4 id, all with one creation time.
    auto tags = raw.query("SELECT id, name, color, created_at FROM tags ORDER BY rowid");
    ASSERT_EQ(tags.size(), 7u);
    const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_TRUE(std::regex_match(tags[i][0], uuid_v4)) << tags[i][0];
        ids.insert(tags[i][0]);
        EXPECT_EQ(tags[i][1], kDefaultTags[i].name);
        EXPECT_EQ(tags[i][2], kDefaultTags[i].color);
        // Every row's creation time must equal that of the first row.
        EXPECT_EQ(tags[i][3], tags[0][3]);
    }
    // Seven distinct ids for seven rows confirms that no id was reused.
    EXPECT_EQ(ids.size(), 7u);
    // The timestamp is UTC with an explicit +00:00 offset and an optional fraction of 3, 6 or 9
    // digits.
    EXPECT_TRUE(std::regex_match(tags[0][3], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << tags[0][3];
}

// A later start runs the whole set-up again on the existing file.
struct RestartCase {
    const char* name;
    // Run through exec, so several statements separated by semicolons are allowed, and an empty
    // string does nothing.
    const char* before;  // SQL run on the library before the restart
    const char* expected_stdout;
    std::vector<std::string> expected_tags;  // by rowid
};

// Used by googletest when printing a parameter, so failure messages show only the case name.
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class DatabaseRestart : public testing::TestWithParam<RestartCase> {};

TEST_P(DatabaseRestart, SetUpOnAnExistingFile) {
    ScratchHome home;
    const RestartCase& c = GetParam();
    RawDb raw(home.db_file());
    {
        testing::internal::CaptureStdout();
        // The schema is built first on the raw connection, so `before` runs against a fully set-up
        // file; its messages are discarded.
        ASSERT_TRUE(set_up_schema(raw.handle()).has_value());
        testing::internal::GetCapturedStdout();
    }
    raw.exec(c.before);

    testing::internal::CaptureStdout();
    auto tags = get_tags();  // the process's first use: the full set-up on the prepared file
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected_stdout);
    ASSERT_TRUE(tags.has_value()) << tags.error();
    std::vector<std::string> names;
    for (const auto& row : raw.query("SELECT name FROM tags ORDER BY rowid")) names.push_back(row[0]);
    EXPECT_EQ(names, c.expected_tags);
}

// Printed when both licence columns are already present, as happens on a restart of an unchanged
// file.
const char* const kBothExist = "license_info column already exists\nmanual_license column already exists\n";

// The last argument names each instantiated test after its case, for example
// Cases/DatabaseRestart.SetUpOnAnExistingFile/Unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseRestart,
    testing::Values(
        RestartCase{"Unchanged", "", kBothExist,
                    {"Favorite", "Mastering", "Mixing", "Writing", "CPU Heavy", "Go-To", "Legacy"}},
        RestartCase{"AllTagsDeleted", "DELETE FROM tags", kBothExist,
                    {"Favorite", "Mastering", "Mixing", "Writing", "CPU Heavy", "Go-To", "Legacy"}},
        RestartCase{"MixingDeletedButLowerCaseKept",
                    "DELETE FROM tags WHERE name <> 'Legacy'; INSERT INTO tags VALUES ('x', 'mixing', '#000000', 't')",
                    kBothExist, {"Legacy", "mixing", "Mixing"}},
        RestartCase{"PluginsTableWithoutLicenceColumns",
                    "DROP TABLE plugin_tags; DROP TABLE plugins; CREATE TABLE plugins (id TEXT PRIMARY KEY, "
                    "name TEXT NOT NULL, manufacturer TEXT NOT NULL, version TEXT NOT NULL, format TEXT NOT NULL, "
                    "path TEXT NOT NULL, enabled INTEGER NOT NULL DEFAULT 1, first_seen TEXT NOT NULL, "
                    "last_seen TEXT NOT NULL, deleted_at TEXT)",
                    "Added license_info column to plugins table\nAdded manual_license column to plugins table\n",
                    {"Favorite", "Mastering", "Mixing", "Writing", "CPU Heavy", "Go-To", "Legacy"}}),
    [](const testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// Every commit of the set-up costs the disk flushes of one: a new file is set up in a single
// commit, and an existing one that needs nothing is only read.
TEST(DatabaseSetUp, ANewFileIsSetUpInOneCommitAndAnExistingOneInNone) {
    ScratchHome home;
    RawDb raw(home.db_file());
    int commits = 0;
    // SQLite calls the hook for each commit on this connection; returning 0 lets the commit go
    // ahead, whereas a non-zero return would turn it into a rollback.
    sqlite3_commit_hook(
        raw.handle(),
        [](void* count) {
            ++*static_cast<int*>(count);
            return 0;
        },
        &commits);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(set_up_schema(raw.handle()).has_value());
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM tags"), "7");
    // A second set-up on the file that is now set up must add no commit and no tag rows.
    ASSERT_TRUE(set_up_schema(raw.handle()).has_value());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM tags"), "7");
}

TEST(DatabaseSetUp, ConcurrentFirstCallersShareOneSetUp) {
    ScratchHome home;
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    // Eight threads make their first call at once, all before any connection exists.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (get_tags()) ++succeeded;
        });
    }
    for (auto& t : threads) t.join();
    // The migration lines appear once, not eight times, and seven tags rather than a multiple of
    // seven, so the set-up ran a single time.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "license_info column already exists\nAdded manual_license column to plugins table\n");
    EXPECT_EQ(succeeded.load(), 8);
    RawDb raw(home.db_file());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM tags"), "7");
}

TEST(DatabaseSetUp, WithoutHomeTheFileLiesBelowTheWorkingDirectory) {
    ScratchHome home;
    const auto previous = std::filesystem::current_path();
    // With HOME unset the path is relative, so the working directory is moved into the scratch
    // folder, and ScratchHome's db_file() is where the file lands.
    std::filesystem::current_path(home.path());
    ::unsetenv("HOME");
    EXPECT_EQ(database_path(), "./Library/Application Support/Vosterly/vosterly.db");
    EXPECT_TRUE(test::open_library_quietly().has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(home.db_file()));
    // Restores the working directory so later code in this process does not resolve paths against
    // the scratch folder.
    std::filesystem::current_path(previous);
}

TEST(DatabaseSetUp, ForeignKeysAreEnforcedOnTheConnection) {
    ScratchHome home;
    auto guard = test::open_library_quietly();
    ASSERT_TRUE(guard.has_value());
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(guard->handle(), "PRAGMA foreign_keys", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Reads 1 only when foreign key enforcement is on for the library's own connection; the raw
    // connection's setting is not tested.
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
}

// A file that is not a database is reported through every command, never replaced, and the
// set-up is tried again at the next use, so a repaired file is taken up without a restart.
TEST(DatabaseSetUp, AFileThatIsNotADatabaseFailsEveryCommandAndIsKept) {
    ScratchHome home;
    // 4096 bytes of 'x' cannot be read as an SQLite header, so opening fails with "file is not a
    // database".
    const std::string garbage(4096, 'x');
    test::write_file(home.db_file(), garbage);

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto tags = get_tags();
    auto created = create_tag("Synth", "#123456");
    testing::internal::GetCapturedStdout();
    const std::string stderr_text = testing::internal::GetCapturedStderr();

    ASSERT_FALSE(tags.has_value());
    // Each command prefixes its own text to the set-up error, so the cause reaches the page
    // through every command.
    EXPECT_EQ(tags.error(), "Failed to get tags: Failed to initialize database: file is not a database");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), "Failed to create tag: Failed to initialize database: file is not a database");
    EXPECT_NE(stderr_text.find("Failed to initialize database: file is not a database\n"), std::string::npos);
    // The file is compared byte for byte: the failed set-up neither overwrote nor replaced it.
    EXPECT_EQ(test::read_file(home.db_file()), garbage);

    std::filesystem::remove(home.db_file());
    // With the bad file gone, the next use runs the set-up again and creates a new library in the
    // same process.
    auto retried = test::open_library_quietly();
    EXPECT_TRUE(retried.has_value()) << retried.error();
}

// A host opens only the library file it locked: another file renamed into the database's place
// since is refused, every time, and left as it is; the locked file put back, here through a
// link, is opened.
TEST(DatabaseSetUp, OnlyTheLockedLibraryFileIsOpened) {
    ScratchHome home;
    auto locked = hold_file_lock_for_process(database_path());
    ASSERT_TRUE(locked.has_value()) << locked.error().cause;
    // From here on, only the file that the lock was taken on may be opened as the library.
    keep_to_locked_library_file(*locked);
    const std::filesystem::path kept = home.path() / "Elsewhere/vosterly.db";
    std::filesystem::create_directories(kept.parent_path());
    std::filesystem::rename(home.db_file(), kept);
    test::write_file(home.path() / "restored.db", "");
    // Renames the real file away and puts an empty, different file under the database's path.
    std::filesystem::rename(home.path() / "restored.db", home.db_file());

    const std::string refusal = "Failed to initialize database: the library file was replaced while Vosterly was running: " +
                                home.db_file().string();
    testing::internal::CaptureStderr();
    // Two calls in a row must give the same refusal; the first refusal does not make the
    // replacement file acceptable.
    for (int call = 0; call < 2; ++call) {
        auto db = lock_database();
        ASSERT_FALSE(db.has_value());
        EXPECT_EQ(db.error(), refusal);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find(refusal + "\n"), std::string::npos);
    // Size 0 shows that the refusal left the replacement untouched, with no schema written into
    // it.
    EXPECT_EQ(std::filesystem::file_size(home.db_file()), 0u) << "the file found is not set up";

    std::filesystem::remove(home.db_file());
    // The link resolves to the locked file, so opening succeeds even though the path is now a
    // link.
    std::filesystem::create_symlink(kept, home.db_file());
    auto opened = test::open_library_quietly();
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_GT(std::filesystem::file_size(kept), 0u);
}

TEST(DatabaseSetUp, AFolderThatCannotBeMadeGivesTheCannotOpenErrorWithThePath) {
    ScratchHome home;
    // A regular file named Library blocks the creation of Library/Application Support/Vosterly, so
    // SQLite cannot open the database under it.
    test::write_file(home.path() / "Library", "a file where the folder should be");
    testing::internal::CaptureStderr();
    auto tags = get_tags();
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(tags.has_value());
    // The error ends with the full database path, so the page shows where opening failed.
    EXPECT_EQ(tags.error(), "Failed to get tags: Failed to initialize database: unable to open database file: " +
                                home.db_file().string());
}

// Root ignores file permissions, so the read-only case runs in a child that gives them up.
TEST(DatabaseSetUp, AReadOnlyFileAnswersReadsAndRefusesWritesWithSqlitesText) {
    ScratchHome home;
    {
        RawDb raw(home.db_file());
        testing::internal::CaptureStdout();
        ASSERT_TRUE(set_up_schema(raw.handle()).has_value());
        testing::internal::GetCapturedStdout();
    }
    const std::string before = test::read_file(home.db_file());
    // Walks up from the database's folder, making each directory read-only: Vosterly, Application
    // Support, Library and finally the home folder itself, where the loop stops.
    for (auto folder = home.db_file().parent_path();; folder = folder.parent_path()) {
        ::chmod(folder.c_str(), 0555);
        if (folder == home.path()) break;
    }
    ::chmod(home.db_file().c_str(), 0444);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Uid 65534 is an unprivileged user; exit code 10 marks a failed attempt to drop
        // privileges, which the parent then reports as a non-zero status.
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(10);
        int failures = 0;
        auto tags = get_tags();
        if (!tags) failures |= 1;
        auto created = create_tag("Synth", "#123456");
        // The write must fail with SQLite's own text behind the command's prefix, not with a
        // set-up error.
        if (created || created.error() != "Failed to create tag: attempt to write a readonly database") failures |= 2;
        ::_exit(failures);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bit 1: reads failed, bit 2: the write's error text differs";
    // The parent checks that the child's attempts left the file's bytes unchanged.
    EXPECT_EQ(test::read_file(home.db_file()), before);
}

TEST(DatabaseLock, AHolderThatFailsUnexpectedlyPoisonsTheLock) {
    ScratchHome home;
    testing::internal::CaptureStdout();
    // The guard is destroyed while an exception unwinds, which is what marks the lock as poisoned.
    EXPECT_THROW(
        {
            auto guard = lock_database();
            throw std::runtime_error("unexpected");
        },
        std::runtime_error);
    testing::internal::GetCapturedStdout();
    auto second = try_lock_database();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), kPoisonedLockText);
    // A blocking lock on a poisoned lock ends the process, so it is checked in a death test's
    // child.
    EXPECT_DEATH((void)lock_database(), "Failed to lock database");
}

TEST(DatabaseLock, AnSqlErrorDoesNotPoisonTheLock) {
    ScratchHome home;
    testing::internal::CaptureStdout();
    // Fails because Mixing is one of the default tags and tag names are unique; a failed statement
    // is an ordinary error and must leave the lock usable.
    ASSERT_FALSE(create_tag("Mixing", "#000000").has_value());
    EXPECT_TRUE(try_lock_database().has_value());
    testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace vosterly
