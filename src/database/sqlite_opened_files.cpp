/*
 * Replaces the open that SQLite's default file layer calls with a wrapper that passes each call
 * through. When the calling thread has a recording list set, the wrapper also appends the device
 * and inode of each descriptor it gets back. watch_sqlite_opens installs the wrapper once.
 * SqliteOpensOnThisThread points the thread's list at its own vector while it lives and restores
 * the previous list when it ends, so with nested recorders only the innermost one sees an open.
 */
#include "database/sqlite_opened_files.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>

namespace vosterly {
namespace {

using OpenCall = int (*)(const char*, int, int);

// Set once, before any thread uses SQLite, and only read afterwards.
OpenCall system_open = nullptr;
std::atomic<bool> watching{false};

// Thread-local, so opens made on other threads never land in this thread's list; null means
// nothing is recorded.
thread_local std::vector<OpenedFile>* recording = nullptr;

int record_open(const char* path, int flags, int mode) {
    const int fd = system_open(path, flags, mode);
    if (fd >= 0 && recording != nullptr) {
        struct stat status;
        // A descriptor that cannot be looked at is recorded as nothing known, which matches no file.
        if (::fstat(fd, &status) == 0) {
            recording->push_back(OpenedFile{status.st_dev, status.st_ino});
        } else {
            recording->push_back(OpenedFile{});
        }
    }
    return fd;
}

}  // namespace

bool watch_sqlite_opens() {
    if (watching.load()) return true;
    if (sqlite3_initialize() != SQLITE_OK) return false;
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr || vfs->xSetSystemCall == nullptr) return false;
    auto original = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
    if (original == nullptr) return false;
    system_open = original;
    if (vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&record_open)) != SQLITE_OK) return false;
    watching.store(true);
    return true;
}

// Saves the enclosing recorder before taking its place, and the destructor puts it back, so
// recorders must end in the reverse order of their creation.
SqliteOpensOnThisThread::SqliteOpensOnThisThread() : outer_(recording) { recording = &files_; }

SqliteOpensOnThisThread::~SqliteOpensOnThisThread() { recording = outer_; }

bool SqliteOpensOnThisThread::watched() const { return watching.load(); }

}  // namespace vosterly
