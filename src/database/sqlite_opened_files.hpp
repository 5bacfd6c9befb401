#pragma once
// Which files SQLite opens, told by the descriptors it got. SQLite opens a database by its name
// and keeps the descriptor to itself; to know which file a connection really holds, the
// system's open as SQLite's unix file layer calls it is wrapped (that layer lets its system
// calls be replaced) and each descriptor it hands back is looked at, on the thread that asks,
// while the asking lasts.
#include <sys/types.h>

#include <vector>

namespace vosterly {

struct OpenedFile {
    dev_t device = 0;
    ino_t inode = 0;
};

// Wraps SQLite's open once for the process. Call it before any thread uses SQLite: the
// replacement is not made to be seen by a thread already inside SQLite. False when SQLite's
// file layer does not let its open be replaced.
bool watch_sqlite_opens();

// While it lives, the files SQLite opens on this thread are recorded.
class SqliteOpensOnThisThread {
public:
    SqliteOpensOnThisThread();
    ~SqliteOpensOnThisThread();
    SqliteOpensOnThisThread(const SqliteOpensOnThisThread&) = delete;
    SqliteOpensOnThisThread& operator=(const SqliteOpensOnThisThread&) = delete;

    // Whether opens are watched at all (watch_sqlite_opens succeeded).
    bool watched() const;
    const std::vector<OpenedFile>& files() const { return files_; }

private:
    std::vector<OpenedFile> files_;
    std::vector<OpenedFile>* outer_;
};

}  // namespace vosterly
