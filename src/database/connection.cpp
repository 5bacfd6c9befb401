#include "database/connection.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <vector>

#include "database/pending_moves.hpp"
#include "database/schema.hpp"
#include "database/sqlite_opened_files.hpp"
#include "database/sqlite_statement.hpp"
#include "platform/diagnostics.hpp"
#include "platform/home_folder.hpp"

namespace vosterly {
namespace {

struct DbConnection {
    std::mutex setup_mutex;  // makes concurrent first callers wait for one set-up
    std::mutex mutex;        // serialises every operation on the connection
    sqlite3* db = nullptr;   // set once, under setup_mutex, when the set-up succeeded
    int locked_file = -1;    // the library file this host locked, set before any thread runs
    bool poisoned = false;   // read and written only while `mutex` is held
};

// Never destroyed: the connection lives until the process ends and is never closed, so an
// exit while a worker still runs a statement cannot pull it away.
DbConnection& db_connection() {
    static DbConnection* connection = new DbConnection;
    return *connection;
}

[[noreturn]] void fatal(const char* message) {
    log_stderr(message);
    std::abort();
}

// Whether what SQLite opened is the file this host locked. A restored copy renamed into the
// database's place after the lock was taken would otherwise be opened instead: this host would
// work on a file no lock guards, and a second host, finding it unlocked, on the same file.
bool is_the_locked_file(int locked_file, const std::vector<OpenedFile>& opened, bool watched, sqlite3* db) {
    struct stat locked;
    if (::fstat(locked_file, &locked) != 0) return false;
    const auto same = [&](dev_t device, ino_t inode) { return device == locked.st_dev && inode == locked.st_ino; };
    if (!watched) {
        // Without sight of SQLite's own descriptor, the name it opened is the best there is.
        struct stat named;
        const char* name = sqlite3_db_filename(db, "main");
        return name != nullptr && ::stat(name, &named) == 0 && same(named.st_dev, named.st_ino);
    }
    if (opened.empty()) return false;
    for (const OpenedFile& file : opened) {
        if (!same(file.device, file.inode)) return false;
    }
    return true;
}

std::expected<sqlite3*, std::string> open_database(int locked_file) {
    const std::string path = database_path();
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    std::vector<OpenedFile> opened;
    bool watched = false;
    int result;
    {
        SqliteOpensOnThisThread opens;
        result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
        opened = opens.files();
        watched = opens.watched();
    }
    if (result != SQLITE_OK) {
        std::string cause = db != nullptr ? sqlite_error_text(db) : std::string("out of memory");
        sqlite3_close(db);
        return std::unexpected(fmt::format("{}: {}", cause, path));
    }
    if (locked_file >= 0 && !is_the_locked_file(locked_file, opened, watched, db)) {
        sqlite3_close(db);
        return std::unexpected("the library file was replaced while Vosterly was running: " + path);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    // Room for the whole of a large library, every row of which a scan reads or writes; the
    // cache only grows as far as the file is used, so this is only its ceiling.
    (void)sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    // Tag links rely on enforced foreign keys; Debian's library leaves them off by default.
    int foreign_keys_on = 0;
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &foreign_keys_on) != SQLITE_OK ||
        foreign_keys_on != 1) {
        sqlite3_close(db);
        return std::unexpected(std::string("foreign-key enforcement could not be switched on"));
    }
    if (auto ready = set_up_schema(db); !ready) {
        // A half set-up connection is never handed out; the next lock starts afresh.
        sqlite3_close(db);
        return std::unexpected(ready.error());
    }
    // Before anything reads the library: a move a killed program left half-done is finished
    // or undone, so the rows and the folders agree before any scan compares them.
    finish_pending_moves(db);
    return db;
}

std::expected<sqlite3*, std::string> ready_connection(DbConnection& connection) {
    std::lock_guard setup(connection.setup_mutex);
    if (connection.db == nullptr) {
        auto opened = open_database(connection.locked_file);
        if (!opened) {
            std::string text = "Failed to initialize database: " + opened.error();
            log_stderr(text);
            return std::unexpected(std::move(text));
        }
        connection.db = *opened;
    }
    return connection.db;
}

}  // namespace

