#pragma once
// The one process-wide SQLite connection and its lock (lock_database). The connection is
// opened and its schema set up at the first lock of the process, never at start-up; every
// database operation takes the lock for its own statements only and releases it before it
// returns. The mutex is not recursive: whoever holds a guard must not call anything that
// locks again (the functions that take a DbGuard& are the ones to use inside a held lock).
#include <sqlite3.h>
#include <sys/stat.h>

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vosterly {

// Exclusive use of the connection while it lives. A holder whose scope is left by an
// exception (an unexpected internal failure, not an SQL error) poisons the lock.
class DbGuard {
public:
    DbGuard(DbGuard&&) noexcept = default;
    DbGuard& operator=(DbGuard&&) noexcept = delete;
    DbGuard(const DbGuard&) = delete;
    ~DbGuard();

    sqlite3* handle() const { return db_; }

private:
    friend class DbGuardFactory;
    DbGuard(std::unique_lock<std::mutex> lock, sqlite3* db);

    std::unique_lock<std::mutex> lock_;
    sqlite3* db_;
    int exceptions_at_entry_;
};

// Takes the lock, opening and setting up the database first if that has not succeeded yet in
// this process. A set-up that fails is reported on standard error ("Failed to initialize
// database: " and the cause) and answered with that same text; the next lock tries the
// set-up again, so a file that was repaired meanwhile is used without a restart. A poisoned
// lock ends the program with "Failed to lock database".
std::expected<DbGuard, std::string> lock_database();

// As lock_database, but a poisoned lock is answered with the lock error's text instead of
// ending the program (the reset reports it).
std::expected<DbGuard, std::string> try_lock_database();

// The text try_lock_database answers for a poisoned lock.
inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// The library file this host locked, open at `descriptor` for the rest of the process: from now
// on the connection is opened only on that very file. A set-up that finds another file at the
// database's path (a copy renamed into its place since the lock was taken) fails with "the
// library file was replaced while Vosterly was running: {path}", as every later try does; the
// file found is left as it is. Call it before any thread uses SQLite.
void keep_to_locked_library_file(int descriptor);

// What that locked descriptor is open on; nothing when no lock was taken.
std::optional<struct stat> locked_library_file();

// The program's support folder, "$HOME/Library/Application Support/Vosterly" ("." in place of
// HOME when it is unset or not UTF-8), where the database and everything else of the library
// live. Created each time it is computed.
std::string support_folder();

// Full path of the database file: "$HOME/Library/Application Support/Vosterly/vosterly.db"
// ("." in place of HOME when it is unset or not UTF-8). Creates the folder each time it is
// computed; a failure to create it shows later as SQLite's cannot-open error.
std::string database_path();

// Runs `work` inside one transaction on a connection whose lock the caller holds: committed
// when it succeeds, rolled back when it fails or throws. Inside a transaction already open it
// becomes a savepoint, so only its own statements are undone. SQL errors that `work` chooses
// to ignore do not undo the statements that succeeded.
using TransactionWork = std::function<std::expected<void, std::string>()>;
std::expected<void, std::string> in_transaction(DbGuard& db, const TransactionWork& work);
// The same on a raw connection, for the set-up that runs before the connection is handed out.
std::expected<void, std::string> in_transaction(sqlite3* db, const TransactionWork& work);

// Several row operations under one lock and one transaction, so a scan writing thousands of
// rows pays for one commit, not thousands. `work` receives the held guard and must use only
// the DbGuard& forms of the operations.
std::expected<void, std::string> with_database_transaction(
    const std::function<std::expected<void, std::string>(DbGuard&)>& work);

}  // namespace vosterly
