#pragma once
// An exclusive lock on a file, held for the rest of the process: an open-file-description lock
// (F_OFD_SETLK) on one byte of the file, which ends with the process however it ends (kill -9
// included), so a lock never outlives its holder.
//
// The file locked is a SQLite database that SQLite itself opens and locks in the same process.
// SQLite's locks are POSIX record locks on the bytes of the lock page at 1 GiB (the first 512
// of them); POSIX and OFD locks only meet where their ranges overlap, so the byte locked here
// lies past those and SQLite's own locking goes on as if it were not there. A POSIX lock
// would not do: it belongs to the process, so SQLite's closing of any descriptor of the file
// would drop it, and two locks of one process never exclude each other. A flock would not do
// either: on NFS the kernel turns it into a lock on the whole file, which would exclude
// SQLite's own.
#include <expected>
#include <string>

namespace vosterly {

// Why a lock was not taken: another process holds it, or the file could not be opened or
// locked at all (the system's cause).
struct FileLockFailure {
    bool held_elsewhere = false;
    std::string cause;
};

// The byte locked: 1 KiB past the start of SQLite's lock page, beyond the 512 bytes it locks.
inline constexpr long long kProcessLockByte = 0x40000000LL + 1024;

// Opens the file at `path`, following links to the file itself (created, empty, when nothing
// is there), and takes the exclusive lock on its byte without waiting. Two paths to one file
// (a link, a second name, a bind mount) take the one lock. The descriptor is kept open,
// close-on-exec so that no tool the program runs inherits it, until the process ends, and is
// answered so that the caller can tell the file it locked from whatever is at `path` later;
// the caller must never close it.
std::expected<int, FileLockFailure> hold_file_lock_for_process(const std::string& path);

}  // namespace vosterly