class DbGuardFactory {
public:
    static DbGuard make(std::unique_lock<std::mutex> lock, sqlite3* db) {
        return DbGuard(std::move(lock), db);
    }
};

DbGuard::DbGuard(std::unique_lock<std::mutex> lock, sqlite3* db)
    : lock_(std::move(lock)), db_(db), exceptions_at_entry_(std::uncaught_exceptions()) {}

DbGuard::~DbGuard() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        db_connection().poisoned = true;
    }
}

namespace {

std::expected<DbGuard, std::string> acquire(bool poison_is_fatal) {
    DbConnection& connection = db_connection();
    auto db = ready_connection(connection);
    if (!db) return std::unexpected(db.error());
    std::unique_lock lock(connection.mutex);
    if (connection.poisoned) {
        if (poison_is_fatal) fatal("Failed to lock database");
        return std::unexpected(std::string(kPoisonedLockText));
    }
    return DbGuardFactory::make(std::move(lock), *db);
}

}  // namespace

std::expected<DbGuard, std::string> lock_database() { return acquire(true); }

std::expected<DbGuard, std::string> try_lock_database() { return acquire(false); }

void keep_to_locked_library_file(int descriptor) {
    DbConnection& connection = db_connection();
    std::lock_guard setup(connection.setup_mutex);
    connection.locked_file = descriptor;
    // Without it, the check falls back on the name SQLite opened.
    (void)watch_sqlite_opens();
}

std::optional<struct stat> locked_library_file() {
    DbConnection& connection = db_connection();
    int descriptor;
    {
        std::lock_guard setup(connection.setup_mutex);
        descriptor = connection.locked_file;
    }
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) return std::nullopt;
    return status;
}

std::string support_folder() {
    auto home = home_folder();
    const std::filesystem::path folder =
        std::filesystem::path(home ? *home : std::string(".")) / "Library/Application Support/Vosterly";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder.string();
}

std::string database_path() { return (std::filesystem::path(support_folder()) / "vosterly.db").string(); }

std::expected<void, std::string> in_transaction(sqlite3* db, const TransactionWork& work) {
    const bool nested = sqlite3_get_autocommit(db) == 0;
    const char* begin = nested ? "SAVEPOINT vosterly_work" : "BEGIN IMMEDIATE";
    const char* finish = nested ? "RELEASE vosterly_work" : "COMMIT";
    if (auto begun = execute(db, begin); !begun) return std::unexpected(begun.error());
    auto roll_back = [db, nested] {
        if (nested) {
            execute(db, "ROLLBACK TO vosterly_work");
            execute(db, "RELEASE vosterly_work");
        } else if (sqlite3_get_autocommit(db) == 0) {
            execute(db, "ROLLBACK");
        }
    };
    std::expected<void, std::string> outcome;
    try {
        outcome = work();
    } catch (...) {
        roll_back();
        throw;
    }
    if (!outcome) {
        roll_back();
        return outcome;
    }
    // A grave error (disk full, I/O) may have rolled the transaction back already; COMMIT then
    // fails with SQLite's "no transaction is active", which is the honest answer.
    if (auto finished = execute(db, finish); !finished) {
        roll_back();
        return std::unexpected(finished.error());
    }
    return {};
}

std::expected<void, std::string> in_transaction(DbGuard& guard, const TransactionWork& work) {
    return in_transaction(guard.handle(), work);
}

std::expected<void, std::string> with_database_transaction(
    const std::function<std::expected<void, std::string>(DbGuard&)>& work) {
    auto guard = lock_database();
    if (!guard) return std::unexpected(guard.error());
    return in_transaction(*guard, [&] { return work(*guard); });
}

}  // namespace vosterly
