#pragma once
// An exclusive lock on a file, held for the rest of the process: the kernel's flock, which
// ends with the process however it ends (kill -9 included), so a lock never outlives its
// holder and a stale lock file blocks nothing.
#include <expected>
#include <string>

namespace vosterly {

// Why a lock was not taken: another process holds it, or the file could not be opened or
// locked at all (the system's cause).
struct FileLockFailure {
    bool held_elsewhere = false;
    std::string cause;
};

// Opens `path` (created when missing) and takes an exclusive flock on it without waiting. The
// descriptor is kept open, close-on-exec so that no tool the program runs inherits the lock,
// until the process ends.
std::expected<void, FileLockFailure> hold_file_lock_for_process(const std::string& path);

}  // namespace vosterly
